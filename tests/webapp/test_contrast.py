"""The contrast check of the style sheets (tools/check_contrast.py) finds
the pairs its model says a page can show: a rule's own pair, a colour over
its context's or its page's background, a background under its context's
colour, and old colour attributes of the markup."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import check_contrast  # noqa: E402


class Model(unittest.TestCase):
    def low_pairs(self, files):
        with tempfile.TemporaryDirectory() as web:
            for name, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(web, name)), exist_ok=True)
                with open(os.path.join(web, name), "w", encoding="utf-8") as f:
                    f.write(text)
            pairs, low, errors = check_contrast.check(web)
        return {(where, fg, bg) for where, fg, bg, _ in low}, errors

    def test_pairs_found_and_judged(self):
        low, errors = self.low_pairs({
            "style/a.css": """
body.screen { background: #000; color: #fff; }
body.bar { background: #ccc; color: #000; }
/* over the page named by its first part */
.screen .green, .screen .blue { color: #00ff00; }
.screen .deep { color: #0000ff; }
/* reverse video: its own pair */
.screen .rev { color: #fff; background: #ffff00; }
.screen .revok { color: #000; background: #ffff00; }
/* a background under the context's colour */
body.bar td.hot:hover { background: #eeeeee; }
body.bar td.cold { background: #333; }
/* no context: every page's background */
.loose { color: #808080; }
.screen img { background: #000; }
""",
            "page.htm": '<td bgcolor="white"><font color="yellow">x</font></td><p style="color: rgb(0,0,0)">',
        })
        self.assertEqual(errors, [])
        self.assertEqual(low, {
            ("style/a.css: .screen .deep", "0000ff", "000000"),
            ("style/a.css: .screen .rev", "ffffff", "ffff00"),
            ("style/a.css: body.bar td.cold", "000000", "333333"),
            ("style/a.css: .loose", "808080", "cccccc"),
            ("page.htm:1", "ffff00", "ffffff"),
        })

    def test_a_colour_it_cannot_read_fails(self):
        _, errors = self.low_pairs({"x.css": ".a { color: hotpink; }"})
        self.assertEqual(len(errors), 1)
        self.assertIn("hotpink", errors[0])

    def test_wcag_ratios(self):
        self.assertAlmostEqual(check_contrast.contrast("ffffff", "000000"), 21.0)
        self.assertAlmostEqual(check_contrast.contrast("ffffff", "ffff00"), 1.07, places=2)
        self.assertAlmostEqual(check_contrast.contrast("7890f0", "000000"), 7.05, places=2)


if __name__ == "__main__":
    unittest.main()
