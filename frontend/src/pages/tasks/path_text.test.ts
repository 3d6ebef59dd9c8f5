import { describe, expect, it } from "vitest";
import { shorten_middle } from "./path_text";

describe("shorten_middle", () => {
  it.each([
    ["short text is kept", "/a/b.txt", 20, "/a/b.txt"],
    ["exactly the limit is kept", "/abc/def.txt", 12, "/abc/def.txt"],
    ["long text keeps head and tail", "/home/user/deep/folder/photo.png", 15, "/home/u…oto.png"],
    ["the tail gets the odd character", "abcdefghij", 6, "ab…hij"],
    ["surrogate pairs stay whole", "😀😀😀😀😀😀😀😀", 5, "😀😀…😀😀"],
  ])("%s", (_name, text, max, expected) => {
    expect(shorten_middle(text, max)).toBe(expected);
  });
});
