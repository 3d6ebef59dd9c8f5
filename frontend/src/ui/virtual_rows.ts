// Long lists draw only the rows in view and a margin (@tanstack/react-virtual),
// so a list of thousands of paths costs the page what a screenful does. The
// last row the focus went to stays drawn wherever the list is scrolled, with
// its two neighbours: the focus is not lost when its row leaves the view, and
// Tab or Shift+Tab from it reaches the next or previous row, which the window
// then scrolls into view. Each row carries its place as `data-index`.
import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import { useCallback, useRef, type FocusEvent, type RefObject } from "react";

/** How many rows beyond the view, on each side, are drawn. */
const MARGIN = 8;

/** The rows drawn: those of the range (view and margin), and the focused row with its neighbours. */
export function rows_to_draw(range: Range, focused: number | null): number[] {
  const drawn = defaultRangeExtractor(range);
  if (focused === null || focused >= range.count) return drawn;
  const near = [focused - 1, focused, focused + 1].filter((i) => i >= 0 && i < range.count && !drawn.includes(i));
  return near.length === 0 ? drawn : [...drawn, ...near].sort((a, b) => a - b);
}

/**
 * A virtualiser over `count` rows scrolled by `scroll`, each about
 * `row_height` pixels (rows that give their element to `measureElement` are
 * measured), and the focus handler to put on an element holding the rows.
 */
export function use_virtual_rows<S extends HTMLElement>(count: number, scroll: RefObject<S>, row_height: number) {
  const focused = useRef<number | null>(null);
  const range_extractor = useCallback((range: Range) => rows_to_draw(range, focused.current), []);
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => scroll.current,
    estimateSize: () => row_height,
    overscan: MARGIN,
    rangeExtractor: range_extractor,
  });
  const on_focus = useCallback((event: FocusEvent) => {
    const row = event.target instanceof Element ? event.target.closest<HTMLElement>("[data-index]") : null;
    if (row && event.currentTarget.contains(row)) focused.current = Number(row.dataset.index);
  }, []);
  return { virtualizer, on_focus };
}
