// @vitest-environment happy-dom
// @vitest-environment-options {"settings": {"disableJavaScriptEvaluation": true, "disableJavaScriptFileLoading": true, "disableIframePageLoading": true}}
import { describe, expect, it } from "vitest";
import { inert_html } from "./canvas_frame";

describe("canvas frame content", () => {
  it.each([
    ["script element", '<p>a</p><script>parent.__QUILLMARSH__.invoke("x")</script>', "<p>a</p>"],
    ["script over several lines", "<div><script>\nalert(1)\n</script>b</div>", "<div>b</div>"],
    ["svg script", '<svg><circle r="1"></circle><script>alert(1)</script></svg>', '<svg><circle r="1"></circle></svg>'],
    ["event handlers in any case", '<img src="x" OnError="alert(1)"><b onclick="x()">b</b>', '<img src="x"><b>b</b>'],
    ["javascript: addresses, also spelled with blanks", '<a href=" java\tscript:alert(1)">l</a><a href="/ok">k</a>', '<a>l</a><a href="/ok">k</a>'],
    ["frames and objects", '<iframe srcdoc="<script>x</script>"></iframe><object data="x"></object><embed src="y">t', "t"],
    ["refresh and base", '<meta http-equiv="refresh" content="0;url=javascript:x"><base href="javascript:x">t', "t"],
    ["ordinary content kept", '<div contenteditable="true" style="color: red">Hi &amp; bye</div>', '<div contenteditable="true" style="color: red">Hi &amp; bye</div>'],
  ])("%s", (_name, html, expected) => {
    expect(inert_html(html)).toBe(expected);
  });
});
