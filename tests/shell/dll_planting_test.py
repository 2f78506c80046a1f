"""Windows: DLLs planted beside the program are never loaded. The program
is copied into a folder (a Downloads folder, say) beside copies of a DLL
that marks when it is loaded, named as the system DLLs the program uses;
Wine is told to prefer such native copies. The program then starts, serves
requests and tries a service over WinHTTP, and no copy may have been loaded.

Usage: dll_planting_test.py PATH_TO_MURMURO_EXE PATH_TO_PLANTED_DLL
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from murmuro_process import MurmuroProcess, native_path  # noqa: E402

PROGRAM = None
PLANTED = None
# DLLs the program uses besides those it imports: kernel32, the C runtime,
# Winsock, GDI and Normaliz, known DLLs that Windows always loads from the
# system folder. Not crypt32:
# the program binds it from the system folder, but Wine's own WinHTTP loads
# its proxy helper, whose imports Wine's loader looks up beside the program
# whatever the program asked for (Windows follows SetDefaultDllDirectories
# there), so a planted crypt32.dll is loaded under Wine alone. Not user32
# either, for the same reason (Wine's own DLLs load it by name; on Windows
# it is a known DLL).
NAMES = ["winhttp", "mswsock", "bcrypt", "ole32", "shell32"]


class PlantedDlls(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="murmuro-downloads-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.program = os.path.join(self.folder, "murmuro.exe")
        shutil.copy(PROGRAM, self.program)
        for name in NAMES:
            shutil.copy(PLANTED, os.path.join(self.folder, name + ".dll"))
        overrides = os.environ.get("WINEDLLOVERRIDES", "mscoree,mshtml=")
        self.env = {"WINEDLLOVERRIDES": overrides + ";" + ",".join(NAMES) + "=n,b"}

    def loaded(self):
        return sorted(f for f in os.listdir(self.folder) if f.endswith(".loaded"))

    def test_the_marker_works(self):
        wine_run, prefix, _ = os.environ["MURMURO_WINE"].split("|")
        dll = os.path.join(self.folder, "winhttp.dll")
        subprocess.run([wine_run, prefix, "rundll32.exe", native_path(self.program, dll) + ",Touch"],
                       env=dict(os.environ, **self.env), capture_output=True, timeout=60)
        self.assertEqual(self.loaded(), ["winhttp.dll.loaded"])

    def test_program_loads_no_planted_dll(self):
        with socket.socket() as s:  # a port where nothing listens
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        env = dict(self.env, PATH="C:\\windows\\system32;C:\\windows")
        with MurmuroProcess(self.program, env=env) as m:
            self.assertEqual(m.post("/api/ping", {}), (200, {"ok": True}))
            status, reply = m.post("/api/settings", {"beeEnabled": True, "beeConversations": True, "beeMode": "helper",
                                                     "beeHelperURL": "http://127.0.0.1:%d/" % port})
            self.assertEqual(status, 200, reply)
            # The test probes Bee's helper address over WinHTTP; nothing
            # answers and no helper is installed.
            status, reply = m.post("/api/test", {"source": "Bee"})
            self.assertEqual(status, 200, reply)
            self.assertFalse(reply["ok"], reply)
            self.assertIn("isn't installed", reply["message"])
        self.assertEqual(self.loaded(), [])


if __name__ == "__main__":
    PROGRAM, PLANTED = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
