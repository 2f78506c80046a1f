"""The Debian package as a user's machine meets it: made by CPack from the
build's install rules, inspected with dpkg-deb and lintian, its menu entry and
AppStream metadata checked by their validators, unpacked into a scratch root
and its program run from there.

    /usr/bin/python3 deb_package_test.py BUILD_DIR VERSION
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD = VERSION = None
APP_ID = "example.murmuro.Murmuro"


def run(*args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=240, **kw)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="murmuro-deb-")
        made = run("cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                   "-B", cls.tmp.name)
        if made.returncode != 0:
            raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        cls.deb = os.path.join(cls.tmp.name, f"murmuro_{VERSION}_amd64.deb")
        cls.root = os.path.join(cls.tmp.name, "root")
        unpacked = run("dpkg-deb", "-x", cls.deb, cls.root)
        if unpacked.returncode != 0:
            raise AssertionError("dpkg-deb -x failed: " + unpacked.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def field(self, name):
        shown = run("dpkg-deb", "-f", self.deb, name)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        return shown.stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "murmuro")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), "amd64")
        self.assertEqual(self.field("Section"), "utils")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^@<>]+@[^@<>]+>$")
        recommends = self.field("Recommends")
        self.assertRegex(recommends, r"(^|, )chromium( |,|$)")
        self.assertIn("zenity", recommends)
        self.assertIn("x11-utils", recommends)
        description = self.field("Description").splitlines()
        self.assertGreater(len(description), 2, "a summary and a long description")

    def test_depends_come_from_the_libraries_and_are_met_on_debian(self):
        depends = self.field("Depends")
        for lib in ("libc6", "libcurl4", "libssl3", "zlib1g"):
            self.assertRegex(depends, rf"(^|, ){lib} \(>= ", lib)
        # Every dependency is a package of this Debian release at a version
        # that satisfies it, so `apt install ./murmuro_*.deb` can resolve it.
        for clause in depends.split(", "):
            m = re.fullmatch(r"(\S+)(?: \(>= (\S+)\))?", clause)
            self.assertIsNotNone(m, clause)
            have = run("dpkg-query", "-W", "-f", "${Version}", m.group(1))
            self.assertEqual(have.returncode, 0, clause)
            if m.group(2):
                ok = run("dpkg", "--compare-versions", have.stdout, "ge", m.group(2))
                self.assertEqual(ok.returncode, 0, f"{clause}: have {have.stdout}")

    def test_contents(self):
        listed = run("dpkg-deb", "-c", self.deb)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        entries = {}
        for line in listed.stdout.splitlines():
            mode, owner, *_, path = line.split()
            entries[path.lstrip(".")] = (mode, owner)
        expected = {
            "/usr/bin/murmuro": "-rwxr-xr-x",
            f"/usr/share/applications/{APP_ID}.desktop": "-rw-r--r--",
            f"/usr/share/metainfo/{APP_ID}.metainfo.xml": "-rw-r--r--",
            "/usr/share/icons/hicolor/scalable/apps/murmuro.svg": "-rw-r--r--",
            "/usr/share/icons/hicolor/256x256/apps/murmuro.png": "-rw-r--r--",
            "/usr/share/doc/murmuro/copyright": "-rw-r--r--",
            "/usr/share/doc/murmuro/changelog.gz": "-rw-r--r--",
            "/usr/share/man/man1/murmuro.1.gz": "-rw-r--r--",
        }
        for path, mode in expected.items():
            with self.subTest(path=path):
                self.assertEqual(entries.get(path), (mode, "root/root"))
        self.assertEqual([p for p in entries if not p.startswith("/usr/")], [])

    def test_installs_and_removes_with_dpkg(self):
        # dpkg itself, into a scratch root with a database of its own; the
        # dependencies are those the test above finds on this system.
        root = os.path.join(self.tmp.name, "installed")
        os.makedirs(os.path.join(root, "var/lib/dpkg/info"))
        os.makedirs(os.path.join(root, "var/lib/dpkg/updates"))
        for name in ("status", "available"):
            open(os.path.join(root, "var/lib/dpkg", name), "w").close()
        dpkg = ["dpkg", f"--root={root}", "--log=/dev/null", "--force-not-root"]
        installed = run(*dpkg, "--force-depends", "-i", self.deb)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        status = run(*dpkg, "-s", "murmuro")
        self.assertIn("Status: install ok installed", status.stdout)
        self.assertIn(f"Version: {VERSION}", status.stdout)
        self.assertTrue(os.access(os.path.join(root, "usr/bin/murmuro"), os.X_OK))
        removed = run(*dpkg, "--purge", "murmuro")
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        left = [os.path.join(d, f) for d, _, files in os.walk(os.path.join(root, "usr")) for f in files]
        self.assertEqual(left, [])

    def test_lintian_finds_no_errors(self):
        checked = run("lintian", "--fail-on", "error", self.deb)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertNotRegex(checked.stdout, r"(?m)^E: ")

    def test_menu_entry(self):
        path = os.path.join(self.root, f"usr/share/applications/{APP_ID}.desktop")
        checked = run("desktop-file-validate", path)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertNotIn("error:", checked.stdout)
        with open(path, encoding="utf-8") as f:
            entry = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        self.assertEqual(entry["Exec"], "murmuro")
        self.assertEqual(entry["Terminal"], "false")
        # One main category, so that the entry shows once in every menu, and the
        # window class the program gives its browser window.
        self.assertEqual(entry["Categories"], "Office;")
        self.assertEqual(entry["StartupWMClass"], "murmuro")
        self.assertEqual(entry["Icon"], "murmuro")

    def test_appstream_metadata(self):
        path = os.path.join(self.root, f"usr/share/metainfo/{APP_ID}.metainfo.xml")
        checked = run("appstreamcli", "validate", "--no-net", path)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(f'<release version="{VERSION}"', text)
        self.assertIn("<project_license>MIT</project_license>", text)
        self.assertIn("<screenshot ", text)
        self.assertIn("<description>", text)

    def test_icon_is_256_pixels(self):
        with open(os.path.join(self.root, "usr/share/icons/hicolor/256x256/apps/murmuro.png"), "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", head[16:24]), (256, 256))

    def test_unpacked_program_runs(self):
        shown = run(os.path.join(self.root, "usr/bin/murmuro"), "-h",
                    env={"HOME": "/nonexistent", "PATH": os.environ.get("PATH", "")})
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertTrue(shown.stdout.startswith(f"Murmuro {VERSION}\nUsage of murmuro:"), shown.stdout)


if __name__ == "__main__":
    BUILD, VERSION = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
