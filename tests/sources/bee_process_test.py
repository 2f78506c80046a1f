"""The Bee calls of the real program, with a stand-in for Bee's helper first
on PATH: the sign-in and status calls over HTTP, a connection test that
starts the helper's proxy, and the proxy stopped when the program quits.

Usage: bee_process_test.py MURMURO_BINARY STANDIN_DIR
"""

import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from murmuro_process import MurmuroProcess, is_windows_build, native_path  # noqa: E402

BINARY = None
STANDIN_DIR = None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def alive(pid):
    """Whether the process runs (a zombie waiting for its parent does not)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def ends_soon(pid):
    """Whether the process is gone within five seconds. A process killed
    with its group dies when the system next runs it, which on a busy
    machine can be after its parent has returned; one left running is
    still there at the end."""
    for _ in range(50):
        if not alive(pid):
            return True
        time.sleep(0.1)
    return False


class BeeCalls(unittest.TestCase):
    def run_program(self, env, settings=None, shim=False):
        """The program with the stand-in on PATH; with `shim` (always on
        Windows) behind a script that runs it as a child, as package
        managers install the real helper, so that killing the script alone
        would leave the stand-in running."""
        home = tempfile.mkdtemp(prefix="murmuro-bee-")
        self.addCleanup(lambda: __import__("shutil").rmtree(home, ignore_errors=True))
        if settings is not None:
            with open(os.path.join(home, "settings.json"), "w") as f:
                json.dump(settings, f)
        log = self.log = os.path.join(home, "bee-runs.log")
        self.addCleanup(self.kill_leftovers, log)
        if is_windows_build(BINARY):
            # Installed as package managers do it on Windows: a ".cmd" shim
            # that runs the program, so every run goes through cmd.exe.
            shims = os.path.join(home, "shims")
            os.mkdir(shims)
            with open(os.path.join(shims, "bee.cmd"), "w", newline="\r\n") as f:
                f.write('@"%s" %%*\n' % native_path(BINARY, os.path.join(STANDIN_DIR, "bee.exe")))
            path = native_path(BINARY, shims) + ";C:\\windows\\system32;C:\\windows"
            full = {"PATH": path, "BEE_STANDIN_LOG": native_path(BINARY, log)}
        elif shim:
            shims = os.path.join(home, "shims")
            os.mkdir(shims)
            script = os.path.join(shims, "bee")
            with open(script, "w") as f:
                f.write('#!/bin/sh\n"%s" "$@"\n' % os.path.join(STANDIN_DIR, "bee"))
            os.chmod(script, 0o755)
            full = {"PATH": shims + os.pathsep + os.environ.get("PATH", ""), "BEE_STANDIN_LOG": log}
        else:
            full = {"PATH": STANDIN_DIR + os.pathsep + os.environ.get("PATH", ""), "BEE_STANDIN_LOG": log}
        full.update(env)
        return MurmuroProcess(BINARY, env=full, home=home)

    @staticmethod
    def kill_leftovers(log):
        """Ends stand-ins that outlived a failed run, so none is orphaned."""
        if is_windows_build(BINARY):
            # The log holds Windows process ids; find them under Wine's.
            standin = native_path(BINARY, os.path.join(STANDIN_DIR, "bee.exe"))
            for pid in os.listdir("/proc"):
                try:
                    with open("/proc/%s/cmdline" % pid, "rb") as f:
                        if standin.encode() in f.read():
                            os.kill(int(pid), signal.SIGKILL)
                except (OSError, ValueError):
                    pass
            return
        try:
            with open(log) as f:
                pids = [int(line.split()[1]) for line in f if line.startswith("pid ")]
        except OSError:
            return
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass

    def test_sign_in_and_status(self):
        with self.run_program({"BEE_STANDIN_OUTPUT": "Open this link: https://auth.example/d?c=9).\n"}) as m:
            self.assertEqual(m.post("/api/bee/login", {}), (200, {"link": "https://auth.example/d?c=9"}))
            self.assertEqual(m.post("/api/bee/status", {}),
                             (200, {"installed": True, "signedIn": False,
                                    "message": "Open this link: https://auth.example/d?c=9)."}))
        nowhere = "C:\\nonexistent" if is_windows_build(BINARY) else "/nonexistent"
        with self.run_program({"PATH": nowhere}) as m:
            status, reply = m.post("/api/bee/status", {})
            self.assertEqual(status, 200)
            self.assertEqual(reply["installed"], False)
            self.assertIn("isn't installed", reply["message"])

    def test_proxy_started_by_a_test_is_stopped_when_the_program_ends(self):
        # How the program is ended, and whether the helper runs behind a shim.
        cases = [("quit", True)]
        if not is_windows_build(BINARY):
            cases += [("quit", False), ("SIGTERM", True), ("SIGINT", True)]
        for how, shim in cases:
            with self.subTest(how=how, shim=shim):
                self.check_proxy_stopped(how, shim)

    def check_proxy_stopped(self, how, shim):
        port = free_port()
        settings = {"beeEnabled": True, "beeMode": "helper",
                    "beeHelperURL": "http://127.0.0.1:%d/" % port}
        m = self.run_program({}, settings, shim=shim).start()
        try:
            status, reply = m.post("/api/test", {"source": "Bee"})
            self.assertEqual(status, 200)
            self.assertEqual(reply, {"message": "Connected to Bee as Ada Lovelace.", "ok": True})
            self.assertTrue(answers(port))
            if how == "quit":
                self.assertEqual(m.post("/api/quit", {}), (200, {"ok": True}))
            else:
                m.proc.send_signal(getattr(signal, how))
            code = m.wait()
            for _ in range(50):
                if not answers(port):
                    break
                time.sleep(0.1)
            still = answers(port)
        finally:
            # A stand-in that outlived the program holds its output pipes
            # open, so it goes before the pipes are closed.
            self.kill_leftovers(self.log)
            m.stop()
        self.assertEqual(code, 0)
        self.assertFalse(still, "the proxy outlived the program")

    def test_export_stops_the_proxy_it_started(self):
        """`murmuro export` from cron: once it returns, the helper proxy it
        started is gone, and nothing holds its output open (communicate()
        would wait for that)."""
        shim = not is_windows_build(BINARY)
        # Nothing found, and a helper whose replies can't be read.
        for code_wanted, env in ((0, {}), (1, {"BEE_STANDIN_SERVE": "garbage"})):
            port = free_port()
            settings = {"beeEnabled": True, "beeMode": "helper", "beeConversations": True,
                        "beeHelperURL": "http://127.0.0.1:%d/" % port}
            m = self.run_program(env, settings, shim=shim)
            args = ["export", "-config", m.native(m.settings_path), "-days", "1", "-formats", "md",
                    "-folder", m.native(os.path.join(m.home, "out"))]
            run = subprocess.run(m.command(args), env=m.environment(), stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=60)
            try:
                with open(self.log) as f:
                    runs = f.read()
                self.assertIn("proxy", runs)
                self.assertEqual(run.returncode, code_wanted, run.stderr)
                self.assertFalse(answers(port), "the proxy outlived the export")
                if not is_windows_build(BINARY):
                    for line in runs.splitlines():
                        if line.startswith("pid "):
                            self.assertTrue(ends_soon(int(line.split()[1])),
                                            "a helper process outlived the export")
            finally:
                self.kill_leftovers(self.log)


if __name__ == "__main__":
    BINARY, STANDIN_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
