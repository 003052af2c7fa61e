"""The emulator page's form, byte for byte, for the fixture screens of
fixture_screens.py: the <FORM ...> part of a GET of emulator.cgi must equal
golden/<screen>.form.

After a deliberate change of the render, write new goldens with
    ZEBSRV=build/app/zebsrv python3 tests/webapp/test_render.py --regen
and review their diff. The suite never writes them.
"""
import os
import re
import sys
import time
import unittest

import fixture_screens
from webapp_fixture import App, ScriptedHost, SIM_ID

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")


def form_of(page):
    """The bytes from <FORM to the end of the closing form tag."""
    start = page.find(b"<FORM ")
    end = page.find(b"</form>", start)
    if start < 0 or end < 0:
        return None
    return page[start:end + len(b"</form>")]


def render(name):
    """The form zebsrv renders for the fixture screen `name`."""
    term, _, _ = fixture_screens.SCREENS[name]
    host = ScriptedHost(fixture_screens.script(name))
    app = App(host.port, term=term)
    try:
        status, _, body = app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Screen"})
        assert status == 200, body
        # The first GET opens the session; on a slow machine the screen may
        # come after it, and a later GET renders it.
        deadline = time.monotonic() + 20
        while True:
            status, _, page = app.get("/emulator.cgi?CnxId=1")
            assert status == 200, page
            if b"<pre>" in page or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        return form_of(page), host
    finally:
        app.close()


class RenderBytes(unittest.TestCase):
    def check(self, name):
        form, host = render(name)
        self.assertIsNotNone(form)
        with open(os.path.join(GOLDEN, name + ".form"), "rb") as f:
            golden = f.read()
        if form != golden:
            # Show the first differing line.
            a, b = form.split(b"\r\n"), golden.split(b"\r\n")
            for i, (x, y) in enumerate(zip(a, b)):
                if x != y:
                    self.fail(f"{name}: line {i + 1} differs:\n got  {x!r}\n want {y!r}")
            self.fail(f"{name}: {len(a)} lines, golden has {len(b)}")
        self.assertEqual(host.errors, [])

    def test_logon_24x80(self):
        self.check("logon")

    def test_model5_27x132(self):
        self.check("model5")

    def test_colours_and_wrapped_input(self):
        self.check("colours")

    def test_golden_properties(self):
        """What the goldens hold, so a careless --regen cannot lose it."""
        def golden(name):
            with open(os.path.join(GOLDEN, name + ".form"), "rb") as f:
                return f.read()
        logon = golden("logon")
        head = logon.split(b"<pre>")[0]
        # CR LF line ends and the hidden fields in order.
        self.assertNotIn(b"\n", head.replace(b"\r\n", b""))
        names = [b"hAID", b"hKEYS", b"hCSR", b"hSID", b"hCNXID", b"hCNXSTATUS", b"hINPUTSTATUS", b"hMSG"]
        at = [head.find(b'<INPUT TYPE=HIDDEN NAME="' + n + b'"') for n in names]
        self.assertTrue(all(x > 0 for x in at) and at == sorted(at), at)
        # The page learns the screen's size, the host's cursor and the
        # session's kind from the form.
        self.assertTrue(logon.startswith(b'<FORM NAME="ZebForm" ACTION="emulator.cgi" METHOD="POST" '
                                         b'data-kind="TN3270" data-rows="24" data-cols="80" '
                                         b'data-cursor="175">\r\n'))
        # One blank for every attribute cell, also the one right after an
        # input; an input names its first cell's address and is as wide as
        # its field; the default protected normal field is PNNB.
        self.assertIn(b'\r\n <a id=R3C2 class=PNNB>USERID  ===&gt;</a> <INPUT TYPE="TEXT" '
                      b'MAXLENGTH="8" SIZE="8" NAME="hR3C15" class=UNNG data-pos="175" style="width:8ch" '
                      b'VALUE=""> <a id=R3C24 class=PNNB> (TSO)', logon)
        # Every row holds its 80 cells.
        text = re.sub(rb"<[^>]*>", b"", logon.split(b"<pre>")[1].split(b"</pre>")[0])
        rows = re.sub(rb"&(gt|lt|amp|quot);", b"&", text).split(b"\r\n")
        self.assertEqual(len(rows), 24)
        inputs = {3: 8, 5: 8}  # row: the cells of its input box (a tag, not text)
        for i, row in enumerate(rows, 1):
            self.assertEqual(len(row) + inputs.get(i, 0), 80, f"row {i}: {row!r}")
        # The non-display input shows no text.
        self.assertIn(b'<INPUT TYPE="PASSWORD" MAXLENGTH="8" SIZE="8" NAME="hR5C11" class=UHNR '
                      b'data-pos="539" style="width:8ch" VALUE="" autocomplete="off">', golden("model5"))
        self.assertNotIn(b"SECRET", golden("model5"))


def regenerate():
    os.makedirs(GOLDEN, exist_ok=True)
    for name in fixture_screens.SCREENS:
        form, _ = render(name)
        if form is None:
            sys.exit(f"{name}: no form in the page")
        with open(os.path.join(GOLDEN, name + ".form"), "wb") as f:
            f.write(form)
        print("wrote", os.path.join(GOLDEN, name + ".form"))


if __name__ == "__main__":
    if "--regen" in sys.argv[1:]:
        regenerate()
    else:
        unittest.main()
