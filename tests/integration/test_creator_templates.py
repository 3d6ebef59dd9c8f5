"""The Creator's shipped templates as the page receives them through qm-invoke."""

import json
import unittest

from qm import SandboxCase, action_call, run

WHERE = {"scope": "html-to-image", "category": "text-to-svg"}


class ShippedTemplatesTest(SandboxCase):
    def test_listed_with_titles_canvas_preview_and_content(self):
        [listing] = run(self.box, [action_call("template.list_templates", WHERE)])
        entries = json.loads(listing["ok"])["content"]
        self.assertEqual([e["name"] for e in entries], ["badge", "quote-card", "title-banner"])
        requests = []
        for entry in entries:
            with self.subTest(template=entry["name"]):
                meta = entry["meta"]
                self.assertTrue(meta["title"]["en"] and meta["title"]["zh"])
                self.assertIn(meta["canvas"]["background"], ("white", "black"))
                self.assertGreater(meta["canvas"]["width"] * meta["canvas"]["height"], 0)
                preview = bytes(entry["preview"])
                self.assertEqual((preview[:4], preview[8:12]), (b"RIFF", b"WEBP"))
            requests.append(action_call("template.get_template_content", {**WHERE, "template": entry["name"], "content_file": meta["content_file"]}))
        contents = [json.loads(a["ok"])["content"] for a in run(self.box, requests)]
        for entry, html in zip(entries, contents):
            with self.subTest(template=entry["name"]):
                # Editable text and no element the page would strip.
                self.assertIn('contenteditable="true"', html)
                self.assertNotRegex(html, "<(script|style|iframe)")
        # One template shows an emoji (U+1F680).
        self.assertIn("\U0001F680", contents[2])


if __name__ == "__main__":
    unittest.main()
