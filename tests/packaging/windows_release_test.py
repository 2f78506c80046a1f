"""The Windows executable as a product: its resources (icon, manifest,
version record) read from the PE file itself, the release zip made by CPack,
and the zipped executable started under Wine.

    /usr/bin/python3 windows_release_test.py BUILD_DIR MURMURO_EXE VERSION
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zipfile

BUILD = EXE = VERSION = None
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def resources(image):
    """{type id: [data of each resource of that type]} from a PE32+ image."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    assert image[pe:pe + 4] == b"PE\0\0"
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    assert struct.unpack_from("<H", image, optional)[0] == 0x20B, "PE32+"
    rsrc_rva = struct.unpack_from("<I", image, optional + 112 + 2 * 8)[0]
    table = [struct.unpack_from("<8xIIII", image, optional + optional_size + 40 * i) for i in range(sections)]

    def at(rva):
        for size, address, raw_size, raw in table:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError(hex(rva))

    base = at(rsrc_rva)

    def entries(offset):
        named, ids = struct.unpack_from("<12xHH", image, base + offset)
        for i in range(named + ids):
            yield struct.unpack_from("<II", image, base + offset + 16 + 8 * i)

    def leaves(offset):
        for _, child in entries(offset):
            if child & 0x80000000:
                yield from leaves(child & 0x7FFFFFFF)
            else:
                rva, size = struct.unpack_from("<II", image, base + child)
                yield image[at(rva):at(rva) + size]

    found = {}
    for kind, child in entries(0):
        found[kind] = list(leaves(child & 0x7FFFFFFF))
    return found


def version_strings(block):
    """The StringFileInfo pairs and the fixed file version of a version record."""
    pairs, fixed = {}, None

    def node(offset):
        nonlocal fixed
        length, value_length, kind = struct.unpack_from("<HHH", block, offset)
        end = block.index(b"\0\0", offset + 6)
        while (end - offset - 6) % 2:
            end = block.index(b"\0\0", end + 1)
        key = block[offset + 6:end].decode("utf-16-le")
        value = (end + 2 + 3) & ~3
        if key == "VS_VERSION_INFO":
            ms, ls = struct.unpack_from("<8xII", block, value)
            fixed = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        elif kind == 1 and value_length:
            pairs[key] = block[value:value + 2 * value_length].decode("utf-16-le").rstrip("\0")
        child = (value + (value_length * (2 if kind == 1 else 1)) + 3) & ~3
        while child < offset + length:
            child = (child + node(child) + 3) & ~3
        return length

    node(0)
    return pairs, fixed


class Resources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(EXE, "rb") as f:
            cls.found = resources(f.read())

    def test_version_record(self):
        pairs, fixed = version_strings(self.found[RT_VERSION][0])
        numbers = tuple(int(n) for n in VERSION.split(".")) + (0,)
        self.assertEqual(fixed, numbers)
        self.assertEqual(pairs["ProductName"], "Murmuro")
        self.assertEqual(pairs["ProductVersion"], VERSION)
        self.assertEqual(pairs["FileVersion"], VERSION)
        self.assertEqual(pairs["OriginalFilename"], "murmuro.exe")
        self.assertEqual(pairs["CompanyName"], "murmuro.example")  # the build's default publisher
        self.assertTrue(pairs["FileDescription"])
        self.assertTrue(pairs["LegalCopyright"].startswith("Copyright"))

    def test_icon_holds_small_and_large_sizes(self):
        group = self.found[RT_GROUP_ICON][0]
        count = struct.unpack_from("<4xH", group)[0]
        sizes = {group[6 + 14 * i] or 256 for i in range(count)}
        self.assertLessEqual({16, 32, 48, 256}, sizes)
        self.assertEqual(len(self.found[RT_ICON]), count)

    def test_manifest(self):
        manifest = ET.fromstring(self.found[RT_MANIFEST][0])
        text = {el.tag.split("}")[1]: (el.text or "").strip() for el in manifest.iter()}
        self.assertEqual(text["dpiAwareness"], "PerMonitorV2")
        self.assertEqual(text["longPathAware"], "true")
        self.assertEqual(text["activeCodePage"], "UTF-8")
        identities = [el.attrib for el in manifest.iter() if el.tag.endswith("assemblyIdentity")]
        self.assertIn(("Microsoft.Windows.Common-Controls", "6.0.0.0"),
                      [(i.get("name"), i.get("version")) for i in identities])
        self.assertEqual(identities[0]["version"], VERSION + ".0")
        supported = [el.get("Id") for el in manifest.iter() if el.tag.endswith("supportedOS")]
        self.assertIn("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", supported)  # Windows 10 and 11


class ReleaseZip(unittest.TestCase):
    def test_zip_holds_the_release_folder_and_its_program_runs(self):
        with tempfile.TemporaryDirectory(prefix="murmuro-zip-") as tmp:
            made = subprocess.run(["cpack", "-G", "ZIP", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                                   "-B", tmp], capture_output=True, text=True, timeout=240)
            self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
            folder = f"Murmuro-{VERSION}-windows-x64"
            with zipfile.ZipFile(os.path.join(tmp, folder + ".zip")) as z:
                names = sorted(n for n in z.namelist() if not n.endswith("/"))
                self.assertEqual(names, [f"{folder}/{n}" for n in ("LICENSE.txt", "README.txt", "murmuro.exe")])
                readme = z.read(f"{folder}/README.txt").decode("utf-8")
                z.extractall(tmp)
            self.assertIn("\r\n", readme)
            self.assertNotIn("@", readme.replace("@murmuro", ""), "every placeholder filled in")
            for words in (f"Murmuro {VERSION}", "%APPDATA%\\Murmuro", "not signed", "Removing it", "LICENSE.txt",
                          "murmuro.exe export", "start /wait", "Exit codes:", "%LOCALAPPDATA%\\Murmuro\\window",
                          "address.txt", "instance.lock", ".murmuro-ledger.json"):
                self.assertIn(words, readme)
            started = subprocess.run(
                [os.path.join(os.path.dirname(__file__), "..", "..", "cmake", "wine-run"),
                 os.path.join(BUILD, "wineprefix"), os.path.join(tmp, folder, "murmuro.exe"), "-h"],
                capture_output=True, text=True, timeout=120)
            self.assertEqual(started.returncode, 0, started.stderr)
            self.assertIn(f"Murmuro {VERSION}\nUsage of murmuro:", started.stdout)


if __name__ == "__main__":
    BUILD, EXE, VERSION = sys.argv.pop(1), sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
