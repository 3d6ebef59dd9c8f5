// The page's Content-Security-Policy lets the page connect to the emoji folders
// and to nothing else outside its origin: the two lists must stay in step.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { EMOJI_SETS } from "./creator_logic";

describe("emoji folders and the page's policy", () => {
  it("allows exactly the folders of the emoji sets", () => {
    const source = readFileSync(resolve(__dirname, "../../../../src/shell/page_policy.cpp"), "utf8");
    const directive = /\{"connect-src",((?:\s*"[^"]*")+)\}/.exec(source);
    expect(directive).not.toBeNull();
    const sources = Array.from(directive![1].matchAll(/"([^"]*)"/g), (m) => m[1]).join("").trim().split(/\s+/);
    const folders = [...new Set(Object.values(EMOJI_SETS).map((set) => set.base))];
    expect(sources.sort()).toEqual(["'self'", ...folders].sort());
  });
});
