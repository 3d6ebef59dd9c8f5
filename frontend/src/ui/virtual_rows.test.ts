import { describe, expect, it } from "vitest";
import { rows_to_draw } from "./virtual_rows";

describe("rows_to_draw", () => {
  // Rows 100 to 109 in view, a margin of 2, 1,000 rows.
  const range = { startIndex: 100, endIndex: 109, overscan: 2, count: 1000 };
  const view = Array.from({ length: 14 }, (_, i) => 98 + i);
  it.each([
    ["no focused row: the view and its margin", null, view],
    ["the focused row inside them: the same", 105, view],
    ["at the margin's edge: its next neighbour too", 111, [...view, 112]],
    ["scrolled away above: it and its neighbours, in order", 5, [4, 5, 6, ...view]],
    ["scrolled away below", 500, [...view, 499, 500, 501]],
    ["the first row: no row before it", 0, [0, 1, ...view]],
    ["the last row: no row after it", 999, [...view, 998, 999]],
    ["a place the rows no longer reach (rows removed)", 1000, view],
  ])("%s", (_name, focused, expected) => {
    expect(rows_to_draw(range, focused as number | null)).toEqual(expected);
  });
});
