import { describe, expect, it, vi } from "vitest";
import { font_key, make_font_table } from "./creator_logic";
import { FontLookupError, read_font, SHIPPED_FONT, type FontCache } from "./font_reader";
import { load_font_table } from "./font_table_loader";

function env() {
  return {
    read_file_bytes: vi.fn(async (path: string) => (path.includes("bad") ? Promise.reject("No such file") : new Uint8Array([1, 2, 3]))),
    fetch_bytes: vi.fn(async () => new Uint8Array([9])),
    notify_read_failure: vi.fn(),
  };
}

describe("font table loading", () => {
  it.each([
    ["an empty folder", async () => ({ fonts: [], home_dir: "/h" })],
    ["a failed listing", async () => Promise.reject("Cannot get user's font directory")],
  ])("uses the shipped font and tells the user after %s", async (_name, list_fonts) => {
    const notify_no_user_fonts = vi.fn();
    const loaded = await load_font_table({ list_fonts, notify_no_user_fonts });
    expect(Object.values(loaded.table)).toEqual([SHIPPED_FONT]);
    expect(notify_no_user_fonts).toHaveBeenCalledTimes(1);
  });

  it("keeps the user's fonts in the listed order", async () => {
    const notify_no_user_fonts = vi.fn();
    const fonts = [{ path: "/f/a.ttf", full_name: "A" }, { path: "/f/b.ttf", full_name: "B" }];
    const loaded = await load_font_table({ list_fonts: async () => ({ fonts, home_dir: "/h" }), notify_no_user_fonts });
    expect(Object.keys(loaded.table)).toEqual([font_key("A"), font_key("B")]);
    expect(loaded.home_dir).toBe("/h");
    expect(notify_no_user_fonts).not.toHaveBeenCalled();
  });
});

describe("font reader", () => {
  const table = make_font_table([{ path: "/f/a.ttf", full_name: "A" }, { path: "/f/bad.ttf", full_name: "Bad" }, SHIPPED_FONT]);

  it.each([
    ["", { system: table }, "fontFullName is required."],
    ["A", {}, "fonts.system is not ready."],
    ["A", { system: {} }, "fonts.system is not ready."],
    ["Nope", { system: table }, "No font path found for font full name: Nope"],
  ])("refuses %j", async (name, fonts, message) => {
    await expect(read_font(name, fonts as FontCache, env())).rejects.toEqual(new FontLookupError(message));
  });

  it("reads a font once and answers later calls from the cache", async () => {
    const e = env();
    const fonts: FontCache = { system: table };
    expect(await read_font("A", fonts, e)).toEqual(new Uint8Array([1, 2, 3]));
    await read_font("A", fonts, e);
    expect(e.read_file_bytes).toHaveBeenCalledTimes(1);
    expect(e.read_file_bytes).toHaveBeenCalledWith("/f/a.ttf");
  });

  it("fetches the shipped font from the page's files", async () => {
    const e = env();
    expect(await read_font(SHIPPED_FONT.full_name, { system: table }, e)).toEqual(new Uint8Array([9]));
    expect(e.read_file_bytes).not.toHaveBeenCalled();
  });

  it("answers no bytes and tells the user when the file cannot be read", async () => {
    const e = env();
    const fonts: FontCache = { system: table };
    expect((await read_font("Bad", fonts, e)).length).toBe(0);
    expect(e.notify_read_failure).toHaveBeenCalledWith("/f/bad.ttf");
    expect(fonts.dataCache?.Bad).toBeUndefined();
  });
});
