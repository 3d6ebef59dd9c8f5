"""The text commands' regular expressions side by side with rregex (a
WebAssembly build of the regex engine whose dialect they follow), installed
by scripts/setup.sh: the same matches, or a refusal where it refuses."""

import json
import os
import shutil
import subprocess
import unittest
from pathlib import Path

from qm import SandboxCase, invoke, run

RREGEX = Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache") / "quillmarsh" / "rregex-1.13.1"
NODE = shutil.which("node")

# Every match of each pattern in each text: (pattern, [texts]).
CASES = [
    (r"\d+", ["a1b22c333", "١٢٣ and ۴۵", "x²y³", ""]),
    (r"\w+", ["hello wörld_1", "हिन्दी भाषा", "e\u0301te\u0301", "日本語テキスト", "a-b", "naïve café"]),
    (r"\W+", ["ab, c!d", "é—ü"]),
    (r"\bcat\b", ["cat concat cat_1 cat.", "été cat", "(cat)"]),
    (r"\Bx\B", ["axb x xx"]),
    (r"\s+", ["a \t\nb\u3000c\u00a0d"]),
    (r"x*", ["axb", "", "xx"]),
    (r"", ["aé日"]),
    (r"a|ab", ["abab"]),
    (r"(a+?)(b*)", ["aaabbb"]),
    (r"^a", ["aa\na"]),
    (r"(?m)^a.$", ["ab\nac\nad"]),
    (r"a$", ["a\na", "aa\n"]),
    (r"(?s)a.b", ["a\nb"]),
    (r"a.b", ["a\nb a b"]),
    (r"(?i)straße", ["STRASSE Straße STRAßE"]),
    (r"(?i)é", ["É é"]),
    (r"[[:alpha:]]+", ["abc1é"]),
    (r"\p{Greek}+", ["abc αβγ def"]),
    (r"\p{Lu}\p{Ll}+", ["Hello World Élan"]),
    (r"[^\d\s]+", ["ab1 2cd"]),
    (r"(?x) a  b # comment", ["ab a b"]),
    (r"(?<year>\d{4})-(?P<month>\d{2})", ["2024-05-06"]),
    (r"a{2,3}", ["aaaaaaa"]),
    (r"\x{263A}|\u{1F600}|\u00e9|\U0001F601", ["☺ 😀 é 😁"]),
    (r"[[:alpha:][:digit:]]+|[[:punct:]]", ["abcé1!", "x_y"]),
    (r"[a-z-[:digit:]]+", ["a-1 B"]),
    # A case-insensitive property class holds every case of its members.
    (r"(?i)\p{Lu}+", ["ΛΘΓΔα", "Straße ǅ ǆ \u212a k ſ s 1"]),
    (r"(?i)\p{Ll}+", ["ΛΘΓΔα Ǆ"]),
    (r"(?i)\P{Lu}+", ["ΛΘΓΔα1 b-"]),
    (r"(?i)[^\p{Ll}\d]+", ["abΣσς12 -x"]),
    (r"(?i)[\P{Ll}x]+", ["aX-b"]),
    (r"(?i)\p{Lt}+", ["ǄǅǆA"]),
    (r"(?i:\p{Lu})\p{Lu}", ["aB ab AB"]),
    # U+0345, a combining mark, is the other case of iota, so it is a letter
    # here; the micro sign is Greek. Negated, inside classes, beside members
    # read caselessly and beside literals.
    (r"(?i)\p{L}+", ["x\u0345y \u216b"]),
    (r"(?i)\PL+", ["x\u0345y-"]),
    (r"(?i)[^\p{L}\d]+", ["a\u0345 1 -"]),
    (r"(?i)[\P{L}a]+", ["\u0345A-b"]),
    (r"(?i)\P{Greek}+", ["a\u00b5\u03a31"]),
    (r"(?i)[\p{Greek}\d]+", ["\u00b5\u039c1x"]),
    (r"(?i)[^\P{Greek}\P{L}_]+", ["\u00b5\u03a3_a"]),
    (r"(?i)[\p{Lu}\P{Ll}]+", ["a-B"]),
    (r"(?i)[^\P{Lu}\P{Ll}]+", ["aB-\u01c5"]),
    (r"(?i)[]\p{Lu}^-]+", ["1a]^-B"]),
    (r"(?i)\p{Nl}+|\P{So}+", ["\u2160\u2170x\u24b6\u24d0"]),
    # Inside brackets each class escape means what it means outside; white
    # space is Unicode's (not U+180E). A combining mark and the joiner are
    # word characters, a superscript digit is not.
    (r"[\W]+|[\w]+", ["a\u0301\u200d\u03a9z\u00b2\u180e _-"]),
    (r"[\W_]+", ["a\u0301b__\u00b2-c\u200dd"]),
    (r"[^\W\d]+", ["ab1\u0663c\u0301_\u00b2 d"]),
    (r"[^\W]+", ["a\u0301\u00b2b"]),
    (r"\s+|[\s]+|[^\S]+", ["a\u180eb \u3000\u000bc\u00a0"]),
    (r"\S+", ["a\u180eb\u2009c"]),
    (r"[\S\d]+", ["a\u180e\u2009b"]),
    (r"[a-c\W\D]+", ["abc\u0663-"]),
    (r"(?i)[\p{Lu}\W]+", ["a\u0345B-\u00b2\u0301x"]),
    (r"(?i)[^\WK]+", ["k\u212aKab\u0301-"]),
]
# Outside the dialect: both refuse. ("a++" is refused here as a possessive
# form; the oracle reads it as a repetition of a repetition.)
REFUSED = [r"a(?=b)", r"(?<!a)b", r"(a)\1", r"(?P<n>a)(?P=n)", r"(?>a)", r"(?1)(a)", r"[a-[:lower:]]", r"[a-\d]"]

ORACLE = r"""
const { RRegex } = require(process.argv[1] + "/lib/commonjs.cjs");
const cases = JSON.parse(require("fs").readFileSync(0, "utf8"));
const out = cases.map(([pattern, text]) => {
  try { return new RRegex(pattern).findAll(text).map((m) => m.value); }
  catch (e) { return null; }
});
process.stdout.write(JSON.stringify(out));
"""


@unittest.skipUnless(NODE and (RREGEX / "lib" / "commonjs.cjs").is_file(), "rregex (scripts/setup.sh) or node missing")
class RegexOracleTest(SandboxCase):
    def oracle(self, pairs):
        proc = subprocess.run([NODE, "-e", ORACLE, str(RREGEX)], input=json.dumps(pairs), capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return json.loads(proc.stdout)

    def ours(self, pairs):
        answers = run(self.box, [invoke("text.regex.find_all", {"text": t, "pattern": p}) for p, t in pairs])
        return [json.loads(a["ok"])["content"] if "ok" in a else None for a in answers]

    def test_matches_agree(self):
        pairs = [(p, t) for p, texts in CASES for t in texts]
        for (pattern, text), ours, theirs in zip(pairs, self.ours(pairs), self.oracle(pairs)):
            with self.subTest(pattern=pattern, text=text):
                self.assertIsNotNone(theirs)
                self.assertEqual(ours, theirs)

    def test_both_refuse_what_is_outside_the_dialect(self):
        pairs = [(p, "ab") for p in REFUSED]
        self.assertEqual(self.oracle(pairs), [None] * len(pairs))
        answers = run(self.box, [invoke("text.regex.find_all", {"text": t, "pattern": p}) for p, t in pairs])
        for (pattern, _), answer in zip(pairs, answers):
            with self.subTest(pattern=pattern):
                self.assertTrue(answer.get("err", "").startswith("pattern error: "), answer)


if __name__ == "__main__":
    unittest.main()
