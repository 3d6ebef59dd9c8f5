import { describe, expect, it } from "vitest";
import { clean_code } from "./correct_code";

describe("clean_code", () => {
  it.each([
    ["a one-line script before a paragraph", "<script>alert(1)</script><p>hi</p>", "<p>hi</p>", "不支持 script 标签, 已被清除"],
    ["a script and an iframe", '  <iframe src="x"></iframe><div/><script type="m">x</script>  ', "<div/>", "不支持 script 和 iframe 标签, 已被清除"],
    ["all three kinds", "<style>a{}</style><script></script><iframe></iframe>ok", "ok", "不支持 script 和 style 和 iframe 标签, 已被清除"],
    ["a script over two lines stays", "<script>\nx</script><p/>", "<script>\nx</script><p/>", ""],
    ["self-closing forms go without a warning", '<script src="a.js"/><p>x</p><iframe />', "<p>x</p>", ""],
    ["the shortest run to the closing tag", "<style>a</style><b>keep</b><style>c</style>", "<b>keep</b>", "不支持 style 标签, 已被清除"],
    ["nothing to clean", "<svg><rect/></svg>", "<svg><rect/></svg>", ""],
  ])("%s", (_what, code, expected, warning) => {
    expect(clean_code(code)).toEqual({ code: expected, warning });
  });
});
