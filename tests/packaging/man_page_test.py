"""The man page says what the program does: its flags are those that
`murmuro -h` and `murmuro export -h` print, in the same order and with the
same value names, and its cron example is the README's line.

Usage: man_page_test.py PATH_TO_MURMURO MAN_PAGE_SOURCE README
"""

import re
import subprocess
import sys
import unittest

BINARY = MAN = README = None


def usage_flags(*args):
    """["-days N", "-since-last", ...] as the program's help lists them."""
    shown = subprocess.run([BINARY, *args, "-h"], capture_output=True, text=True, timeout=30)
    assert shown.returncode == 0, shown.stderr
    return [m.group(1) for m in re.finditer(r"(?m)^  (-\S+(?: \S+)?)$", shown.stdout)]


def man_flags(section):
    """The .TP entries of one section of the man page, as plain text."""
    with open(MAN, encoding="utf-8") as f:
        text = f.read()
    body = re.search(r"(?ms)^\.SH %s\n(.*?)(?=^\.SH )" % re.escape(section), text).group(1)
    flags = []
    for line in re.findall(r"(?m)^\.TP\n(\.BI? .*)$", body):
        words = re.findall(r'"([^"]*)"|(\S+)', line.split(" ", 1)[1])
        flags.append(" ".join((a or b).strip() for a, b in words).replace("\\-", "-"))
    return flags


class ManPage(unittest.TestCase):
    def test_export_flags_are_those_of_export_help(self):
        self.assertEqual(man_flags("EXPORT OPTIONS"), usage_flags("export"))

    def test_window_flags_are_those_of_help(self):
        self.assertEqual(man_flags("OPTIONS"), usage_flags() + ["-version", "-h"])

    def test_exit_status_names_the_codes_of_export_help(self):
        shown = subprocess.run([BINARY, "export", "-h"], capture_output=True, text=True, timeout=30).stdout
        codes = re.findall(r"(?m)^  (\d)  ", shown)
        with open(MAN, encoding="utf-8") as f:
            text = f.read()
        status = re.search(r"(?ms)^\.SH EXIT STATUS\n(.*?)(?=^\.PP)", text).group(1)
        self.assertEqual(re.findall(r"(?m)^\.B (\d)$", status), codes)
        self.assertEqual(codes, ["0", "1", "2", "3"])

    def test_sections_and_the_readme_cron_line(self):
        with open(MAN, encoding="utf-8") as f:
            text = f.read()
        for section in ("EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES"):
            self.assertIn("\n.SH " + section + "\n", text)
        with open(README, encoding="utf-8") as f:
            cron = next(l.strip() for l in f if l.strip().startswith("30 23 * * * "))
        self.assertIn("\n" + cron + "\n", text)


if __name__ == "__main__":
    BINARY, MAN, README = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main(verbosity=2)
