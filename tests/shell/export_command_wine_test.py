"""The Windows program's command-line export under Wine, its output read
through pipes: the windowed executable writes the files it saved and the
count line to standard output, progress to standard error, and exits 0; a
bad flag exits 2; the README's Task Scheduler command runs as written, with
the prefix user's settings and Documents folder; two only-new exports at
once into one folder write each item once.

Usage: export_command_wine_test.py WINE_RUN PREFIX PATH_TO_MURMURO_EXE
"""

import datetime
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

WINE_RUN = PREFIX = EXE = None


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def unix_path(path):
    return path[2:].replace("\\", "/") if path.startswith(("Z:", "z:")) else path


class WindowsCommandLineExport(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="murmuro-wine-export-")
        self.settings = os.path.join(self.home, "settings.json")
        with open(self.settings, "w") as f:
            json.dump({"sampleData": True, "beeEnabled": True, "fieldyEnabled": True, "pocketEnabled": True}, f)

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def run_exe(self, *args, zone="UTC"):
        env = dict(os.environ, TZ=zone)
        return subprocess.run([WINE_RUN, PREFIX, EXE, "export", "-config", windows_path(self.settings), *args],
                              env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=240)

    def test_daily_export_through_a_pipe(self):
        folder = os.path.join(self.home, "out")
        r = self.run_exe("-from", "2025-03-03", "-to", "2025-03-05", "-formats", "md,json", "-layout", "daily",
                         "-folder", windows_path(folder))
        out, err = r.stdout.decode("utf-8"), r.stderr.decode("utf-8", "replace")
        self.assertEqual(r.returncode, 0, (out, err))
        lines = out.splitlines()
        self.assertEqual(lines[-1], "6 files written.", out)
        names = set()
        for line in lines[:-1]:
            self.assertTrue(os.path.isfile(unix_path(line)), line)
            names.add(os.path.basename(unix_path(line)))
        self.assertEqual(names, {f"2025-03-0{d} Conversation summaries.{e}" for d in (3, 4, 5) for e in ("md", "json")})
        # The job's first progress line always; which later ones a poll
        # sees depends on how fast the sources are.
        self.assertRegex(err, r"^Starting\u2026\r?\n")

    def test_readme_task_scheduler_command_as_written(self):
        readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
        with open(readme, encoding="utf-8") as f:
            line = next(l.strip() for l in f if l.strip().startswith("schtasks /Create "))
        task = re.search(r'/TR "([^"]*)"', line).group(1).split(" ")
        self.assertEqual(task[:2], ["C:\\Tools\\murmuro.exe", "export"])
        # The task's own settings and Documents folder: those of the prefix's user.
        (user,) = glob.glob(os.path.join(PREFIX, "drive_c", "users", "*", "AppData", "Roaming"))
        config = os.path.join(user, "Murmuro")
        os.makedirs(config, exist_ok=True)
        settings = os.path.join(config, "settings.json")
        self.assertFalse(os.path.exists(settings), "the prefix's own settings stay untouched")
        shutil.copy(self.settings, settings)
        saved = os.path.join(os.path.dirname(os.path.dirname(user)), "Documents", "Murmuro Exports")
        try:
            runs = [subprocess.run([WINE_RUN, PREFIX, EXE, *task[1:]], env=dict(os.environ, TZ="UTC"),
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=240) for _ in range(2)]
            outs = [r.stdout.decode("utf-8").splitlines() for r in runs]
            self.assertEqual([r.returncode for r in runs], [0, 0], [r.stderr for r in runs])
            self.assertEqual([o[-1] for o in outs], ["1 file written.", "0 files written."])
            self.assertRegex(outs[0][0], r"\\Murmuro Exports\\\d{4}-\d\d-\d\d Conversation summaries\.md$")
            with open(os.path.join(saved, outs[0][0].rsplit("\\", 1)[1]), encoding="utf-8") as f:
                self.assertTrue(f.read().startswith("---\n"))
        finally:
            os.remove(settings)
            shutil.rmtree(saved, ignore_errors=True)

    def test_two_only_new_exports_at_once_write_each_item_once(self):
        # The folder's lock (LockFileEx) holds the second until the first has
        # recorded what it wrote; the lock file goes with its last handle.
        folder = os.path.join(self.home, "both")
        env = dict(os.environ, TZ="UTC")
        args = [WINE_RUN, PREFIX, EXE, "export", "-config", windows_path(self.settings), "-from", "2025-03-04",
                "-to", "2025-03-04", "-formats", "md", "-layout", "separate", "-only-new",
                "-folder", windows_path(folder)]
        procs = [subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE) for _ in range(2)]
        for p in procs:
            out, err = p.communicate(timeout=240)
            self.assertEqual(p.returncode, 0, (out, err))
        names = os.listdir(folder)
        self.assertFalse([n for n in names if " (2)" in n or n.endswith((".tmp", ".lock"))], names)
        with open(os.path.join(folder, ".murmuro-ledger.json"), encoding="utf-8") as f:
            recorded = [n for e in json.load(f)["items"].values() for n in e["files"]]
        self.assertEqual(sorted(recorded), sorted(n for n in names if n.endswith(".md")))
        self.assertTrue(recorded)

    def test_past_dates_take_the_daylight_saving_rules_of_their_year(self):
        # 2006-03-20 12:00 UTC: New York's daylight saving began on April 2
        # that year (March 11 from 2007 on), so the item starts at 07:00.
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
        from fake_bee import FakeBee  # noqa: E402
        bee = FakeBee(["Old talk"])
        self.addCleanup(bee.close)
        bee.first_start = datetime.datetime(2006, 3, 20, 12, 0, tzinfo=datetime.timezone.utc)
        with open(self.settings, "w") as f:
            json.dump({"beeEnabled": True, "beeMode": "helper", "beeHelperURL": bee.url,
                       "beeConversations": True}, f)
        folder = os.path.join(self.home, "old")
        r = self.run_exe("-from", "2006-03-20", "-to", "2006-03-20", "-formats", "md", "-layout", "separate",
                         "-sources", "Bee", "-folder", windows_path(folder), zone="America/New_York")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([n for n in os.listdir(folder) if n.endswith(".md")], ["2006-03-20 0700 Bee - Old talk.md"])

    def test_bad_flag_exits_2_with_the_usage(self):
        r = self.run_exe("-layout", "weekly")
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"Usage of murmuro export", r.stderr)


if __name__ == "__main__":
    WINE_RUN, PREFIX, EXE = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main(verbosity=2)
