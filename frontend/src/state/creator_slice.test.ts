import { describe, expect, it } from "vitest";
import { bgDotsBlack, bgDotsWhite } from "./canvas_backgrounds";
import { initial_creator, with_background, with_code_from, with_template, with_templates, type TemplateEntry } from "./creator_slice";

const template = (name: string, canvas?: { background?: string; width?: number; height?: number }, content?: string): TemplateEntry => ({
  name,
  meta: canvas ? { canvas } : {},
  content,
});

describe("the template in use", () => {
  it("gives every editor its cleaned HTML once its content is there", () => {
    const waiting = with_template(initial_creator(), template("a"));
    expect(waiting.codeForCodeEditor).toBe("");
    const loaded = with_template(waiting, template("a", undefined, "  <div>x</div><script>1</script> "));
    for (const field of ["codeLatestForEditor", "codeForCodeEditor", "codeForDomEditor", "codeForJsxCompiler"] as const) {
      expect(loaded[field]).toBe("<div>x</div>");
    }
  });

  it.each([
    ["white background and size", { background: "white", width: 800, height: 400 }, bgDotsWhite, { width: 800, height: 400 }],
    ["any other background is black", { background: "grey" }, bgDotsBlack, { width: 500, height: 500 }],
    ["a size needs both sides", { width: 800 }, { value: "", color: "" }, { width: 500, height: 500 }],
  ])("applies its canvas: %s", (_what, canvas, background, size) => {
    const after = with_template(initial_creator(), template("a", canvas));
    expect({ value: after.canvasBgValue, color: after.canvasBgColor }).toEqual(background);
    expect(after.canvasSize).toEqual(size);
  });

  it("applies the same canvas again only after a template with another one", () => {
    const canvas = { background: "white" };
    let creator = with_template(initial_creator(), template("a", canvas));
    creator = { ...creator, canvasBgValue: "mine", canvasBgColor: "mine" };
    creator = with_template(creator, template("a", canvas, "<p/>"));
    expect(creator.canvasBgColor).toBe("mine");
    creator = with_template(with_template(creator, template("b")), template("a", canvas));
    expect(creator.canvasBgColor).toBe(bgDotsWhite.color);
  });

  it("a loaded list puts its first entry in use; an empty one keeps the template", () => {
    const in_use = with_template(initial_creator(), template("old"));
    expect(with_templates(in_use, [template("a"), template("b")]).curTemplate?.name).toBe("a");
    expect(with_templates(in_use, []).curTemplate?.name).toBe("old");
  });
});

describe("an editor's change", () => {
  it.each([
    ["code", { codeForDomEditor: "<b/>", codeForCodeEditor: "" }],
    ["dom", { codeForCodeEditor: "<b/>", codeForDomEditor: "" }],
  ] as const)("from the %s editor goes to the other editor and the conversion", (editor, want) => {
    const after = with_code_from(initial_creator(), editor, "<b/>");
    expect(after).toMatchObject({ ...want, codeLatestForEditor: "<b/>", codeForJsxCompiler: "<b/>" });
  });
});

it("switching the background hands both editors the latest HTML again", () => {
  const edited = { ...with_code_from(initial_creator(), "code", "<b/>"), codeForCodeEditor: "<b" };
  expect(with_background(edited, bgDotsWhite)).toMatchObject({
    canvasBgValue: bgDotsWhite.value,
    canvasBgColor: bgDotsWhite.color,
    codeForCodeEditor: "<b/>",
    codeForDomEditor: "<b/>",
  });
});
