// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { initial_creator, type TemplateEntry } from "../../state/creator_slice";
import {
  choose_template_category,
  colour_for_field,
  emoji_code_points,
  emoji_url,
  font_key,
  font_label,
  fonts_to_load,
  make_font_table,
  png_double_size,
  strip_contenteditable,
  use_template,
  used_font_families,
  type TemplateEnv,
} from "./creator_logic";

describe("emoji addresses", () => {
  it.each([
    ["U+FE0F dropped without a joiner", "twemoji", "\u2764\ufe0f", "2764.svg"],
    ["U+FE0F kept with a joiner", "twemoji", "\u2764\ufe0f\u200d\ud83d\udd25", "2764-fe0f-200d-1f525.svg"],
    ["a surrogate pair is one code point", "twemoji", "\ud83d\ude80", "1f680.svg"],
    ["upper case for noto", "noto", "\ud83d\ude80", "1F680.svg"],
    ["fluent colour file", "fluent", "\ud83d\ude80", "1f680_color.svg"],
    ["fluent flat file", "fluentFlat", "\ud83d\ude80", "1f680_flat.svg"],
    ["an unknown set loads from twemoji", "nope", "\ud83d\ude80", "1f680.svg"],
  ])("%s", (_name, set, emoji, file) => {
    expect(emoji_url(set, emoji).endsWith("/" + file)).toBe(true);
    expect(emoji_url(set, emoji).startsWith("https://cdn.jsdelivr.net/")).toBe(true);
  });

  it("joins code points with a dash", () => {
    expect(emoji_code_points("\ud83c\uddfa\ud83c\uddf8")).toBe("1f1fa-1f1f8");
  });
});

describe("font table", () => {
  const fonts = [
    { path: "/h/u/.local/share/fonts/a.ttf", full_name: "Alpha Regular", family_name: "Alpha" },
    { path: "/h/u/.local/share/fonts/c.otf", full_name: "思源黑体", family_name: "Source Han Sans", local_name: "思源黑体" },
    { path: "/h/u/.local/share/fonts/x.ttf", full_name: "" },
  ];

  it("keys every font, also names outside Latin-1, in list order", () => {
    const table = make_font_table(fonts);
    expect(Object.keys(table)).toEqual([btoa("Alpha Regular"), font_key("思源黑体"), ""]);
    expect(Object.values(table).map((f) => f.path)).toEqual(fonts.map((f) => f.path));
  });

  it("labels a font by local, full, family name, else its home-relative path", () => {
    expect(fonts.map((f) => font_label(f, "/h/u"))).toEqual(["Alpha Regular", "思源黑体", "~/.local/share/fonts/x.ttf"]);
  });

  it("loads the used families, or the first font when none is used", () => {
    const table = make_font_table(fonts);
    expect(fonts_to_load(["B", "A"], table)).toEqual(["B", "A"]);
    expect(fonts_to_load([], table)).toEqual(["Alpha Regular"]);
    expect(fonts_to_load([], {})).toEqual([]);
  });
});

describe("HTML for the converter", () => {
  it("removes contenteditable=true in every spelling and keeps other values", () => {
    const html = `<p contenteditable="true">a</p><p ContentEditable='TRUE'>b</p><p contenteditable=true>c</p><p contenteditable="false">d</p>`;
    expect(strip_contenteditable(html)).toBe(`<p>a</p><p>b</p><p>c</p><p contenteditable="false">d</p>`);
  });

  it("collects the font families of style attributes once, in first-seen order", () => {
    const html = `<div style="color: red; font-family: 'B Font', &quot;A&quot;"><span style="font-family: A, C">x</span><i style="font-size: 2px">y</i></div>`;
    expect(used_font_families(html)).toEqual(["B Font", "A", "C"]);
  });
});

describe("PNG size and menu values", () => {
  it.each([
    [1200, 1200, true],
    [1300, 1200, false],
    [500, 500, true],
  ])("%i x %i at twice the size: %s", (w, h, doubled) => {
    expect(png_double_size(w, h)).toBe(doubled);
  });

  it("writes rgb colours as hexadecimal", () => {
    expect(colour_for_field("rgb(1, 2, 255)")).toBe("#0102ff");
    expect(colour_for_field("red")).toBe("red");
  });
});

describe("template loading", () => {
  const LIST = [
    { name: "card", meta: { content_file: "card.html", canvas: { width: 800, height: 400 } } },
    { name: "plain", meta: {} },
  ];

  function fake_env(list: () => Promise<TemplateEntry[] | null>, contents: { [name: string]: () => Promise<string | null> }) {
    const state = { creator: initial_creator() };
    const calls: string[] = [];
    const reports: string[] = [];
    const env: TemplateEnv = {
      list_templates: (scope, category) => {
        calls.push(`list ${scope}/${category}`);
        return list();
      },
      template_content: (scope, category, template) => {
        calls.push(`content ${scope}/${category}/${template.name}`);
        return contents[template.name]();
      },
      creator: () => state.creator,
      update: (change) => {
        state.creator = change(state.creator);
      },
      report: (what, failure) => reports.push(`${what} ${failure}`),
    };
    return { env, state, calls, reports };
  }

  it.each([
    ["a list puts its first template in use with its content", async () => LIST, "<p>card</p>", ["list s/c", "content s/c/card"], "card", "<p>card</p>", []],
    ["an empty content is shown as an empty comment", async () => LIST, "", ["list s/c", "content s/c/card"], "card", "<!-- empty -->", []],
    ["no list leaves no template", async () => null, "", ["list s/c"], undefined, "", []],
    ["a failed list is reported", async () => Promise.reject("no folder"), "", ["list s/c"], undefined, "", ["load.templates: no folder"]],
  ])("%s", async (_what, list, content, calls, name, code, reports) => {
    const fake = fake_env(list as () => Promise<TemplateEntry[] | null>, { card: async () => content });
    await choose_template_category("s", "c", fake.env);
    expect(fake.calls).toEqual(calls);
    expect(fake.state.creator.curTemplate?.name).toBe(name);
    expect(fake.state.creator.codeForCodeEditor).toBe(code);
    expect(fake.reports).toEqual(reports);
    expect([fake.state.creator.templateScope, fake.state.creator.templateCategory]).toEqual(["s", "c"]);
  });

  it("the same category again asks for nothing; the canvas of the first template applies", async () => {
    const fake = fake_env(async () => LIST, { card: async () => "<p>card</p>" });
    await choose_template_category("s", "c", fake.env);
    await choose_template_category("s", "c", fake.env);
    expect(fake.calls).toEqual(["list s/c", "content s/c/card"]);
    expect(fake.state.creator.canvasSize).toEqual({ width: 800, height: 400 });
  });

  it("a template chosen again without its content is loaded again and replaces the edited HTML", async () => {
    let served = "<p>one</p>";
    const fake = fake_env(async () => LIST, { card: async () => served, plain: () => Promise.reject("gone") });
    await choose_template_category("s", "c", fake.env);
    fake.state.creator = { ...fake.state.creator, codeForCodeEditor: "<p>edited</p>" };
    served = "<p>two</p>";
    await use_template({ ...LIST[0], content: undefined }, fake.env);
    expect(fake.state.creator.codeForCodeEditor).toBe("<p>two</p>");
    await use_template(LIST[1], fake.env);
    expect(fake.reports).toEqual(["load.template: gone"]);
    expect(fake.state.creator.curTemplate).toEqual(LIST[1]);
    expect(fake.state.creator.codeForCodeEditor).toBe("<p>two</p>");
  });
});
