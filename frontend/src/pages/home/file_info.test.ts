import { describe, expect, it } from "vitest";
import { info_lines, rewrite_metadata } from "./file_info";

describe("rewrite_metadata", () => {
  it("renames the extended attributes only", () => {
    expect(rewrite_metadata({ "Extended file attributes": { "com.apple.quarantine": "x", "user.a.b": "y" }, "a.b": 1 })).toEqual({
      "Extended file attributes": { com_apple_quarantine: "x", user_a_b: "y" },
      "a.b": 1,
    });
    expect(rewrite_metadata(null)).toEqual({});
    expect(rewrite_metadata([1])).toEqual({});
  });
});

describe("info_lines", () => {
  it("makes blocks of groups and lists, rows of values, and leaves out the file's own keys", () => {
    const lines = info_lines({
      FileName: "a.jpg",
      SourceFile: "/x/a.jpg",
      EXIF: { Make: "Canon", ISO: 100, Empty: null },
      Keywords: ["sea", "sun"],
      MIMEType: "image/jpeg",
    });
    expect(lines).toEqual([
      { key: "EXIF", depth: 0 },
      { key: "Make", value: "Canon", depth: 2 },
      { key: "ISO", value: "100", depth: 2 },
      { key: "Empty", value: "", depth: 2 },
      { key: "Keywords", depth: 0 },
      { key: "0", value: "sea", depth: 2 },
      { key: "1", value: "sun", depth: 2 },
      { key: "MIMEType", value: "image/jpeg", depth: 1 },
    ]);
  });
});
