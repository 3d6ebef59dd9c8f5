import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("./main", () => ({ start: () => {} }));

describe("after_first_frame", () => {
  let frames: (() => void)[];
  beforeEach(() => {
    vi.useFakeTimers();
    frames = [];
    vi.stubGlobal("requestAnimationFrame", (callback: () => void) => frames.push(callback));
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("runs once, at the first frame or after the wait when no frame comes", async () => {
    const { after_first_frame } = await import("./boot");
    const cases = [
      { frame_at: 10, ran_at: 10 },
      { frame_at: null, ran_at: 100 }, // a hidden window draws no frame
      { frame_at: 150, ran_at: 100 },
    ];
    for (const { frame_at, ran_at } of cases) {
      frames = [];
      const run = vi.fn();
      const start = Date.now();
      let ran: number | null = null;
      after_first_frame(() => {
        run();
        ran = Date.now() - start;
      });
      for (let t = 1; t <= 200; t++) {
        vi.advanceTimersByTime(1);
        if (t === frame_at) frames.forEach((callback) => callback());
      }
      expect(run).toHaveBeenCalledTimes(1);
      expect(ran).toBe(ran_at);
    }
  });
});
