"""Paths longer than 260 characters through the real binary: the
configuration folder, the settings file and the export folder all lie that
deep. An export into the folder (twice, so that the second run of names finds
the first's taken, with the folder's ledger), the page's checks of it, a
second start that finds the running one through the instance files, and a
restart that reads back the settings naming the folder.

Windows refuses plain paths of 260 characters and more unless the system's
long-path setting is on; Wine does not, so there the Windows build also runs
with Wine's file trace, and every path of that length that the program hands
to the system must be in the long form (\\\\?\\), which needs no setting.

Usage: long_paths_process_test.py PATH_TO_MURMURO
"""

import json
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from murmuro_process import MurmuroProcess  # noqa: E402

PROGRAM = None
WINDOWS_LIMIT = 260
# Where Wine turns a Windows path into the system's own form: the step that
# applies the 260-character limit on Windows.
TRACED_PATH = re.compile(r'RtlDosPathNameToNtPathName_U_WithStatus \(L"((?:[^"\\]|\\.)*)"')


class DeepProcess(MurmuroProcess):
    """The program with its configuration folder and settings file in `deep`."""

    def __init__(self, binary, home, deep):
        self.deep = deep
        env = {"TZ": "UTC"}
        if binary.lower().endswith(".exe"):
            env["WINEDEBUG"] = "+file"
        super().__init__(binary, home=home, env=env)

    @property
    def config_dir(self):
        return os.path.join(self.deep, "Murmuro")

    @property
    def settings_path(self):
        return os.path.join(self.deep, "settings.json")

    def environment(self):
        env = super().environment()
        env["XDG_CONFIG_HOME"] = self.deep
        return env

    def windows_env(self):
        env = super().windows_env()
        if env:
            env["APPDATA"] = self.native(self.deep)
        return env


def traced_paths(stderr):
    """The paths in Wine's file trace, with their escapes undone."""
    return [re.sub(r"\\(.)", r"\1", p) for p in TRACED_PATH.findall(stderr)]


class LongPaths(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="murmuro-home-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.deep = os.path.join(self.home, *[c * 50 for c in "abcdef"])
        os.makedirs(self.deep)
        self.runs = []

    def start(self):
        m = DeepProcess(PROGRAM, self.home, self.deep)
        self.runs.append(m)
        return m.start()

    def post(self, m, path, body):
        status, reply = m.post(path, body)
        self.assertEqual(status, 200, reply)
        return reply

    def test_export_settings_and_instance_files_past_260_characters(self):
        m = DeepProcess(PROGRAM, self.home, self.deep)
        folder = m.native(self.deep)
        self.assertGreater(len(folder), WINDOWS_LIMIT)
        with open(m.settings_path, "w") as f:
            json.dump({"sampleData": True, "outputFolder": folder}, f)

        first = self.start()
        try:
            settings = self.post(first, "/api/settings", {"load": True})["settings"]
            self.assertEqual((settings["outputFolder"], settings["sampleData"]), (folder, True))

            self.assertEqual(self.post(first, "/api/fetch", {"sources": ["Fieldy"], "from": "2025-03-04",
                                                             "to": "2025-03-10"}), {"ok": True})
            while (job := self.post(first, "/api/job", {}))["running"]:
                time.sleep(0.05)
            keys = [i["key"] for i in job["items"]]
            self.assertEqual(len(keys), 3)

            name = "2025-03-05 1115 Fieldy - Call with the accountant"
            for files in ([name + ".md"], [name + " (2).md"]):
                reply = self.post(first, "/api/export", {"keys": keys[:1], "formats": ["md"], "folder": folder,
                                                         "layout": "separate", "ledger": True})
                self.assertEqual(reply, {"files": files, "folder": folder})
            self.assertEqual(sorted(os.listdir(self.deep)),
                             sorted([".murmuro-ledger.json", "Murmuro", "settings.json",
                                     name + ".md", name + " (2).md"]))
            self.assertEqual(self.post(first, "/api/new", {"keys": keys, "folder": folder}),
                             {"ledger": True, "new": keys[1:], "partly": [], "updated": []})
            later = first.native(os.path.join(self.deep, "later"))
            self.assertEqual(self.post(first, "/api/open-folder", {"folder": later}),
                             {"error": "That folder doesn't exist yet. It's created when you save."})

            second = self.start()  # finds the first through the instance lock and its address file
            self.assertEqual(second.address, first.address)
            self.assertEqual(second.wait(), 0)
            second.stop()
        finally:
            first.stop()

        with self.start() as again:
            settings = self.post(again, "/api/settings", {"load": True})["settings"]
            self.assertEqual((settings["outputFolder"], settings["formats"], settings["layout"]),
                             (folder, ["md"], "separate"))

        if first.windows:
            deep_start = folder[:WINDOWS_LIMIT]
            plain, long_form = [], []
            for m in self.runs:
                for path in traced_paths(m.stderr()):
                    if path.startswith("\\\\?\\" + deep_start):
                        long_form.append(path)
                    elif path.startswith(deep_start):
                        plain.append(path)
            self.assertTrue(long_form, "Wine's trace shows the program's long paths")
            self.assertEqual(plain, [], "plain paths of 260 characters and more reach the system")


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
