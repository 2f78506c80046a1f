"""The program's own files and the user's settings, through the real binary:

- links and FIFOs planted where the program writes or reads are refused,
  never followed or waited on;
- a key file or log that others may read is made owner-only;
- no call can make the program save settings that the next start would
  not read, and a settings file with a byte that is not UTF-8 keeps its keys;
- a folder that names a variable which is not set is refused, and "~" is
  the home folder (on Windows the profile folder).

Runs the Linux program, or the Windows one under Wine.

Usage: files_process_test.py PATH_TO_MURMURO
"""

import json
import os
import shutil
import stat
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from murmuro_process import MurmuroProcess, is_windows_build, native_path  # noqa: E402

PROGRAM = None
WINDOWS = False
NO_KEY_FILE = "Windows keeps keys in the settings file, protected for the user: there is no key file"
KEY = "fy_files_test_key_0042"


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def fetch_sample_keys(test, m):
    """The keys of a week of sample items fetched through the API."""
    status, reply = m.post("/api/fetch", {"sources": ["Fieldy"], "from": "2025-03-04", "to": "2025-03-10"})
    test.assertEqual((status, reply), (200, {"ok": True}))
    while True:
        status, job = m.post("/api/job", {})
        test.assertEqual(status, 200)
        if not job["running"]:
            break
        time.sleep(0.05)
    keys = [i["key"] for i in job["items"]]
    test.assertTrue(keys)
    return keys


class Runs(unittest.TestCase):
    """Several runs of the program in one home folder."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="murmuro-files-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def run_program(self, env=None):
        m = MurmuroProcess(PROGRAM, home=self.home, env=env).start()
        self.addCleanup(m.stop)
        return m

    def key_file(self):
        return os.path.join(self.home, "data", "Murmuro", "secret-key")

    def save_a_key(self, **members):
        """A first run that saves sample data on, a key and `members`."""
        m = self.run_program()
        body = {"sampleData": True, "newFieldyKey": KEY}
        body.update(members)
        status, reply = m.post("/api/settings", body)
        self.assertEqual(status, 200)
        self.assertTrue(reply["settings"]["hasFieldyKey"], reply)
        self.assertEqual(m.stop(), 0)
        return m

    def loaded(self, m):
        status, reply = m.post("/api/settings", {"load": True})
        self.assertEqual(status, 200)
        return reply["settings"]


class PlantedFiles(Runs):
    def test_link_at_the_log_is_not_followed(self):
        if WINDOWS:
            self.skipTest("Wine 8 shows a Linux symbolic link to Windows programs as the plain file it "
                          "points to, and its CreateSymbolicLinkW makes nothing: no reparse point can be "
                          "planted under Wine")
        victim = os.path.join(self.home, "victim.txt")
        with open(victim, "w") as f:
            f.write("precious")
        config = os.path.join(self.home, "config", "Murmuro")
        os.makedirs(config)
        os.symlink(victim, os.path.join(config, "log.txt"))
        m = self.run_program()
        self.assertEqual(m.post("/api/ping", {})[0], 200)
        self.assertEqual(m.stop(), 0)
        with open(victim) as f:
            self.assertEqual(f.read(), "precious")
        self.assertIn("listening on", m.stderr(), "the log goes to standard error instead")

    def test_fifo_at_the_log_does_not_hold_the_start(self):
        config = os.path.join(self.home, "config", "Murmuro")
        os.makedirs(config)
        os.mkfifo(os.path.join(config, "log.txt"), 0o600)
        m = self.run_program()
        self.assertEqual(m.post("/api/ping", {})[0], 200)
        self.assertEqual(m.stop(), 0)
        self.assertIn("listening on", m.stderr(), "the log goes to standard error instead")

    def test_fifo_at_the_key_file_is_refused_at_once(self):
        if WINDOWS:
            self.skipTest(NO_KEY_FILE)
        os.makedirs(os.path.dirname(self.key_file()), mode=0o700)
        os.mkfifo(self.key_file(), 0o600)
        m = self.run_program()
        status, reply = m.post("/api/settings", {"newFieldyKey": KEY})
        self.assertEqual(status, 200)
        self.assertTrue(reply.get("error", "").startswith("Couldn't save the settings: "), reply)
        self.assertIn("secret-key", reply["error"])
        # The settings lock is free again: the next call answers too.
        self.assertEqual(m.post("/api/settings", {"load": True})[0], 200)

    def test_loose_key_and_log_are_made_owner_only(self):
        if WINDOWS:
            self.skipTest(NO_KEY_FILE + ", and access lists take the place of permission bits")
        first = self.save_a_key()
        key_folder = os.path.dirname(self.key_file())
        for path, loose in ((self.key_file(), 0o644), (key_folder, 0o755),
                            (first.log_path, 0o644), (first.config_dir, 0o755)):
            os.chmod(path, loose)
        m = self.run_program()
        self.assertTrue(self.loaded(m)["hasFieldyKey"], "the key still opens the settings")
        self.assertEqual(oct(mode(self.key_file())), oct(0o600))
        self.assertEqual(oct(mode(key_folder)), oct(0o700))
        self.assertEqual(oct(mode(m.log_path)), oct(0o600))
        self.assertEqual(oct(mode(m.config_dir)), oct(0o700))


class SettingsThatMustNotBeLost(Runs):
    def test_export_never_saves_settings_the_next_start_would_not_read(self):
        self.save_a_key()
        m = self.run_program()
        keys = fetch_sample_keys(self, m)
        out = m.native(os.path.join(self.home, "out"))
        # Formats up to the body limit: only the known ones, each once, are kept.
        junk = ["x" * 1000] * 3000
        status, reply = m.post("/api/export", {"keys": keys[:1], "formats": ["md"] + junk + ["md", "txt"],
                                               "folder": out, "layout": "combined"})
        self.assertEqual(status, 200)
        self.assertNotIn("error", reply)
        # A folder far beyond the path limit: the export fails, the folder is
        # not remembered.
        status, reply = m.post("/api/export", {"keys": keys[:1], "formats": ["txt"],
                                               "folder": os.path.join(out, "y" * (2 << 20)),
                                               "layout": "combined"})
        self.assertEqual(status, 200)
        self.assertIn("error", reply)
        self.assertEqual(m.stop(), 0)
        self.assertLess(os.path.getsize(m.settings_path), 1 << 20)

        s = self.loaded(self.run_program())
        self.assertTrue(s["sampleData"], "the next start read the file")
        self.assertTrue(s["hasFieldyKey"])
        self.assertEqual(s["formats"], ["txt"])
        self.assertEqual(s["outputFolder"], out)

    def test_settings_api_never_saves_what_would_not_load(self):
        self.save_a_key()
        m = self.run_program()
        status, reply = m.post("/api/settings", {"sampleData": True, "outputFolder": "z" * (2 << 20)})
        self.assertEqual(status, 200)
        self.assertTrue(reply.get("error", "").startswith("Couldn't save the settings: "), str(reply)[:200])
        self.assertEqual(m.stop(), 0)
        s = self.loaded(self.run_program())
        self.assertTrue(s["sampleData"])
        self.assertTrue(s["hasFieldyKey"])

    def test_a_byte_that_is_not_utf8_keeps_the_keys(self):
        first = self.save_a_key(outputFolder="Notes")
        with open(first.settings_path, "rb") as f:
            raw = f.read()
        with open(first.settings_path, "wb") as f:
            f.write(raw.replace(b'"Notes"', b'"Caf\xe9 Notes"'))  # saved by an ANSI editor
        m = self.run_program()
        s = self.loaded(m)
        self.assertEqual(s["outputFolder"], "Caf\ufffd Notes")
        self.assertTrue(s["hasFieldyKey"])
        self.assertTrue(s["sampleData"])
        # The next save keeps the key.
        status, reply = m.post("/api/settings", dict(s, rangeDays=3))
        self.assertEqual(status, 200)
        self.assertEqual(m.stop(), 0)
        s = self.loaded(self.run_program())
        self.assertTrue(s["hasFieldyKey"])
        self.assertEqual(s["rangeDays"], 3)


class Folders(Runs):
    def test_folder_naming_an_unset_variable_writes_nothing_unless_it_is_a_percent_form(self):
        self.save_a_key()
        m = self.run_program()
        keys = fetch_sample_keys(self, m)
        out = os.path.join(self.home, "out")
        for named in ("$MURMURO_NOT_SET", "${MURMURO_NOT_SET}"):
            # Were the variable read as empty, the files would go to `out`.
            typed = m.native(self.home) + "\\" + named + "\\out" if WINDOWS else named + out
            with self.subTest(typed=typed):
                status, reply = m.post("/api/export", {"keys": keys, "formats": ["md"], "folder": typed,
                                                       "layout": "combined"})
                self.assertEqual(status, 200)
                self.assertEqual(reply["error"], "The folder uses %s, which isn't set on this computer." % named)
                self.assertEqual(reply["files"], [])
                self.assertFalse(os.path.exists(out), "nothing is written")
        # An unset %NAME% stays as typed, as the command processor leaves it:
        # a folder an earlier version made and remembered keeps working.
        kept = os.path.join(self.home, "Sales %MURMURO_NOT_SET% notes")
        status, reply = m.post("/api/export", {"keys": keys[:1], "formats": ["md"], "folder": m.native(kept),
                                               "layout": "combined"})
        self.assertEqual((status, reply.get("error")), (200, None), reply)
        self.assertEqual(len(os.listdir(kept)), 1)

    def test_tilde_is_home_on_linux_even_with_a_userprofile_and_the_profile_on_windows(self):
        self.save_a_key()
        profile = os.path.join(self.home, "windows-profile")
        m = self.run_program(env={"USERPROFILE": native_path(PROGRAM, profile)})
        keys = fetch_sample_keys(self, m)
        status, reply = m.post("/api/export", {"keys": keys[:1], "formats": ["md"], "folder": "~/out",
                                               "layout": "combined"})
        self.assertEqual(status, 200)
        home, other = (profile, self.home) if WINDOWS else (self.home, profile)
        self.assertEqual(reply["folder"], m.native(os.path.join(home, "out")))
        self.assertEqual(os.listdir(os.path.join(home, "out")), reply["files"])
        self.assertFalse(os.path.exists(os.path.join(other, "out")))


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    WINDOWS = is_windows_build(PROGRAM)
    unittest.main(verbosity=2)
