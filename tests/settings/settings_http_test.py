#!/usr/bin/env python3
"""The settings call end to end: the real program over loopback HTTP, its
settings file on disk, and a second run that reads the saved key back.

Usage: settings_http_test.py PATH_TO_MURMURO
"""
import json
import os
import stat
import sys
import tempfile
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from murmuro_process import MurmuroProcess  # noqa: E402

PROGRAM = None


class Run:
    """One run of the program with -no-window in a private home."""

    def __init__(self, root, config):
        self.program = MurmuroProcess(PROGRAM, home=root)
        self.program.args = ["-no-window", "-port", "0", "-config", self.program.native(config)]
        self.program.start()
        self.base = "http://127.0.0.1:%d" % self.program.port
        self.token = self.program.token

    def post(self, path, body):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method="POST",
                                     headers={"X-App-Token": self.token,
                                              "Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as reply:
            return reply.read()

    def settings(self, body):
        return json.loads(self.post("/api/settings", body))

    def quit(self):
        return self.program.stop()

    def kill(self):
        self.program.kill()
        self.program.stop()


def full_body(view, **changes):
    """What the page sends: everything it was shown, with some changes."""
    body = dict(view)
    body.update(changes)
    return body


class SettingsOverHTTP(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.config = os.path.join(self.root, "conf", "settings.json")
        self.run_ = Run(self.root, self.config)

    def tearDown(self):
        self.run_.kill()
        self.tmp.cleanup()

    def test_key_is_saved_protected_and_survives_a_restart(self):
        view = self.run_.settings({"load": True})["settings"]
        self.assertEqual(view["beeMode"], "helper")
        self.assertEqual(view["formats"], ["docx"])
        self.assertFalse(view["hasFieldyKey"])
        self.assertEqual(view["fieldyHint"], "")
        self.assertFalse(os.path.exists(self.config), "loading must not write the file")

        raw = self.run_.post("/api/settings", full_body(
            view, fieldyEnabled=True, outputFolder="/srv/<out> & more",
            newFieldyKey="  Bearer fy_live_abcd1234  "))
        self.assertNotIn(b"fy_live", raw)
        self.assertIn(b"\\u003cout\\u003e \\u0026 more", raw, "the reply escapes markup")
        view = json.loads(raw)["settings"]
        self.assertTrue(view["hasFieldyKey"])
        self.assertEqual(view["fieldyHint"], "saved, ends in \u20261234")
        self.assertNotIn("fieldyKeyEnc", view)

        with open(self.config, "rb") as f:
            text = f.read()
        self.assertNotIn(b"fy_live_abcd1234", text)
        self.assertIn(b'"fieldyKeyEnc": "', text)
        self.assertFalse(text.endswith(b"\n"))
        if not self.run_.program.windows:  # Windows has access lists, not permission bits
            self.assertEqual(stat.S_IMODE(os.stat(self.config).st_mode), 0o600)
        self.assertEqual(self.run_.quit(), 0)

        self.run_ = Run(self.root, self.config)
        view = self.run_.settings({"load": True})["settings"]
        self.assertTrue(view["fieldyEnabled"])
        self.assertEqual(view["outputFolder"], "/srv/<out> & more")
        self.assertEqual(view["fieldyHint"], "saved, ends in \u20261234")

        view = self.run_.settings(full_body(view, clearFieldyKey=True))["settings"]
        self.assertFalse(view["hasFieldyKey"])
        with open(self.config, "rb") as f:
            self.assertNotIn(b"fieldyKeyEnc", f.read())

    def test_unreadable_bodies_change_nothing(self):
        self.run_.settings({"sampleData": True, "formats": ["md"]})
        with open(self.config, "rb") as f:
            before = f.read()
        for body in [b"", b"not json", b'{"rangeDays":"7"}', b"[]"]:
            with self.subTest(body=body):
                reply = json.loads(self.run_.post("/api/settings", body))
                self.assertEqual(reply, {"error": "Couldn't read the settings."})
        with open(self.config, "rb") as f:
            self.assertEqual(f.read(), before)
        view = self.run_.settings({"load": True})["settings"]
        self.assertTrue(view["sampleData"])
        self.assertEqual(view["formats"], ["md"])

    def test_a_lone_surrogate_from_pasted_text_reads_as_a_replacement_character(self):
        # What JSON.stringify makes of half an emoji pasted into a field.
        body = b'{"outputFolder": "Notes \\ud83d", "sampleData": true}'
        reply = json.loads(self.run_.post("/api/settings", body))
        self.assertEqual(reply["settings"]["outputFolder"], "Notes \ufffd")
        self.assertTrue(reply["settings"]["sampleData"])

    def test_a_file_that_is_no_record_is_kept_aside_and_the_page_told(self):
        self.run_.settings({"sampleData": True, "newFieldyKey": "fy_abcdefgh"})
        self.run_.quit()
        with open(self.config, encoding="utf-8") as f:
            saved = f.read()
        broken = saved.rstrip().rstrip("}") + ',}'  # a trailing comma from a hand edit
        with open(self.config, "w", encoding="utf-8") as f:
            f.write(broken)
        self.run_ = Run(self.root, self.config)
        view = self.run_.settings({"load": True})["settings"]
        aside = os.path.join(os.path.dirname(self.config), "settings unreadable.json")
        self.assertIn('kept as "settings unreadable.json" beside it', view["settingsProblem"])
        self.assertFalse(view["hasFieldyKey"])
        self.run_.settings(full_body(view, sampleData=False))
        with open(aside, encoding="utf-8") as f:
            self.assertEqual(f.read(), broken, "a save replaces nothing of the broken file")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
