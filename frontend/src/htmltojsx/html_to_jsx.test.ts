// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { evaluate_jsx } from "../pages/creator/jsx_eval";
import { HtmlToJsx, parse_style } from "./html_to_jsx";

const converter = new HtmlToJsx();

/** The element tree the converted HTML evaluates to. */
function tree_of(html: string): unknown {
  const outcome = evaluate_jsx(converter.convert(html));
  if (!outcome.ok) throw new Error(`${outcome.error}\n${converter.convert(html)}`);
  return outcome.tree;
}

describe("HTML to JSX", () => {
  // Each case: the HTML and the element tree its JSX must evaluate to.
  it.each([
    ["class and for", '<label class="a b" for="x">A</label>', { type: "label", props: { className: "a b", htmlFor: "x", children: "A" } }],
    [
      "style object",
      '<div style="font-size: 12px; -webkit-line-clamp: 2; background: url(\'a;b.png\'), linear-gradient(90deg, #fff, #000)">x</div>',
      { type: "div", props: { style: { fontSize: "12px", WebkitLineClamp: "2", background: "url('a;b.png'), linear-gradient(90deg, #fff, #000)" }, children: "x" } },
    ],
    ["void element", "<p>a<br>b</p>", { type: "p", props: { children: ["a", { type: "br", props: {} }, "b"] } }],
    ["braces, angles and entities stay text", "<p>{x} &lt;b&gt; &amp;amp; &#169;</p>", { type: "p", props: { children: "{x} <b> &amp; ©" } }],
    ["quotes and ampersand in attributes", '<a title="say &quot;hi&quot; &amp;amp;" href="/x">y</a>', { type: "a", props: { title: 'say "hi" &amp;', href: "/x", children: "y" } }],
    ["boolean and camel-cased attributes", '<input disabled tabindex="2" data-k="v" aria-label="l">', { type: "input", props: { disabled: true, tabIndex: "2", "data-k": "v", "aria-label": "l" } }],
    ["svg keeps its names", '<svg viewBox="0 0 1 1"><linearGradient stroke-width="2"></linearGradient></svg>', { type: "svg", props: { viewBox: "0 0 1 1", children: { type: "linearGradient", props: { strokeWidth: "2" } } } }],
    ["several top-level nodes get one div", "<b>1</b> <i>2</i>", { type: "div", props: { children: [{ type: "b", props: { children: "1" } }, " ", { type: "i", props: { children: "2" } }] } }],
    ["comments are dropped", "<div><!-- note */ x -->a</div>", { type: "div", props: { children: "a" } }],
    ["text alone gets a div", "hello", { type: "div", props: { children: "hello" } }],
    ["line breaks between elements are layout", "<div>\n  <span>a</span>\n  <span>b</span>\n</div>", { type: "div", props: { children: [{ type: "span", props: { children: "a" } }, { type: "span", props: { children: "b" } }] } }],
  ])("%s", (_name, html, expected) => {
    expect(tree_of(html)).toEqual(expected);
  });

  it("gives nothing for blank HTML or a comment alone", () => {
    expect(converter.convert("  \n ")).toBe("");
    expect(converter.convert("<!-- empty -->")).toBe("");
  });

  it("splits style declarations only outside quotes and parentheses", () => {
    expect(parse_style("a: 1; b: url(x;y); c: 'p;q'; broken; d:")).toEqual([
      ["a", "1"],
      ["b", "url(x;y)"],
      ["c", "'p;q'"],
    ]);
  });

  it("leaves no script running in the converted HTML", () => {
    const jsx = converter.convert('<img src="x" onerror="alert(1)"><p>a</p>');
    // The handler text becomes a string property; nothing is evaluated.
    expect(tree_of('<img src="x" onerror="alert(1)">')).toEqual({ type: "img", props: { src: "x", onerror: "alert(1)" } });
    expect(jsx).not.toContain("alert(1)}");
  });
});
