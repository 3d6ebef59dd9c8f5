// A short text shown beside the element it wraps while the pointer is over it
// or it has the focus: above it, or below it where the window's top edge is
// too near. Empty texts show nothing.
import { cloneElement, useId, useLayoutEffect, useRef, useState, type ReactElement } from "react";
import { createPortal } from "react-dom";

const GAP = 8; // between the element and the text
const EDGE = 4; // least distance from the window's edges

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Where the text of `size` goes for an element at `at`: centred above it, else below; always inside the window. */
export function tooltip_place(at: Box, size: { width: number; height: number }, window_width: number) {
  const above = at.top - GAP - size.height >= EDGE;
  const left = Math.min(at.left + at.width / 2 - size.width / 2, window_width - size.width - EDGE);
  return { left: Math.max(left, EDGE), top: above ? at.top - GAP - size.height : at.top + at.height + GAP };
}

export function Tooltip({ content, children }: { content: string; children: ReactElement }) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLSpanElement>(null);
  const bubble = useRef<HTMLDivElement>(null);
  const id = useId();
  const shown = open && content !== "";

  useLayoutEffect(() => {
    const at = anchor.current?.getBoundingClientRect();
    const element = bubble.current;
    if (!shown || !at || !element) return;
    const { left, top } = tooltip_place(at, element.getBoundingClientRect(), window.innerWidth);
    element.style.left = `${left}px`;
    element.style.top = `${top}px`;
    element.style.visibility = "visible";
  }, [shown, content]);

  return (
    <span
      ref={anchor}
      className="inline-flex"
      onPointerEnter={() => setOpen(true)}
      onPointerLeave={() => setOpen(false)}
      onPointerDown={() => setOpen(false)}
      onFocus={() => setOpen(true)}
      onBlur={() => setOpen(false)}
    >
      {cloneElement(children, { "aria-describedby": shown ? id : undefined })}
      {shown &&
        createPortal(
          <div
            ref={bubble}
            id={id}
            role="tooltip"
            style={{ visibility: "hidden" }}
            className="pointer-events-none fixed z-50 max-w-[calc(100vw-8px)] rounded-medium bg-content1 px-2.5 py-1 text-small text-content1-foreground shadow-medium"
          >
            {content}
          </div>,
          document.body,
        )}
    </span>
  );
}
