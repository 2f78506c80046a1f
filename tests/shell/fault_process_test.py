"""Faults and abuse against the real program over loopback:

- the settings file survives SIGKILL in the middle of saves: it is always a
  whole record that was sent, valid JSON, with no key in clear;
- an export whose disk fills (a file-size limit on the process, and a small
  tmpfs when mounting is permitted) reports the sentence and leaves no
  partial file;
- a closed log pipe fails the write, not the program;
- a settings file that cannot be written after an export is logged;
- a burst of hostile requests from several threads leaves the program
  answering and its memory bounded.

Usage: fault_process_test.py PATH_TO_MURMURO
"""

import json
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from murmuro_process import ADDRESS_LINE, MurmuroProcess  # noqa: E402

PROGRAM = None
SECRET_MARK = "fy_fault_secret_"


def vm_rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def address_sanitized(pid):
    with open("/proc/%d/maps" % pid) as f:
        return "libasan" in f.read()


class SettingsSurviveKills(unittest.TestCase):
    """Saves are hammered from a thread and the program is killed at a
    random moment; the next run must find a record that was really sent."""

    CYCLES = 1000
    MIN_CYCLES = 50
    TIME_BUDGET = 60.0
    # A busy machine, under Wine above all, starts the program slowly: the
    # budget stretches until the fewest kills worth having are done.
    HARD_LIMIT = 180.0

    def test_settings_file_is_never_torn(self):
        rng = random.Random(20261219)  # fixed seed: the same kill pattern every run
        home = tempfile.mkdtemp(prefix="murmuro-fault-")
        self.addCleanup(shutil.rmtree, home, True)
        generation = 0  # the number in every record sent so far is <= this
        acked = -1      # the highest generation the program confirmed saved
        cycles = 0
        start = time.monotonic()

        def more():
            spent = time.monotonic() - start
            if cycles < self.MIN_CYCLES:
                return spent < self.HARD_LIMIT
            return cycles < self.CYCLES and spent < self.TIME_BUDGET

        while more():
            m = MurmuroProcess(PROGRAM, home=home).start()
            try:
                # The run reads what the last one left behind.
                status, reply = m.post("/api/settings", {"load": True})
                self.assertEqual(status, 200, "cycle %d: %r" % (cycles, reply))
                if acked >= 0:
                    self.assertEqual(reply["settings"]["outputFolder"], "gen-%d" % acked,
                                     "cycle %d: the restarted program reads the file" % cycles)
                self.assertEqual([f for f in os.listdir(home) if f.endswith(".tmp")], [],
                                 "cycle %d: what an interrupted save left is cleared" % cycles)

                stop = threading.Event()
                done = []  # generations confirmed by a reply, in order

                def hammer(first):
                    nonlocal generation
                    n = first
                    while not stop.is_set():
                        n += 1
                        body = {"sampleData": n % 2 == 0, "outputFolder": "gen-%d" % n,
                                "rangeDays": 1 + n % 30, "newFieldyKey": "%s%d_abcd" % (SECRET_MARK, n)}
                        generation = n
                        try:
                            status, reply = m.post("/api/settings", body)
                        except OSError:
                            return  # killed mid-request
                        if status == 200 and "settings" in reply:
                            done.append(n)

                saver = threading.Thread(target=hammer, args=(generation,))
                saver.start()
                time.sleep(rng.uniform(0.0, 0.03))
                m.kill()
                stop.set()
                # Under Wine a connection the dead program had not yet taken
                # may wait for the client's 30-second limit before it fails.
                saver.join(40 if m.windows else 10)
                self.assertFalse(saver.is_alive(), "cycle %d: the saver hung" % cycles)
                if done:
                    acked = max(acked, done[-1])
            finally:
                m.kill()
                m.stop()
            if os.path.exists(m.settings_path):
                # The file is now what the next run starts from.
                acked = self.check_file(m.settings_path, acked, generation, cycles)
            else:
                self.assertLess(acked, 0, "cycle %d: a confirmed save is gone" % cycles)
            cycles += 1
        self.assertGreaterEqual(cycles, self.MIN_CYCLES, "too few kills in the time allowed")
        print("settings: %d kills, %d saves sent" % (cycles, generation))

    def check_file(self, path, acked, newest, cycle):
        """The generation recorded in the settings file, after checking that
        it is whole, no older than the last confirmed save and no newer than
        the last one sent."""
        with open(path, "rb") as f:
            raw = f.read()
        where = "cycle %d: %r" % (cycle, raw[:200])
        self.assertNotIn(SECRET_MARK.encode(), raw, where + " holds a key in clear")
        record = json.loads(raw)  # raises on a torn file
        self.assertIsInstance(record, dict, where)
        folder = record.get("outputFolder", "")
        self.assertTrue(folder.startswith("gen-"), where)
        n = int(folder[4:])
        self.assertTrue(acked <= n <= newest, "%s: generation %d outside [%d, %d]" % (where, n, acked, newest))
        self.assertEqual(record.get("rangeDays"), 1 + n % 30, where + " mixes two records")
        self.assertEqual(record.get("sampleData"), n % 2 == 0, where + " mixes two records")
        self.assertTrue(record.get("fieldyKeyEnc"), where + " lost the key")
        return n


def fetch_week(test, m):
    """The keys of a week of sample items fetched through the API."""
    status, reply = m.post("/api/fetch", {"sources": ["Bee", "Fieldy", "Pocket"],
                                          "from": "2025-03-04", "to": "2025-03-10"})
    test.assertEqual((status, reply), (200, {"ok": True}))
    deadline = time.monotonic() + 30
    while True:
        status, job = m.post("/api/job", {})
        test.assertEqual(status, 200)
        if not job["running"]:
            break
        test.assertLess(time.monotonic(), deadline, "the fetch did not end")
        time.sleep(0.05)
    keys = [i["key"] for i in job["items"]]
    test.assertTrue(keys)
    return keys


# Python ignores SIGXFSZ for itself; the program gets the default
# disposition, as a shell would start it, and must cope on its own.
WRAPPER = """
import os, resource, signal, sys
signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
limit = int(sys.argv[1])
resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
os.execv(sys.argv[2], sys.argv[2:])
"""


class UnsavedChoicesAreLogged(unittest.TestCase):
    """The export call remembers its choices in the settings file; when that
    save fails the export's reply stands and the log says why."""

    def test_failed_save_is_logged(self):
        m = MurmuroProcess(PROGRAM)
        os.mkdir(m.settings_path)  # a folder where the file belongs: every save fails, even as root
        with m:
            status, reply = m.post("/api/export", {"keys": [], "formats": ["md"],
                                                   "folder": os.path.join(m.home, "out"), "layout": "combined",
                                                   "from": "2025-03-04", "to": "2025-03-10"})
            self.assertEqual((status, reply.get("error")), (200, "Tick at least one conversation to save."))
            with open(m.log_path, encoding="utf-8") as f:
                log = f.read()
        self.assertIn("export: remembering the choices: ", log)


class ExportOnAFullDisk(unittest.TestCase):
    """A file the disk cannot hold is reported and removed; the files
    written before it stay complete and are listed."""

    FORMATS = ["md", "txt", "rtf", "docx", "pdf"]

    def export(self, m, keys, folder):
        status, reply = m.post("/api/export", {"keys": keys, "formats": self.FORMATS, "folder": m.native(folder),
                                               "layout": "separate", "from": "2025-03-04", "to": "2025-03-10"})
        self.assertEqual(status, 200, reply)
        return reply

    def reference_sizes(self):
        """Every file of the export on a roomy disk, name to size."""
        m = MurmuroProcess(PROGRAM, env={"TZ": "UTC"})
        with open(m.settings_path, "w") as f:
            json.dump({"sampleData": True}, f)
        with m:
            folder = os.path.join(m.home, "out")
            reply = self.export(m, fetch_week(self, m), folder)
            self.assertNotIn("error", reply)
            return {name: os.path.getsize(os.path.join(folder, name)) for name in reply["files"]}

    FILE_TOO_LARGE = ". If it's open in another program, close it and try again."
    DISK_FULL = " because the disk is full. Free some space and try again."

    def check_full_disk_reply(self, reply, folder, sizes, ending):
        error = reply.get("error", "")
        self.assertTrue(error.startswith("Couldn't save ") and error.endswith(ending), reply)
        failed = error[len("Couldn't save "):-len(ending)]
        self.assertIn(failed, sizes, "the sentence names the file")
        self.assertLess(len(reply["files"]), len(sizes), "the disk was meant to fill")
        on_disk = sorted(os.listdir(folder))
        self.assertEqual(on_disk, sorted(reply["files"]), "only the listed files are on disk")
        self.assertNotIn(failed, on_disk, "the file that did not fit is removed")
        for name in on_disk:
            self.assertWhole(os.path.join(folder, name), sizes[name])

    def assertWhole(self, path, size):
        """A Word file carries its time of making, so its size may vary by a
        byte or two; it must then open as a whole package. Other files are
        byte-for-byte the size they have on a roomy disk."""
        if path.endswith(".docx"):
            with zipfile.ZipFile(path) as z:
                self.assertIsNone(z.testzip(), path)
        else:
            self.assertEqual(os.path.getsize(path), size, path + " is not whole")

    def test_file_size_limit(self):
        if PROGRAM.lower().endswith(".exe"):
            self.skipTest("a file-size limit (RLIMIT_FSIZE) is Linux's; Windows has none, and under Wine "
                          "its SIGXFSZ would strike Wine itself")
        sizes = self.reference_sizes()
        # Bigger than the settings file and the small exports, smaller than
        # the largest one, so some files fit and one does not. Word files
        # vary by a byte or two with their time of making, so the limit is
        # taken from the others.
        limit = max(size for name, size in sizes.items() if not name.endswith(".docx")) - 1
        m = MurmuroProcess(PROGRAM, env={"TZ": "UTC"})
        program = m.command(["-no-window", "-port", "0", "-config", m.native(m.settings_path)])
        m.command = lambda args: ["/usr/bin/python3", "-c", WRAPPER, str(limit)] + program
        with open(m.settings_path, "w") as f:
            json.dump({"sampleData": True}, f)
        with m:
            folder = os.path.join(m.home, "out")
            reply = self.export(m, fetch_week(self, m), folder)
            self.check_full_disk_reply(reply, folder, sizes, self.FILE_TOO_LARGE)
            status, _ = m.post("/api/ping", {})
            self.assertEqual(status, 200, "the program lives on")
        self.assertEqual(m.proc.returncode, 0, m.stderr())

    def test_full_tmpfs(self):
        sizes = self.reference_sizes()
        mount_point = tempfile.mkdtemp(prefix="murmuro-full-")
        self.addCleanup(os.rmdir, mount_point)
        # Room for about half of the export.
        room = (sum(sizes.values()) // 2 + 4095) // 4096 * 4096
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % room, "tmpfs", mount_point],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a small tmpfs here: " + mounted.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", mount_point], check=True)
        m = MurmuroProcess(PROGRAM, env={"TZ": "UTC"})
        with open(m.settings_path, "w") as f:
            json.dump({"sampleData": True}, f)
        with m:
            folder = os.path.join(mount_point, "out")
            reply = self.export(m, fetch_week(self, m), folder)
            self.check_full_disk_reply(reply, folder, sizes, self.DISK_FULL)
            status, _ = m.post("/api/ping", {})
            self.assertEqual(status, 200, "the program lives on")


class ClosedPipes(unittest.TestCase):
    """A reader that goes away (`murmuro -no-window | head -1`) is no
    reason to end: the write fails and the program carries on."""

    def test_closed_log_pipe_leaves_the_program_answering(self):
        m = MurmuroProcess(PROGRAM)
        if m.windows:
            self.skipTest("SIGPIPE is POSIX's; on Windows a write to a closed pipe only fails")
        self.addCleanup(shutil.rmtree, m.home, True)
        with open(m.settings_path, "w") as f:
            json.dump({"sampleData": True}, f)
        os.makedirs(m.log_path)  # no log file: log lines go to standard error
        reader, writer = os.pipe()
        os.close(reader)  # the reader of standard error is gone
        m.proc = subprocess.Popen([PROGRAM, "-no-window", "-port", "0", "-config", m.settings_path],
                                  env=m.environment(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=writer)
        os.close(writer)
        self.addCleanup(m.proc.stdout.close)
        self.addCleanup(m.kill)
        match = ADDRESS_LINE.match(m.proc.stdout.readline().decode().rstrip("\n"))
        self.assertTrue(match, "no address line")
        m.port, m.token = int(match.group(1)), match.group(2)

        keys = fetch_week(self, m)
        blocker = os.path.join(m.home, "blocker")
        open(blocker, "w").close()
        # A folder that cannot be created is logged, on the closed pipe.
        status, reply = m.post("/api/export", {"keys": keys, "formats": ["md"], "folder": blocker + "/out",
                                               "layout": "combined"})
        self.assertEqual(status, 200)
        self.assertTrue(reply["error"].startswith("Couldn't create the folder "), reply)
        self.assertEqual(m.post("/api/ping", {})[0], 200, "the program lives on")
        self.assertEqual(m.post("/api/quit", {})[0], 200)
        self.assertEqual(m.wait(), 0)


class HostileBurst(unittest.TestCase):
    """Thousands of bad requests of every kind from several threads."""

    REQUESTS = 10000
    WINE_REQUESTS = 4000  # every connection costs a Windows thread under Wine
    THREADS = 8
    TIME_BUDGET = 90.0

    def hostile(self, kind, port, token, rng):
        """Sends one hostile request of `kind`; what comes back (if anything)
        does not matter, only that the program copes."""
        s = socket.create_connection(("127.0.0.1", port), timeout=5)
        try:
            if kind == "bad host":
                s.sendall(b"POST /api/ping HTTP/1.1\r\nHost: evil.example\r\nX-App-Token: %s\r\n"
                          b"Content-Length: 2\r\n\r\n{}" % token.encode())
            elif kind == "bad token":
                s.sendall(b"POST /api/ping HTTP/1.1\r\nHost: 127.0.0.1\r\nX-App-Token: %s\r\n"
                          b"Content-Length: 2\r\n\r\n{}" % (b"0" * 48))
            elif kind == "wrong method":
                s.sendall(b"DELETE /api/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nX-App-Token: %s\r\n\r\n"
                          % token.encode())
            elif kind == "oversized body":
                s.sendall(b"POST /api/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nX-App-Token: %s\r\n"
                          b"Content-Length: 1000000000\r\n\r\n" % token.encode())
                s.sendall(b"{" * 65536)
            elif kind == "huge header":
                s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + b"a" * 70000 + b"\r\n\r\n")
            elif kind == "garbage":
                s.sendall(bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 512))) + b"\r\n\r\n")
            elif kind == "slow headers":
                s.sendall(b"POST /api/ping HTTP/1.1\r\nHo")
                time.sleep(0.01)
                s.sendall(b"st: 127.0.0.1\r\n")
                return  # closed before the headers end
            elif kind == "half closed":
                s.sendall(b"POST /api/ping HTTP/1.1\r\nHost: 127.0.0.1\r\nX-App-Token: %s\r\n"
                          b"Content-Length: 10\r\n\r\n{" % token.encode())
                s.shutdown(socket.SHUT_WR)
            elif kind == "bad json":
                s.sendall(b"POST /api/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nX-App-Token: %s\r\n"
                          b"Content-Length: 9\r\n\r\n[[[[[[[[[" % token.encode())
            try:
                s.recv(4096)
            except OSError:
                pass  # a reset is a fine answer to abuse
        except OSError:
            pass
        finally:
            s.close()

    KINDS = ["bad host", "bad token", "wrong method", "oversized body", "huge header",
             "garbage", "slow headers", "half closed", "bad json"]

    def test_burst_leaves_the_program_answering(self):
        # An address-sanitizer build holds freed memory back in quarantine,
        # which would look like growth; keep that small.
        asan = os.environ.get("ASAN_OPTIONS", "")
        m = MurmuroProcess(PROGRAM, env={"ASAN_OPTIONS": asan + (":" if asan else "") +
                                         "quarantine_size_mb=4:thread_local_quarantine_size_kb=64"})
        with m:
            status, _ = m.post("/api/ping", {})
            self.assertEqual(status, 200)
            rss_start = vm_rss_kb(m.program_pid())
            deadline = time.monotonic() + self.TIME_BUDGET
            sent = [0] * self.THREADS
            requests = self.WINE_REQUESTS if m.windows else self.REQUESTS

            def worker(i):
                rng = random.Random(i)
                for n in range(requests // self.THREADS):
                    if time.monotonic() > deadline:
                        return
                    self.hostile(self.KINDS[(n + i) % len(self.KINDS)], m.port, m.token, rng)
                    sent[i] += 1

            workers = [threading.Thread(target=worker, args=(i,)) for i in range(self.THREADS)]
            for w in workers:
                w.start()
            for w in workers:
                w.join()
            # The budget bounds the test's time on a slow machine; a burst cut
            # short must still have been a real one.
            self.assertGreaterEqual(sum(sent), min(requests, 2000), "too few requests in the time budget")
            self.assertIsNone(m.proc.poll(), "the program died: " + m.stderr())

            status, reply = m.post("/api/settings", {"load": True})
            self.assertEqual(status, 200, reply)
            self.assertIn("settings", reply)
            status, _, page = m.request("GET", "/", token=False)
            self.assertEqual(status, 200)
            self.assertTrue(page)
            growth_mb = (vm_rss_kb(m.program_pid()) - rss_start) / 1024
            print("burst: %d requests, resident memory grew %.1f MB" % (sum(sent), growth_mb))
            # Under the address sanitizer every connection thread keeps its own
            # allocator cache, so on a loaded machine, where more of the 256
            # threads are alive at once, memory grows by their number; its leak
            # checker covers what this bound checks in the plain build.
            self.assertLess(growth_mb, 160 if address_sanitized(m.program_pid()) else 64)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
