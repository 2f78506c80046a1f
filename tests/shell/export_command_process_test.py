"""The command-line export through the real binary: `murmuro export` with
sample data in each layout, its exit codes, the folder's record of what it
holds (-only-new, a changed item saved again, two exports into one folder at
once), YAML front matter read by a YAML parser, and JSON read back and
compared with the job reply of the running program.

A fake Bee helper over a real socket serves conversations whose titles the
tests choose; its daily summaries fail when asked to.

Usage: export_command_process_test.py PATH_TO_MURMURO
"""

import datetime
import json
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import unittest

import yaml  # Debian's python3-yaml

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from fake_bee import FakeBee  # noqa: E402
from murmuro_process import MurmuroProcess  # noqa: E402

BINARY = None
COUNT_LINE = re.compile(r"^(\d+) files? written\.$")


class CommandLineExport(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="murmuro-export-")
        self.folder = os.path.join(self.home, "out")
        self.settings = os.path.join(self.home, "settings.json")
        self.write_settings({"sampleData": True, "beeEnabled": True, "fieldyEnabled": True, "pocketEnabled": True})
        self.fakes = []

    def tearDown(self):
        for f in self.fakes:
            f.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def write_settings(self, values, path=None):
        with open(path or self.settings, "w") as f:
            json.dump(values, f)

    def bee(self, titles, prefix="c", settings=None, daily=False):
        fake = FakeBee(titles, prefix)
        self.fakes.append(fake)
        self.write_settings({"beeEnabled": True, "beeMode": "helper", "beeHelperURL": fake.url,
                             "beeConversations": True, "beeDaily": daily}, settings)
        return fake

    def start(self, *args, settings=None, env=None, cwd=None, file_limit=None):
        """The export with `args` after the settings flag; a later -config
        among them wins. A None in `env` removes that variable."""
        full = MurmuroProcess(BINARY, home=self.home).environment()
        full["TZ"] = "UTC"
        for name, value in (env or {}).items():
            if value is None:
                full.pop(name, None)
            else:
                full[name] = value
        return subprocess.Popen([BINARY, "export", "-config", settings or self.settings, *args],
                                env=full, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, cwd=cwd,
                                preexec_fn=file_limit and (lambda: resource.setrlimit(
                                    resource.RLIMIT_FSIZE, (file_limit, file_limit))))

    def export(self, *args, settings=None, file_limit=None):
        """(exit code, files listed, standard error); checks the count line."""
        proc = self.start(*args, settings=settings, file_limit=file_limit)
        out, err = proc.communicate(timeout=120)
        lines = out.splitlines()
        if proc.returncode == 2 or "-h" in args:
            return proc.returncode, lines, err
        self.assertTrue(lines and COUNT_LINE.match(lines[-1]), (out, err))
        self.assertEqual(int(COUNT_LINE.match(lines[-1]).group(1)), len(lines) - 1, out)
        for path in lines[:-1]:
            self.assertTrue(os.path.isfile(path), path)
        return proc.returncode, lines[:-1], err

    def ledger(self):
        with open(os.path.join(self.folder, ".murmuro-ledger.json"), encoding="utf-8") as f:
            return json.load(f)

    def test_each_layout_with_sample_data(self):
        cases = [
            ("combined", {"Conversation summaries 2025-03-03 to 2025-03-05.md"}),
            ("daily", {f"2025-03-0{d} Conversation summaries.md" for d in (3, 4, 5)}),
        ]
        for layout, names in cases:
            with self.subTest(layout=layout):
                folder = os.path.join(self.home, layout)
                code, files, err = self.export("-from", "2025-03-03", "-to", "2025-03-05", "-formats", "md",
                                               "-layout", layout, "-folder", folder)
                self.assertEqual(code, 0, err)
                self.assertEqual({os.path.basename(f) for f in files}, names)
                # Progress goes to standard error, the job's first line
                # always; which later lines a poll sees depends on how fast
                # the sources are.
                self.assertTrue(err.startswith("Starting\u2026\n"), err)
        code, files, err = self.export("-days", "2", "--layout=separate", "-formats", "md,txt",
                                       "-folder", os.path.join(self.home, "separate"))
        self.assertEqual(code, 0, err)
        md = [f for f in files if f.endswith(".md")]
        self.assertEqual(len(md) * 2, len(files))
        for f in md:
            self.assertRegex(os.path.basename(f), r"^\d{4}-\d\d-\d\d \d{4} ")
        with open(sorted(md)[0], encoding="utf-8") as f:
            self.assertTrue(f.read().startswith("# "), "no front matter unless asked for")

    def test_exit_codes(self):
        """(arguments, environment) -> exit code and a fragment of standard
        error, or of standard output for the answers asked for."""
        not_a_folder = os.path.join(self.home, "file")
        open(not_a_folder, "w").close()
        broken = os.path.join(self.home, "broken.json")
        with open(broken, "w") as f:
            f.write('{"sampleData": true, "fieldyKeyEnc": "kept",}')
        missing = os.path.join(self.home, "missing.json")
        cwd = os.path.join(self.home, "cwd")
        os.makedirs(cwd)
        no_home = {"HOME": None, "XDG_CONFIG_HOME": None, "XDG_DATA_HOME": None}
        out = os.path.join(self.home, "out")
        cases = [
            (["-bogus"], {}, 2, "flag provided but not defined: -bogus"),
            (["-layout", "weekly"], {}, 2, "-layout: expected combined, separate or daily, got weekly"),
            (["-formats", "md,odt"], {}, 2, "-formats: unknown file type \"odt\""),
            (["-days", "0"], {}, 2, "-days: expected a number of days from 1 up, got 0"),
            (["-days", "-1"], {}, 2, "-days: expected a number of days from 1 up, got -1"),
            (["-days", "1", "stray"], {}, 2, "unexpected argument \"stray\""),
            (["-formats", "md,", "pdf", "-days", "1"], {}, 2, "unexpected argument \"pdf\""),
            (["-days", "1", "--", "-only-new"], {}, 2, "unexpected argument \"-only-new\" after --"),
            (["-days", "3", "-since-last"], {}, 2, "use only one of"),
            (["-from", "2025-3-3", "-to", "2025-03-05"], {}, 2, "-from: expected YYYY-MM-DD, got 2025-3-3"),
            (["-from", "2025-03-01"], {}, 2, "-from and -to go together"),
            (["-sources", "Bee,Nope"], {}, 2, "-sources: unknown service \"Nope\""),
            (["-hide", "email,ssn"], {}, 2, "-hide: unknown kind of detail \"ssn\""),
            (["-days", "1", "-folder", not_a_folder], {}, 1, "Couldn't create the folder"),
            (["-h"], {}, 0, "Usage of murmuro export"),
            (["--help"], {}, 0, "-front-matter"),
            (["--version"], {}, 0, "Murmuro "),
            (["-days", "1", "-folder", out, "-config", missing], {}, 1,
             "The settings file \"%s\" doesn't exist." % missing),
            (["-days", "1", "-folder", out, "-config", broken], {}, 1,
             "The settings file \"%s\" couldn't be read" % broken),
            (["-days", "1", "-folder", out, "-formats", "md"], no_home, 0, "file written"),
        ]
        for args, env, code, text in cases:
            with self.subTest(args=args, env=env):
                proc = self.start(*args, env=env, cwd=cwd)
                stdout, stderr = proc.communicate(timeout=120)
                self.assertEqual(proc.returncode, code, stderr)
                self.assertIn(text, stdout + stderr if code == 0 else stderr)
                if code != 0:
                    self.assertNotIn("Usage", stdout)
                # No log lines ("2027/01/03 09:15:00 export: ...") among the sentences.
                self.assertNotRegex(stderr, r"(?m)^\d{4}/\d\d/\d\d \d\d:")
        # The broken file is kept aside, and nothing replaced it.
        with open(os.path.join(self.home, "broken unreadable.json")) as f:
            self.assertIn('"fieldyKeyEnc": "kept"', f.read())
        self.assertEqual(os.listdir(cwd), [], "without HOME nothing is made in the working folder")
        self.write_settings({"sampleData": True})
        got, files, err = self.export("-days", "1", "-folder", self.folder)
        self.assertEqual((got, files), (1, []))
        self.assertIn("No service to fetch from: name them with -sources", err)

    def test_a_save_that_fails_after_some_files_exits_1(self):
        self.bee(["Planning", "Budget"])
        # A file-size limit lets the small Markdown file through and stops
        # the Word file; the usage text gives 1 for "an error stopped it".
        code, files, err = self.export("-from", "2025-03-04", "-to", "2025-03-04", "-formats", "md,docx",
                                       "-folder", self.folder, file_limit=2000)
        self.assertEqual(code, 1, err)
        self.assertEqual([os.path.splitext(f)[1] for f in files], [".md"])
        usage = "\n".join(self.export("-h")[1])
        self.assertIn("1  an error stopped the export", usage)

    def test_without_any_home_it_says_so_and_makes_nothing(self):
        """A user the user database doesn't know, without HOME: no folder of
        its own, so nothing is made in the working folder and the message
        says why, instead of blaming a missing service."""
        if os.geteuid() != 0:
            self.skipTest("running as an unknown user needs root, as CI has")
        cwd = tempfile.mkdtemp(prefix="murmuro-homeless-")
        self.addCleanup(shutil.rmtree, cwd, True)
        os.chmod(cwd, 0o777)
        run = subprocess.run(["setpriv", "--reuid", "54321", "--regid", "54321", "--clear-groups",
                              os.path.abspath(BINARY), "export", "-days", "1"],
                             env={"PATH": "/usr/bin:/bin", "TZ": "UTC"}, cwd=cwd, capture_output=True,
                             text=True, timeout=60)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn("Murmuro found no home folder to keep its settings in (HOME is not set, and the "
                      "user database names none). Name the settings file with -config.", run.stderr)
        self.assertEqual(run.stdout, "0 files written.\n")
        self.assertEqual(os.listdir(cwd), [])

    def test_since_last_reads_the_record_in_its_own_zone_and_never_starts_after_today(self):
        self.bee(["Planning"])  # on 2025-03-04 at 09:00 UTC
        os.makedirs(self.folder)
        record = os.path.join(self.folder, ".murmuro-ledger.json")
        today = datetime.datetime.now(datetime.timezone.utc).date().isoformat()
        cases = [
            # 23:30 in New York on the 3rd is the 4th here (TZ=UTC).
            ("2025-03-03T23:30:00-05:00", "2025-03-04 to %s" % today, None),
            # A record from a clock set ahead: today, not a range that ends before it starts.
            ("2999-01-01T00:00:00Z", None, "Nothing found from %s to %s." % (today, today)),
        ]
        for last, named, said in cases:
            with self.subTest(last=last):
                with open(record, "w") as f:
                    json.dump({"version": 1, "lastCommandLineExport": last, "items": {}}, f)
                code, files, err = self.export("-since-last", "-formats", "md", "-folder", self.folder)
                self.assertEqual(code, 0, err)
                if named:
                    self.assertEqual([os.path.basename(f) for f in files],
                                     ["Conversation summaries %s.md" % named], err)
                    os.remove(files[0])
                if said:
                    self.assertIn(said, err)
        with open(record, "w") as f:
            f.write("{not json")
        code, files, err = self.export("-since-last", "-formats", "md", "-folder", self.folder)
        self.assertIn("The folder's export record couldn't be read (", err)
        self.assertNotIn("No earlier command-line export", err)

    def test_flags_override_saved_choices(self):
        self.bee(["Planning"])
        with open(self.settings) as f:
            saved = json.load(f)
        saved.update({"frontMatter": True, "rangeDays": 2})  # "Yesterday" in the page
        self.write_settings(saved)
        code, files, err = self.export("-from", "2025-03-04", "-to", "2025-03-04", "-formats", "md,MD",
                                       "-sources", "Bee,bee", "-front-matter=false", "-folder", self.folder)
        self.assertEqual((code, len(files)), (0, 1), err)
        with open(files[0], encoding="utf-8") as f:
            self.assertTrue(f.read().startswith("# "), "no front matter")

    def test_a_service_with_problems_still_saves_the_rest(self):
        self.bee(["Planning"], daily=True)
        code, files, err = self.export("-from", "2025-03-04", "-to", "2025-03-04", "-formats", "md",
                                       "-folder", self.folder)
        self.assertEqual(code, 3, err)
        self.assertEqual(len(files), 1)
        self.assertIn("Bee", err)

    def test_only_new_writes_nothing_twice_and_saves_a_changed_item_again(self):
        fake = self.bee(["Planning", "Budget"])
        args = ["-from", "2025-03-04", "-to", "2025-03-04", "-formats", "md", "-layout", "separate",
                "-folder", self.folder, "-only-new"]
        code, files, err = self.export(*args)
        self.assertEqual((code, len(files)), (0, 2), err)
        code, files, err = self.export(*args)
        self.assertEqual((code, files), (0, []), err)
        self.assertIn("Nothing new to export into this folder.", err)
        self.assertIn("2 items are already in this folder, unchanged, and left out.", err)

        old = set(os.listdir(self.folder)) - {".murmuro-ledger.json"}
        before = {}
        for name in old:
            with open(os.path.join(self.folder, name), "rb") as f:
                before[name] = f.read()
        fake.titles[1] = "Budget, revised"  # a changed item
        fake.titles.append("Hiring")  # and a new one
        code, files, err = self.export(*args)
        self.assertEqual(code, 0, err)
        names = sorted(os.path.basename(f) for f in files)
        self.assertEqual(len(names), 2, names)
        self.assertIn("Changed since the last export, saved again: Budget, revised", err)
        self.assertFalse(set(names) & old, "nothing overwritten")
        for name, data in before.items():
            with open(os.path.join(self.folder, name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        self.assertEqual(sorted(self.ledger()["items"]), ["bee-c:c0", "bee-c:c1", "bee-c:c2"])

    def test_an_unreadable_ledger_is_set_aside_not_lost(self):
        self.bee(["Planning"])
        os.makedirs(self.folder)
        with open(os.path.join(self.folder, ".murmuro-ledger.json"), "w") as f:
            f.write("{not json")
        code, files, err = self.export("-from", "2025-03-04", "-to", "2025-03-04", "-formats", "md",
                                       "-folder", self.folder, "-only-new")
        self.assertEqual((code, len(files)), (0, 1), err)
        self.assertIn("couldn't be read; it was renamed to .murmuro-ledger unreadable.json", err)
        with open(os.path.join(self.folder, ".murmuro-ledger unreadable.json")) as f:
            self.assertEqual(f.read(), "{not json")
        self.assertEqual(list(self.ledger()["items"]), ["bee-c:c0"])

    def test_two_exports_into_one_folder_at_once_keep_every_entry(self):
        keys = set()
        rounds = 6  # without the lock, entries go missing in most runs of this many
        for round_ in range(rounds):
            procs = []
            for who in ("a", "b"):
                settings = os.path.join(self.home, f"{who}.json")
                prefix = f"{who}{round_}-"
                self.bee([f"Talk {i}" for i in range(15)], prefix=prefix, settings=settings)
                keys |= {f"bee-c:{prefix}{i}" for i in range(15)}
                procs.append(self.start("-from", "2025-03-04", "-to", "2025-03-04", "-formats", "txt",
                                        "-layout", "separate", "-folder", self.folder, settings=settings))
            for p in procs:
                out, err = p.communicate(timeout=120)
                self.assertEqual(p.returncode, 0, err)
        self.assertEqual(set(self.ledger()["items"]), keys)
        self.assertEqual(len([n for n in os.listdir(self.folder) if n.endswith(".txt")]), 30 * rounds)
        self.assertFalse([n for n in os.listdir(self.folder) if "lock" in n or n.endswith(".tmp")])

    def test_front_matter_parses_with_a_yaml_parser(self):
        titles = ['Plan: "Q2" # draft', "---\nnot: a key", "Tab\tand \\ back\u2028slash", "[list], {map} & *ref"]
        self.bee(titles)
        code, files, err = self.export("-from", "2025-03-04", "-to", "2025-03-04", "-formats", "md",
                                       "-layout", "separate", "-folder", self.folder, "-front-matter")
        self.assertEqual(code, 0, err)
        seen = []
        for path in files:
            with open(path, encoding="utf-8") as f:
                text = f.read()
            self.assertTrue(text.startswith("---\n"), text)
            meta = yaml.safe_load(text.split("\n---\n", 1)[0][4:])
            seen.append(meta["title"])
            self.assertEqual(meta["date"], "2025-03-04")
            self.assertEqual(meta["source"], "Bee")
            self.assertEqual(meta["kind"], "Conversation")
            self.assertEqual(meta["duration"], 60)
            self.assertEqual(meta["tags"], ["conversation", "bee"])
            self.assertTrue(meta["start"].startswith("2025-03-04T09:0"))
        self.assertEqual(sorted(seen), sorted(titles))
        code, files, err = self.export("-from", "2025-03-04", "-to", "2025-03-04", "-formats", "md",
                                       "-layout", "combined", "-folder", self.folder, "-front-matter")
        with open(files[0], encoding="utf-8") as f:
            meta = yaml.safe_load(f.read().split("\n---\n", 1)[0][4:])
        self.assertEqual((meta["from"], meta["to"], meta["items"]), ("2025-03-04", "2025-03-04", 4))

    def test_readme_cron_line_as_written(self):
        readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
        with open(readme, encoding="utf-8") as f:
            line = next(l.strip() for l in f if l.strip().startswith("30 23 * * * "))
        command = line.split(" ", 5)[5]
        bin_dir = os.path.join(self.home, "bin")
        os.makedirs(bin_dir)
        os.symlink(os.path.abspath(BINARY), os.path.join(bin_dir, "murmuro"))
        config = os.path.join(self.home, ".config", "Murmuro")
        os.makedirs(config)
        shutil.copy(self.settings, os.path.join(config, "settings.json"))
        # What cron gives a job: a shell, HOME, a short search path.
        env = {"HOME": self.home, "PATH": bin_dir + ":/usr/bin:/bin", "TZ": "UTC", "SHELL": "/bin/sh"}
        for _ in range(2):
            subprocess.run(["/bin/sh", "-c", command], env=env, check=True, timeout=120)
        with open(os.path.join(self.home, "murmuro-export.log"), encoding="utf-8") as f:
            log = f.read()
        saved = os.path.join(self.home, "Documents", "Murmuro Exports")
        written = [l for l in log.splitlines() if l.startswith(saved)]
        self.assertEqual(len(written), 1, log)
        self.assertRegex(os.path.basename(written[0]), r"^\d{4}-\d\d-\d\d Conversation summaries\.md$")
        self.assertEqual(re.findall(r"^\d+ files? written\.$", log, re.M), ["1 file written.", "0 files written."])
        with open(written[0], encoding="utf-8") as f:
            self.assertTrue(f.read().startswith("---\n"))

    def test_json_holds_the_job_reply(self):
        m = MurmuroProcess(BINARY, home=self.home, env={"TZ": "UTC"},
                           args=["-no-window", "-port", "0", "-config", self.settings])
        with m:
            status, reply = m.post("/api/fetch", {"sources": ["Fieldy", "Pocket", "Bee"],
                                                  "from": "2025-03-03", "to": "2025-03-09"})
            self.assertEqual(status, 200, reply)
            while True:
                status, job = m.post("/api/job", {})
                if not job["running"]:
                    break
        code, files, err = self.export("-from", "2025-03-03", "-to", "2025-03-09", "-formats", "json",
                                       "-folder", self.folder)
        self.assertEqual(code, 0, err)
        with open(files[0], encoding="utf-8") as f:
            data = json.load(f)
        self.assertEqual((data["from"], data["to"]), ("2025-03-03", "2025-03-09"))
        self.assertRegex(data["exported"], r"^\d{4}-\d\d-\d\dT")
        self.assertEqual(data["items"], job["items"])


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
