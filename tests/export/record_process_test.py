"""The folder record and whole files through the real binary on Linux:
two only-new exports at once write each item once, a record that cannot be
saved fails the run (exit 3), a run stopped part-way
by a file-size limit is finished by the next with room, and exports killed
at random moments leave no broken file under a final name.

A fake Bee helper over a real socket serves the conversations.

Usage: record_process_test.py PATH_TO_MURMURO
"""

import json
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from fake_bee import FakeBee  # noqa: E402
from murmuro_process import MurmuroProcess  # noqa: E402

BINARY = None
DAY = ["-from", "2025-03-04", "-to", "2025-03-04"]
RECORD = ".murmuro-ledger.json"


class Record(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="murmuro-record-")
        self.folder = os.path.join(self.home, "out")
        self.settings = os.path.join(self.home, "settings.json")
        self.fake = FakeBee([f"Talk {i}" for i in range(12)])
        with open(self.settings, "w") as f:
            json.dump({"beeEnabled": True, "beeMode": "helper", "beeHelperURL": self.fake.url,
                       "beeConversations": True, "beeDaily": False}, f)

    def tearDown(self):
        self.fake.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, *args, file_limit=None):
        env = MurmuroProcess(BINARY, home=self.home).environment()
        env["TZ"] = "UTC"
        limit = file_limit and (lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit)))
        return subprocess.Popen([BINARY, "export", "-config", self.settings, *DAY, "-folder", self.folder, *args],
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, preexec_fn=limit)

    def export(self, *args, file_limit=None):
        proc = self.start(*args, file_limit=file_limit)
        out, err = proc.communicate(timeout=120)
        return proc.returncode, out.splitlines()[:-1], err

    def exported(self):
        return sorted(n for n in os.listdir(self.folder) if not n.startswith("."))

    def recorded(self):
        with open(os.path.join(self.folder, RECORD), encoding="utf-8") as f:
            return {key: sorted(e["files"]) for key, e in json.load(f)["items"].items()}

    def test_two_only_new_exports_at_once_write_each_item_once(self):
        procs = [self.start("-formats", "md", "-layout", "separate", "-only-new") for _ in range(2)]
        outs = [p.communicate(timeout=120) for p in procs]
        for p, (out, err) in zip(procs, outs):
            self.assertEqual(p.returncode, 0, err)
        names = self.exported()
        self.assertEqual(len(names), 12, names)
        self.assertFalse([n for n in names if " (2)" in n], names)
        self.assertEqual(sorted(self.recorded()), sorted(f"bee-c:c{i}" for i in range(12)))
        self.assertFalse([n for n in os.listdir(self.folder) if n != RECORD and n.startswith(".")])

    def test_a_run_stopped_by_a_full_disk_is_finished_by_the_next(self):
        # The limit lets each small Markdown file through and stops the
        # first Word file: what was written is recorded, and no more.
        args = ["-formats", "md,docx", "-layout", "separate", "-only-new"]
        code, files, err = self.export(*args, file_limit=4000)
        self.assertEqual(code, 1, err)
        self.assertEqual(sorted(os.path.splitext(f)[1] for f in files), [".md"] * 12)
        self.assertEqual(sorted(os.path.splitext(n)[1] for n in self.exported()), [".md"] * 12)
        self.assertTrue(all(len(v) == 1 for v in self.recorded().values()), self.recorded())

        code, files, err = self.export(*args)
        self.assertEqual(code, 0, err)
        self.assertEqual(sorted(os.path.splitext(f)[1] for f in files), [".docx"] * 12)
        for key, names in self.recorded().items():
            self.assertEqual(sorted(os.path.splitext(n)[1] for n in names), [".docx", ".md"], key)
        self.assertEqual(len(self.exported()), 24)

    def test_a_record_that_cannot_be_saved_fails_the_run(self):
        # Each Markdown file fits under the limit; the record of twelve
        # items does not.
        code, files, err = self.export("-formats", "md", "-layout", "separate", "-only-new", file_limit=1500)
        self.assertEqual(code, 3, err)
        self.assertEqual(len(files), 12)
        self.assertIn("Couldn't save the folder's export record", err)
        self.assertFalse(os.path.exists(os.path.join(self.folder, RECORD)))

    def whole(self, name):
        path = os.path.join(self.folder, name)
        with open(path, "rb") as f:
            data = f.read()
        if name.endswith(".md"):
            return data.endswith(b"(https://murmuro.example/)\n")
        if name.endswith(".pdf"):
            return data.startswith(b"%PDF-") and data.rstrip().endswith(b"%%EOF")
        with zipfile.ZipFile(path) as z:
            return z.testzip() is None

    def test_exports_killed_at_random_moments_leave_no_broken_file(self):
        rng = random.Random(27)
        args = ["-formats", "md,docx,pdf", "-layout", "separate"]
        for _ in range(10):
            proc = self.start(*args)
            time.sleep(rng.uniform(0.05, 0.6))
            proc.send_signal(signal.SIGKILL)
            proc.communicate(timeout=60)
            if os.path.isdir(self.folder):
                broken = [n for n in self.exported() if not self.whole(n)]
                self.assertFalse(broken, broken)
        code, _, err = self.export(*args)
        self.assertEqual(code, 0, err)
        self.assertFalse([n for n in os.listdir(self.folder) if n.endswith(".tmp")])
        self.assertFalse([n for n in self.exported() if not self.whole(n)])


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main()
