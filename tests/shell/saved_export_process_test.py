"""Saved exports and their schedules through the real binary: `murmuro
export -saved NAME` run twice writes each item once and leaves the status of
its run; the page's calls save, schedule, run, rename and remove one. The
schedule's systemd units are written with a fake systemctl on the search
path, checked by the real systemd-analyze, and the command they run is run
as systemd would run it, with sample data into a scratch folder.

Usage: saved_export_process_test.py PATH_TO_MURMURO
"""

import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from murmuro_process import MurmuroProcess  # noqa: E402

BINARY = None
SYSTEMD_ANALYZE = "/usr/bin/systemd-analyze"


class SavedExports(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="murmuro-saved-")
        self.folder = os.path.join(self.home, "Vault")
        self.settings = os.path.join(self.home, "settings.json")
        self.bin = os.path.join(self.home, "bin")
        os.makedirs(self.bin)
        self.calls = os.path.join(self.home, "systemctl-calls")
        self.fake_systemctl()
        self.write_settings([{"name": "Nightly notes", "formats": ["md"], "layout": "separate",
                              "folder": self.folder, "frontMatter": True,
                              "folderTemplate": "{yyyy}/{mm}", "notesNames": True}])

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def write_settings(self, saved):
        with open(self.settings, "w") as f:
            json.dump({"sampleData": True, "fieldyEnabled": True, "beeEnabled": True,
                       "rangeDays": 3, "savedExports": saved}, f)

    def fake_systemctl(self, fail_show=False):
        """systemctl: records each call; "show" fails when asked to, as
        where no user systemd runs."""
        path = os.path.join(self.bin, "systemctl")
        with open(path, "w") as f:
            f.write("#!/bin/sh\necho \"$*\" >> '%s'\n" % self.calls)
            if fail_show:
                f.write("[ \"$2\" = show ] && { echo 'Failed to connect to bus' >&2; exit 1; }\n")
            f.write("exit 0\n")
        os.chmod(path, 0o755)

    def env(self):
        env = MurmuroProcess(BINARY, home=self.home).environment()
        env.update({"TZ": "UTC", "PATH": self.bin + ":/usr/bin:/bin"})
        return env

    def run_saved(self, name, *args, env=None):
        proc = subprocess.run([BINARY, "export", "-saved", name, "-config", self.settings, *args],
                              env=env or self.env(), stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=120)
        return proc.returncode, proc.stdout.splitlines()[:-1], proc.stderr

    def status(self, reply, name):
        return next(s for s in reply["saved"] if s["name"] == name)

    def app(self):
        return MurmuroProcess(BINARY, home=self.home, env={"TZ": "UTC", "PATH": self.bin + ":/usr/bin:/bin"},
                              args=["-no-window", "-port", "0", "-config", self.settings])

    def test_run_twice_writes_each_item_once(self):
        # Sample items are made from the range, so the range is fixed by the
        # flags beside -saved, which override its own.
        days = ["-from", "2025-03-03", "-to", "2025-03-05"]
        code, files, err = self.run_saved("nightly NOTES", *days)  # names match regardless of case
        self.assertEqual(code, 0, err)
        self.assertGreater(len(files), 2, err)
        for path in files:
            self.assertEqual(os.path.dirname(path), os.path.join(self.folder, "2025", "03"))
            self.assertRegex(os.path.basename(path), r"^2025-03-0[345] \d{4} ")
            with open(path, encoding="utf-8") as f:
                self.assertIn("\naction_items:", f.read().split("\n---\n", 1)[0], path)
        code, again, err = self.run_saved("Nightly notes", *days)
        self.assertEqual((code, again), (0, []), err)
        self.assertIn("Nothing new to export into this folder.", err)
        md = [n for n in os.listdir(os.path.join(self.folder, "2025", "03")) if n.endswith(".md")]
        self.assertEqual(len(md), len(files))
        runs = os.listdir(os.path.join(self.home, "runs"))
        self.assertEqual(len(runs), 1, runs)
        with open(os.path.join(self.home, "runs", runs[0])) as f:
            status = json.load(f)
        self.assertEqual((status["files"], status["error"], status["exitCode"]), (0, "", 0))
        code, _, err = self.run_saved("Nightly notes")  # its own range: from the day of the last run
        self.assertEqual(code, 0, err)
        self.assertNotIn("No earlier command-line export", err)

        code, _, err = self.run_saved("Weekly")
        self.assertEqual(code, 1)
        self.assertIn('No export is saved under the name "Weekly".', err)

    def test_template_flags_are_checked_and_listed(self):
        cases = [
            (["-folder-template", "Notes/../x"], "-folder-template: The folder template can't go up a folder"),
            (["-folder-template", "{yyyy}/{month}"], "which isn't one of {yyyy}, {mm}, {dd} and {service}"),
            (["-name-template", "{date} {when}"], "-name-template: The name template uses {when}"),
            (["-notes-names=maybe"], "-notes-names: expected true or false"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                code, _, err = self.run_saved("Nightly notes", *args)
                self.assertEqual(code, 2, err)
                self.assertIn(text, err)
        proc = subprocess.run([BINARY, "export", "-h"], env=self.env(), capture_output=True, text=True, timeout=60)
        for flag in ("-saved NAME", "-folder-template TEMPLATE", "-name-template TEMPLATE", "-notes-names",
                     "-task-lines", "-tags LIST"):
            self.assertIn("  " + flag + "\n", proc.stdout)

    def units(self):
        return os.path.join(self.home, "config", "systemd", "user")

    def test_scheduled_from_the_page_verified_and_run_as_systemd_would(self):
        with self.app() as m:
            _, reply = m.post("/api/save-export", {
                "name": "Vault 100% \"daily\"", "formats": ["md", "txt"], "layout": "daily",
                "folder": self.folder, "frontMatter": True})
            self.assertNotIn("error", reply)
            _, reply = m.post("/api/save-export", {"name": "vault 100% \"DAILY\"", "formats": ["md"]})
            self.assertIn("already called", reply["error"])
            _, reply = m.post("/api/schedule-export", {"name": "Vault 100% \"daily\"", "scheduled": True,
                                                        "hour": 23, "minute": 30})
            self.assertNotIn("error", reply)
            entry = self.status(reply, "Vault 100% \"daily\"")
            self.assertTrue(entry["scheduled"])
            self.assertIsNone(entry["lastRun"])
            timer = os.path.join(self.units(), entry["id"] + ".timer")
            service = os.path.join(self.units(), entry["id"] + ".service")
            verify = subprocess.run([SYSTEMD_ANALYZE, "verify", "--user", timer, service],
                                    env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir()),
                                    capture_output=True, text=True, timeout=60)
            self.assertEqual((verify.returncode, verify.stdout + verify.stderr), (0, ""))
            with open(timer) as f:
                self.assertIn("OnCalendar=*-*-* 23:30:00\nPersistent=true\n", f.read())
            with open(self.calls) as f:
                self.assertIn("--user enable --now %s.timer" % entry["id"], f.read())

            # The service's command, run as systemd runs it: no shell, the
            # specifiers and variables undone.
            with open(service) as f:
                line = next(l for l in f.read().splitlines() if l.startswith("ExecStart="))
            argv = [w.replace("%%", "%").replace("$$", "$") for w in shlex.split(line[len("ExecStart="):])]
            self.assertEqual(argv[1:5], ["export", "-saved", "Vault 100% \"daily\"", "-config"])
            self.assertNotIn("key", " ".join(argv).lower())
            proc = subprocess.run(argv, env=self.env(), capture_output=True, text=True, timeout=120)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            written = proc.stdout.splitlines()[:-1]
            self.assertTrue(written and all(p.startswith(self.folder) for p in written), proc.stdout)
            self.assertTrue(any(re.search(r"\d{4}-\d\d-\d\d Conversation summaries\.txt$", p) for p in written))

            # The page sees the run, and Run now starts another.
            _, reply = m.post("/api/saved-exports", {})
            last = self.status(reply, "Vault 100% \"daily\"")["lastRun"]
            self.assertEqual((last["files"], last["error"], last["exitCode"]), (len(written), "", 0))
            _, reply = m.post("/api/run-export", {"name": "Vault 100% \"daily\""})
            self.assertTrue(reply["started"], reply)
            self.wait_for_run(m, "Vault 100% \"daily\"", last["when"])

            _, reply = m.post("/api/rename-export", {"name": "Vault 100% \"daily\"", "newName": "Vault"})
            renamed = self.status(reply, "Vault")
            self.assertTrue(renamed["scheduled"])
            self.assertIsNotNone(renamed["lastRun"])
            self.assertFalse(os.path.exists(timer))
            self.assertTrue(os.path.exists(os.path.join(self.units(), renamed["id"] + ".timer")))

            os.makedirs(self.units(), exist_ok=True)
            with open(os.path.join(self.units(), "mine.timer"), "w") as f:
                f.write("[Timer]\nOnCalendar=daily\n")
            _, reply = m.post("/api/remove-export", {"name": "Vault"})
            self.assertEqual([s["name"] for s in reply["saved"]], ["Nightly notes"])
            self.assertEqual(sorted(os.listdir(self.units())), ["mine.timer"])

    def runtime_dir(self):
        path = os.path.join(self.home, "run")
        os.makedirs(path, mode=0o700, exist_ok=True)
        return path

    def wait_for_run(self, m, name, after):
        deadline = time.time() + 120
        while time.time() < deadline:
            _, reply = m.post("/api/saved-exports", {})
            last = self.status(reply, name)["lastRun"]
            if last and last["when"] != after:
                return last
            time.sleep(0.2)
        self.fail("the run never ended")

    def test_without_user_systemd_a_crontab_line_and_a_failed_run_is_kept(self):
        self.fake_systemctl(fail_show=True)
        not_a_folder = os.path.join(self.home, "file")
        open(not_a_folder, "w").close()
        with self.app() as m:
            _, reply = m.post("/api/schedule-export", {"name": "Nightly notes", "scheduled": True,
                                                        "everyHours": 6})
            self.assertIn("No user systemd is running", reply["why"])
            self.assertRegex(reply["manualLine"], r"^0 \*/6 \* \* \* '.*murmuro' 'export' '-saved' 'Nightly notes' '-config' ")
            self.assertFalse(self.status(reply, "Nightly notes")["scheduled"])
            self.assertFalse(os.path.exists(self.units()))

            _, reply = m.post("/api/save-export", {"name": "Broken", "formats": ["md"], "folder": not_a_folder})
            self.assertNotIn("error", reply)
            m.post("/api/run-export", {"name": "Broken"})
            last = self.wait_for_run(m, "Broken", None)
            self.assertEqual(last["exitCode"], 1)
            self.assertIn("Couldn't create the folder", last["error"])
        # Kept for the next time the page opens.
        with self.app() as m:
            _, reply = m.post("/api/saved-exports", {})
            self.assertIn("Couldn't create the folder", self.status(reply, "Broken")["lastRun"]["error"])


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
