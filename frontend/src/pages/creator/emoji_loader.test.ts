import { describe, expect, it, vi } from "vitest";
import { EmojiLoader, NO_EMOJI } from "./emoji_loader";

describe("emoji loader", () => {
  it("downloads each emoji once per set, shares a pending download and answers a data address", async () => {
    const fetch_text = vi.fn(async () => "<svg/>");
    const loader = new EmojiLoader({ fetch_text, on_first_failure: vi.fn() });
    const [a, b] = await Promise.all([loader.load("twemoji", "emoji", "\u2764\ufe0f"), loader.load("twemoji", "emoji", "\u2764")]);
    expect(a).toBe("data:image/svg+xml;base64," + btoa("<svg/>"));
    expect(b).toBe(a);
    expect(fetch_text).toHaveBeenCalledTimes(1);
    await loader.load("noto", "emoji", "\u2764");
    expect(fetch_text).toHaveBeenCalledTimes(2);
  });

  it("answers nothing for other kinds", async () => {
    const fetch_text = vi.fn(async () => "<svg/>");
    const loader = new EmojiLoader({ fetch_text, on_first_failure: vi.fn() });
    expect(await loader.load("twemoji", "zh-CN", "中")).toBeUndefined();
    expect(fetch_text).not.toHaveBeenCalled();
  });

  it("leaves a failed emoji out, keeps it failed and tells the user once", async () => {
    const fetch_text = vi.fn(async () => Promise.reject(new Error("offline")));
    const on_first_failure = vi.fn();
    const loader = new EmojiLoader({ fetch_text, on_first_failure });
    expect(await loader.load("twemoji", "emoji", "\ud83d\ude80")).toBe(NO_EMOJI);
    expect(await loader.load("twemoji", "emoji", "\ud83d\ude80")).toBe(NO_EMOJI);
    expect(await loader.load("twemoji", "emoji", "\ud83c\udf89")).toBe(NO_EMOJI);
    expect(fetch_text).toHaveBeenCalledTimes(2);
    expect(on_first_failure).toHaveBeenCalledTimes(1);
  });
});
