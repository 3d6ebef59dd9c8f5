import { describe, expect, it } from "vitest";
import { tooltip_place } from "./Tooltip";

describe("tooltip_place", () => {
  const size = { width: 100, height: 30 };
  it.each([
    // an element in the middle: centred above it
    { at: { left: 350, top: 300, width: 100, height: 32 }, placed: { left: 350, top: 262 } },
    // too near the window's top: below it
    { at: { left: 350, top: 24, width: 100, height: 32 }, placed: { left: 350, top: 64 } },
    // at the left edge: kept inside the window
    { at: { left: 0, top: 300, width: 20, height: 32 }, placed: { left: 4, top: 262 } },
    // at the right edge: kept inside the window
    { at: { left: 780, top: 300, width: 20, height: 32 }, placed: { left: 696, top: 262 } },
  ])("$at -> $placed", ({ at, placed }) => {
    expect(tooltip_place(at, size, 800)).toEqual(placed);
  });

  it("keeps a text wider than the window at its left edge", () => {
    expect(tooltip_place({ left: 10, top: 300, width: 20, height: 32 }, { width: 900, height: 30 }, 800).left).toBe(4);
  });
});
