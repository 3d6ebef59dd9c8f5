// A short text shown beside the element it wraps while the pointer is over it
// or it has the focus: above it, or below it where the window's top edge is
// too near. Empty texts show nothing.
import { cloneElement, useId, useLayoutEffect, useRef, useState, type ReactElement, type ReactNode, type SyntheticEvent } from "react";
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

/** The text's bubble beside `anchor`, placed once it has its size. */
function Bubble({ id, anchor, content }: { id: string; anchor: Element; content: string }) {
  const bubble = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const element = bubble.current;
    if (!element) return;
    const { left, top } = tooltip_place(anchor.getBoundingClientRect(), element.getBoundingClientRect(), window.innerWidth);
    element.style.left = `${left}px`;
    element.style.top = `${top}px`;
    element.style.visibility = "visible";
  }, [anchor, content]);
  return createPortal(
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
  );
}

export function Tooltip({ content, children }: { content: string; children: ReactElement }) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLSpanElement>(null);
  const id = useId();
  const shown = open && content !== "";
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
      {shown && anchor.current && <Bubble id={id} anchor={anchor.current} content={content} />}
    </span>
  );
}

/**
 * One tooltip for every element inside it that carries a `data-tooltip`
 * text, shown as `Tooltip` shows its own: a long list of rows then holds no
 * tooltip state of its own per row.
 */
export function TooltipArea({ className, children }: { className?: string; children: ReactNode }) {
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const id = useId();
  const content = anchor?.dataset.tooltip ?? "";
  useLayoutEffect(() => {
    if (!anchor || content === "") return;
    anchor.setAttribute("aria-describedby", id);
    return () => anchor.removeAttribute("aria-describedby");
  }, [anchor, content, id]);
  const show = (event: SyntheticEvent) => {
    const target = event.target instanceof Element ? event.target.closest<HTMLElement>("[data-tooltip]") : null;
    setAnchor(target && event.currentTarget.contains(target) ? target : null);
  };
  const hide = () => setAnchor(null);
  return (
    <div className={className} onPointerOver={show} onPointerLeave={hide} onPointerDown={hide} onFocus={show} onBlur={hide}>
      {children}
      {anchor && content !== "" && anchor.isConnected && <Bubble id={id} anchor={anchor} content={content} />}
    </div>
  );
}
