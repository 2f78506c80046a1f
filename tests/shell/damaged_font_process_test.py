"""A damaged font file through the real binary: the system's font lookup
is pointed (FONTCONFIG_FILE) at a fonts folder whose Noto Sans is a copy
damaged on purpose, first in the sans-serif chain and with the healthy copy
left out; Wine lists the fonts fontconfig lists, and the Windows build
tries Noto Sans before the other installed families. The Cyrillic summary
of a conversation must come out drawn with another face, read back whole
by pdftotext, and both the page's save result and the command line must
name the damaged font: its file on Linux, its family on Windows.

Usage: damaged_font_process_test.py PATH_TO_MURMURO
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from fake_bee import FakeBee  # noqa: E402
from murmuro_process import MurmuroProcess  # noqa: E402

BINARY = None
TEXT = "Встреча перенесена на четверг"
NOTICE = "The font {} is damaged, so another font was used."


def installed(family):
    """The file of the installed regular face of `family`."""
    return subprocess.run(["fc-match", "-f", "%{file}", family + ":style=Regular"],
                          check=True, capture_output=True, text=True).stdout


def flip_table(data, tag):
    """`data`, an OpenType font, with every byte of table `tag` inverted."""
    out = bytearray(data)
    for i in range(struct.unpack(">H", data[4:6])[0]):
        name, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        if name == tag:
            out[offset:offset + length] = bytes(b ^ 0xFF for b in data[offset:offset + length])
            return bytes(out)
    raise ValueError(f"no {tag!r} table")


# How the copy is damaged, as flipped bytes on a disk would leave it; in
# each, fontconfig still lists the face with every character. A flipped
# metrics header leaves the face drawn but its cut subset unreadable. A
# flipped character map is damage HarfBuzz finds, a case for the Linux
# build only: Wine's GDI reads the map as FreeType does, and draws with it.
DAMAGE = [
    ("outlines", lambda data: flip_table(data, b"glyf")),
    ("glyph index", lambda data: flip_table(data, b"loca")),
    ("metrics header", lambda data: flip_table(data, b"hhea")),
]
LINUX_DAMAGE = [("character map", lambda data: flip_table(data, b"cmap"))]


class DamagedFont(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="murmuro-font-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.good = installed("Noto Sans")
        self.assertTrue(self.good.endswith("NotoSans-Regular.ttf"), self.good)
        self.bee = FakeBee(["Planning"], summary=lambda title: TEXT)
        self.addCleanup(self.bee.close)
        self.settings = os.path.join(self.home, "settings.json")
        with open(self.settings, "w") as f:
            json.dump({"beeEnabled": True, "beeMode": "helper", "beeHelperURL": self.bee.url,
                       "beeConversations": True, "beeDaily": False}, f)

    def fonts(self, damage):
        """The environment that gives the program fonts whose Noto Sans is
        damaged by `damage`, and the name the notice gives it."""
        folder = os.path.join(self.home, "fonts")
        os.makedirs(folder, exist_ok=True)
        damaged = os.path.join(folder, os.path.basename(self.good))
        with open(self.good, "rb") as f, open(damaged, "wb") as out:
            out.write(damage(f.read()))
        config = os.path.join(self.home, "fonts.conf")
        with open(config, "w") as f:
            f.write(f"""<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <cachedir>{self.home}/fontconfig-cache</cachedir>
  <dir>{folder}</dir>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont><glob>{self.good}</glob></rejectfont></selectfont>
  <alias binding="strong"><family>sans-serif</family><prefer><family>Noto Sans</family></prefer></alias>
</fontconfig>
""")
        windows = BINARY.lower().endswith(".exe")
        return {"FONTCONFIG_FILE": config, "TZ": "UTC"}, "Noto Sans" if windows else damaged

    def check_pdf(self, path):
        fonts = subprocess.run(["pdffonts", path], check=True, capture_output=True, text=True).stdout
        embedded = [line.split()[0] for line in fonts.splitlines()[2:] if "Identity-H" in line]
        self.assertEqual(len(embedded), 1, fonts)  # another face drew the text
        self.assertNotRegex(embedded[0], r"\+NotoSans(-Regular)?$")
        text = subprocess.run(["pdftotext", "-enc", "UTF-8", path, "-"], check=True,
                              capture_output=True, text=True).stdout
        self.assertIn(TEXT, text)

    def test_the_command_line_names_the_damaged_file_and_draws_with_another(self):
        for what, damage in DAMAGE + ([] if BINARY.lower().endswith(".exe") else LINUX_DAMAGE):
            with self.subTest(what):
                env, damaged = self.fonts(damage)
                out = os.path.join(self.home, "out-" + what.replace(" ", "-"))
                m = MurmuroProcess(BINARY, home=self.home, env=env)
                proc = subprocess.run(m.command(["export", "-config", m.native(self.settings),
                                                 "-from", "2025-03-04", "-to", "2025-03-04",
                                                 "-formats", "pdf", "-folder", m.native(out)]),
                                      env=m.environment(), stdin=subprocess.DEVNULL,
                                      capture_output=True, text=True, timeout=120)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.check_pdf(m.host(proc.stdout.splitlines()[0]))
                self.assertIn(NOTICE.format(damaged), proc.stderr.splitlines())

    def test_the_save_result_names_the_damaged_file(self):
        # Enough conversations for one file laid out on the pool, whose
        # workers shape with font sources of their own.
        self.bee.titles = ["Planning %d" % i for i in range(80)]
        env, damaged = self.fonts(DAMAGE[0][1])
        m = MurmuroProcess(BINARY, home=self.home, env=env)
        self.assertEqual(m.settings_path, self.settings)
        with m:
            job = m.fetched(["Bee"], "2025-03-04")
            keys = [i["key"] for i in job["items"]]
            self.assertEqual(len(keys), 80, job)
            _, reply = m.post("/api/export", {"keys": keys, "formats": ["pdf"],
                                              "folder": m.native(os.path.join(self.home, "saved")),
                                              "layout": "combined", "from": "2025-03-04",
                                              "to": "2025-03-04"})
            self.assertNotIn("error", reply)
            self.check_pdf(os.path.join(self.home, "saved", reply["files"][0]))
            self.assertEqual(reply.get("notice"), NOTICE.format(damaged))


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main()
