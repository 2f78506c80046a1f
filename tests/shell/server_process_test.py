"""Process-level tests of start-up, the server, its guard and quitting,
through the real binary over real loopback sockets.

    /usr/bin/python3 server_process_test.py path/to/murmuro
"""

import fcntl
import os
import re
import resource
import socket
import stat
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from murmuro_process import MurmuroProcess, is_windows_build, sanitizer_runtime  # noqa: E402

BINARY = None
# The project's version, handed over by the build (the one place it is kept).
VERSION = os.environ["MURMURO_VERSION"]
# Debian's libfaketime, for the threads of a multi-threaded program.
FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
CSP = ("default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
       "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'")


def preloaded(library):
    """LD_PRELOAD for `library` in the program under test: an address-sanitized
    build refuses to start unless its runtime comes first in the list."""
    runtime = sanitizer_runtime(BINARY)
    return f"{runtime}:{library}" if runtime else library


def raw_exchange(port, data, timeout=10):
    """Sends bytes on a new connection and reads until the server closes it."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        chunks = []
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)


class RunningServer(unittest.TestCase):
    """Tests that share one running program."""

    @classmethod
    def setUpClass(cls):
        cls.m = MurmuroProcess(BINARY).start()

    @classmethod
    def tearDownClass(cls):
        cls.m.stop()

    def test_address_line_names_the_bound_port(self):
        self.assertRegex(self.m.address, r"^http://127\.0\.0\.1:\d+/#t=[0-9a-f]{48}$")
        self.assertNotEqual(self.m.port, 0)

    def test_host_check(self):
        cases = [("localhost", 200), ("localhost:80", 200), ("127.0.0.1", 200), ("127.0.0.1:80", 200),
                 ("LOCALHOST", 403), ("localhost.", 403), ("[::1]:80", 403), ("127.0.0.2", 403),
                 ("example.com", 403), (None, 403)]
        for host, want in cases:
            with self.subTest(host=host):
                status, headers, body = self.m.request("GET", "/", host=host, token=False)
                self.assertEqual(status, want)
                if want == 403:
                    self.assertEqual(body, b"Forbidden\n")
                    self.assertNotIn("X-Frame-Options", headers)
                    self.assertNotIn("Content-Security-Policy", headers)
                else:
                    self.assertEqual(headers["X-Frame-Options"], "DENY")
                    self.assertEqual(headers["Content-Security-Policy"], CSP)

    def test_guard(self):
        cases = [("wrong token", "POST", "f" * 48), ("short token", "POST", "abc"),
                 ("no token", "POST", False), ("GET with token", "GET", True)]
        for name, method, token in cases:
            with self.subTest(name):
                status, headers, body = self.m.request(method, "/api/job", "{}", token=token)
                self.assertEqual(status, 403)
                self.assertEqual(body, b"Forbidden\n")
                self.assertEqual(headers["X-Frame-Options"], "DENY")
                self.assertEqual(headers["Content-Security-Policy"], CSP)
        status, reply = self.m.post("/api/ping", {})
        self.assertEqual((status, reply), (200, {"ok": True}))

    def test_page_and_404(self):
        status, headers, body = self.m.request("GET", "/", token=False)
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "text/html; charset=utf-8")
        self.assertEqual(headers["Cache-Control"], "no-store")
        self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
        self.assertEqual(headers["Referrer-Policy"], "no-referrer")
        page = body.decode("utf-8")
        self.assertIn(f"Version {VERSION}.", page)
        self.assertNotIn("{{VERSION}}", page)
        self.assertNotIn("unsafe-inline", headers["Content-Security-Policy"])
        # The page's own files, each with its type: the markup links the
        # stylesheet and the first module, which imports the others.
        self.assertIn('href="/page.css"', page)
        self.assertIn('src="/main.js"', page)
        for path, kind in (("/main.js", "text/javascript"), ("/api.js", "text/javascript"),
                           ("/page.css", "text/css")):
            with self.subTest(path=path):
                status, headers, body = self.m.request("GET", path, token=False)
                self.assertEqual(status, 200)
                self.assertEqual(headers["Content-Type"], kind + "; charset=utf-8")
                self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
                self.assertEqual(headers["Content-Security-Policy"], CSP)
                self.assertGreater(len(body), 100)
        for path in ("/favicon.ico", "/api/nothing", "/api/bee/nothing", "/index.html", "/ui/main.js",
                     "/embed.cmake"):
            with self.subTest(path=path):
                status, headers, body = self.m.request("POST", path, "{}", token=False)
                self.assertEqual(status, 404)
                self.assertEqual(body, b"404 page not found\n")
                self.assertEqual(headers["X-Frame-Options"], "DENY")
                self.assertEqual(headers["Content-Security-Policy"], CSP)

    def test_json_reply_bytes(self):
        status, headers, body = self.m.request("POST", "/api/ping", "{}")
        self.assertEqual(body, b'{"ok":true}\n')
        self.assertEqual(headers["Content-Type"], "application/json; charset=utf-8")
        self.assertEqual(headers["Cache-Control"], "no-store")

    def test_body_over_8_mib_closes_the_connection_after_the_reply(self):
        limit = 8 * 1024 * 1024
        for size, closes in ((limit, False), (limit + 1, True)):
            with self.subTest(size=size):
                conn = self.m.connection()
                conn.request("POST", "/api/ping", body=b" " * size, headers={"X-App-Token": self.m.token})
                reply = conn.getresponse()
                self.assertEqual((reply.status, reply.read()), (200, b'{"ok":true}\n'))
                self.assertEqual(reply.getheader("Connection") == "close", closes)
                conn.close()

    def test_ambiguous_framing_or_host_gets_400(self):
        follow = b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"
        cases = [b"Transfer-Encoding: gzip\r\n", b"Transfer-Encoding: chunked, gzip\r\n",
                 b"Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n",
                 b"Host: example.com\r\n", b"Host: localhost\r\n"]
        for extra in cases:
            with self.subTest(extra=extra):
                request = (b"POST /api/ping HTTP/1.1\r\nHost: localhost\r\nX-App-Token: " + self.m.token.encode() +
                           b"\r\n" + extra + b"\r\n" + follow)
                answer = raw_exchange(self.m.port, request)
                self.assertTrue(answer.startswith(b"HTTP/1.1 400 "), answer[:200])
                self.assertEqual(answer.count(b"HTTP/1.1 "), 1, "the rest was read as a request")

    def test_bad_bytes_and_slow_clients_do_not_block_others(self):
        self.assertTrue(raw_exchange(self.m.port, b"\x16\x03\x01\x00\xa5garbage\r\n\r\n").startswith(b"HTTP/1.1 400"))
        huge = b"GET / HTTP/1.1\r\nHost: localhost\r\nX-Big: " + b"a" * (1 << 20) + b"\r\n\r\n"
        self.assertTrue(raw_exchange(self.m.port, huge).startswith(b"HTTP/1.1 431"))

        slow = socket.create_connection(("127.0.0.1", self.m.port))
        slow.sendall(b"POST /api/ping HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100\r\n\r\n{")
        half = socket.create_connection(("127.0.0.1", self.m.port))
        half.sendall(b"GET / HTTP/1.1\r\nHo")
        half.shutdown(socket.SHUT_WR)
        try:
            self.assertEqual(self.m.post("/api/ping", {}), (200, {"ok": True}))
        finally:
            slow.close()
            half.close()

    def test_many_idle_connections_leave_room_for_the_page(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        # Each connection dropped to make room costs Wine more the more
        # sockets are open (a few milliseconds at 600, tens at 2000 on a busy
        # machine); 600 still cycles hundreds through the 256 slots.
        count = min(600 if self.m.windows else 2000, hard - 100)
        if soft < count + 100:
            resource.setrlimit(resource.RLIMIT_NOFILE, (count + 100, hard))
        idle = []
        try:
            for _ in range(count):
                idle.append(socket.create_connection(("127.0.0.1", self.m.port)))
            self.assertEqual(self.m.post("/api/ping", {}), (200, {"ok": True}))
        finally:
            for s in idle:
                s.close()


# A stand-in browser: records its arguments and environment and, for a
# "--app=file://" page, that page; then stays open like a real window.
STANDIN_BROWSER = r"""#!/bin/sh
{
  for a in "$@"; do printf 'ARG %s\n' "$a"; done
  /usr/bin/env | sed 's/^/ENV /'
  for a in "$@"; do
    case "$a" in --app=file://*) cat "${a#--app=file://}"; printf '\n' ;; esac
  done
  printf 'PID %s\nEND\n' "$$"
} > "$RECORD.part"
mv "$RECORD.part" "$RECORD"
exec /bin/sleep 60 </dev/null >/dev/null 2>&1
"""


def processes_holding(secret):
    """The pids whose command line or environment hold `secret`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        for part in ("cmdline", "environ"):
            try:
                with open("/proc/%s/%s" % (pid, part), "rb") as f:
                    if secret in f.read():
                        found.append((int(pid), part))
            except OSError:
                pass  # gone, or another account's
    return found


class BlockedReaders(unittest.TestCase):
    def test_page_is_served_while_every_slot_holds_a_client_that_never_reads(self):
        with MurmuroProcess(BINARY) as m:
            requests = b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n" * 20  # far more than the buffers hold
            held = []
            try:
                for _ in range(260):
                    s = socket.socket()
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                    s.connect(("127.0.0.1", m.port))
                    s.sendall(requests)
                    held.append(s)
                status, _, body = m.request("GET", "/", token=False)
                self.assertEqual(status, 200)
                self.assertIn(f"Version {VERSION}.".encode(), body)
                self.assertEqual(m.post("/api/ping", {}), (200, {"ok": True}))
            finally:
                for s in held:
                    s.close()


    def test_a_reply_not_taken_within_60_seconds_ends_its_connection(self):
        # The program's own limit, with its clocks run ten times as fast
        # (libfaketime), so that a minute passes for it in six seconds.
        if is_windows_build(BINARY):
            self.skipTest("libfaketime reaches no clock of Wine's")
        speed, pipelined = 10, 100
        env = {"LD_PRELOAD": preloaded(FAKETIME_LIBRARY), "FAKETIME": f"+0 x{speed}"}
        with MurmuroProcess(BINARY, env=env) as m:
            page = len(m.request("GET", "/", token=False)[2])
            replies = {}

            def client(program_seconds):
                """Sends the requests, reads nothing for that long, then reads
                what the program still sends."""
                with socket.socket() as s:
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                    s.connect(("127.0.0.1", m.port))
                    s.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n" * pipelined)
                    time.sleep(program_seconds / speed)
                    s.settimeout(5)
                    got = 0
                    try:
                        while got < pipelined * page and (chunk := s.recv(65536)):
                            got += len(chunk)
                    except socket.timeout:
                        pass
                    replies[program_seconds] = got

            clients = [threading.Thread(target=client, args=(seconds,)) for seconds in (45, 80)]
            for c in clients:
                c.start()
            for c in clients:
                c.join()
        body_bytes = pipelined * page
        self.assertGreaterEqual(replies[45], body_bytes, "a client that reads after 45 s gets every reply")
        self.assertLess(replies[80], body_bytes, "a client that reads after 80 s has lost its connection")


class LifeCycle(unittest.TestCase):
    """Tests that start a program of their own."""

    def test_window_start_shows_the_token_to_no_other_process(self):
        m = MurmuroProcess(BINARY, args=["-port", "0", "-config", "settings.json"])
        if m.windows:
            m.stop()
            self.skipTest("the launch page is how Linux starts its browser; Windows starts Edge or Chrome")
        bin_dir, run_dir = os.path.join(m.home, "bin"), os.path.join(m.home, "run")
        os.mkdir(bin_dir)
        os.mkdir(run_dir, 0o700)
        record = os.path.join(m.home, "browser.txt")
        with open(os.path.join(bin_dir, "chromium"), "w") as f:
            f.write(STANDIN_BROWSER)
        os.chmod(os.path.join(bin_dir, "chromium"), 0o700)
        m.extra_env = {"PATH": bin_dir + ":/usr/bin:/bin", "XDG_RUNTIME_DIR": run_dir, "RECORD": record}

        def address_from_browser(timeout):
            deadline = time.monotonic() + timeout
            while not os.path.exists(record) and time.monotonic() < deadline:
                time.sleep(0.05)
            with open(record, encoding="utf-8") as f:
                self.recorded = f.read()
            found = re.search(r"http://127\.0\.0\.1:\d+/#t=[0-9a-f]{48}", self.recorded)
            return found.group(0) if found else ""

        m.start(address_from=address_from_browser)
        browser = int(re.search(r"^PID (\d+)$", self.recorded, re.M).group(1))
        try:
            args = [line for line in self.recorded.splitlines() if line.startswith(("ARG ", "ENV "))]
            self.assertFalse([a for a in args if m.token in a], "the token on the browser's command line")
            self.assertEqual(processes_holding(m.token.encode()), [])
            page = re.search(r"^ARG --app=file://(.*)$", self.recorded, re.M).group(1)
            self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(page)).st_mode), 0o700)
            # The page has forwarded once its first call comes; then it goes.
            self.assertEqual(m.post("/api/ping", {}), (200, {"ok": True}))
            self.assertFalse(os.path.exists(os.path.dirname(page)))
        finally:
            os.kill(browser, 9)
            self.assertEqual(m.stop(), 0)

    def test_core_dumps_are_off(self):
        if is_windows_build(BINARY):
            self.skipTest("core files and their resource limit are Linux's; Windows writes no dumps "
                          "unless an administrator turns them on")
        # Started with core files allowed, as a desktop session may.
        saved = resource.getrlimit(resource.RLIMIT_CORE)
        resource.setrlimit(resource.RLIMIT_CORE, (saved[1], saved[1]))
        try:
            m = MurmuroProcess(BINARY).start()
        finally:
            resource.setrlimit(resource.RLIMIT_CORE, saved)
        try:
            with open("/proc/%d/limits" % m.proc.pid) as f:
                core = [line.split() for line in f if line.startswith("Max core file size")][0]
            self.assertEqual(core[4:6], ["0", "0"])
            if os.getuid() != 0:  # not dumpable: its /proc entries belong to root
                self.assertEqual(os.stat("/proc/%d/status" % m.proc.pid).st_uid, 0)
        finally:
            self.assertEqual(m.stop(), 0)

    def test_log_file_starts_fresh_with_the_listening_line(self):
        home = None
        for run in range(2):
            m = MurmuroProcess(BINARY, home=home).start()
            home = m.home
            m.post("/api/ping", {})
            with open(m.log_path, encoding="utf-8") as f:
                lines = f.read().splitlines()
            self.assertEqual(len(lines), 1, lines)
            self.assertRegex(lines[0], r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d listening on 127\.0\.0\.1:%d$" % m.port)
            if not m.windows:  # Windows keeps files private by the profile's access lists
                self.assertEqual(stat.S_IMODE(os.stat(m.log_path).st_mode), 0o600)
                self.assertEqual(stat.S_IMODE(os.stat(m.config_dir).st_mode), 0o700)
            # -config names a file elsewhere: the log stays in the configuration folder.
            self.assertNotEqual(os.path.dirname(m.settings_path), m.config_dir)
            self.assertEqual(m.stop(), 0)
        m.own_home = True
        m.stop()

    def test_quit_replies_then_exits_without_logging(self):
        with MurmuroProcess(BINARY) as m:
            conn = m.connection()
            conn.request("POST", "/api/quit", body="{}", headers={"X-App-Token": m.token})
            reply = conn.getresponse()
            self.assertEqual((reply.status, reply.read()), (200, b'{"ok":true}\n'))
            # The second quit, while the first is pending, gets the same answer.
            self.assertEqual(m.post("/api/quit", {}), (200, {"ok": True}))
            self.assertEqual(m.wait(), 0)
            self.assertEqual(m.later_stdout(), b"", "more than the address line on standard output")
            with open(m.log_path, encoding="utf-8") as f:
                lines = f.read().splitlines()
            self.assertEqual(len(lines), 1, lines)

    def test_port_in_use_exits_1_with_the_message(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            m = MurmuroProcess(BINARY)
            run = subprocess.run(m.command(["-no-window", "-port", str(port)]), env=m.environment(),
                                 capture_output=True, timeout=20)
            m.stop()
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, b"")
        if m.windows:
            # There the sentence is shown in a message box, which Wine without
            # a display dismisses at once; the log holds no listening line.
            self.assertFalse(os.path.exists(m.log_path) and open(m.log_path).read())
        else:
            self.assertIn(b"The app couldn't start: ", run.stderr)

    def test_start_up_failure_is_shown_without_zenity_or_kdialog(self):
        m = MurmuroProcess(BINARY)
        if m.windows:
            m.stop()
            self.skipTest("Windows shows start-up failures in a message box, not with X11 tools")
        bin_dir, record = os.path.join(m.home, "bin"), os.path.join(m.home, "xmessage.txt")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "xmessage"), "w") as f:
            f.write('#!/bin/sh\nfor a in "$@"; do printf \'%%s\\n\' "$a"; done > \'%s\'\n' % record)
        os.chmod(os.path.join(bin_dir, "xmessage"), 0o700)
        env = dict(m.environment(), PATH=bin_dir, DISPLAY=":99")
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            run = subprocess.run([BINARY, "-no-window", "-port", str(taken.getsockname()[1])], env=env,
                                 capture_output=True, timeout=20)
        try:
            self.assertEqual(run.returncode, 1)
            with open(record, encoding="utf-8") as f:
                shown = f.read().splitlines()
            self.assertIn("Murmuro", shown)
            self.assertTrue(shown[-1].startswith("The app couldn't start: "), shown)
        finally:
            m.stop()

    def test_restart_on_the_same_port_at_once(self):
        first = MurmuroProcess(BINARY).start()
        port = first.port
        for _ in range(3):
            # "Connection: close": the program closes first, so its side of
            # each connection stays in TIME-WAIT after it has quit.
            status, _, _ = first.request("GET", "/", token=False, headers={"Connection": "close"})
            self.assertEqual(status, 200)
        self.assertEqual(first.stop(), 0)
        second = MurmuroProcess(BINARY)
        second.args = ["-no-window", "-port", str(port), "-config", second.native(second.settings_path)]
        try:
            second.start()
            self.assertEqual(second.port, port)
            self.assertEqual(second.post("/api/ping", {}), (200, {"ok": True}))
        finally:
            second.stop()

    def test_second_start_points_at_the_running_one(self):
        first = MurmuroProcess(BINARY).start()
        first.own_home = False  # the last run below removes it
        try:
            # The same user starting the program again: the same home.
            run = subprocess.run(first.command(["-no-window", "-port", "0"]), env=first.environment(),
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(run.stdout.decode().rstrip("\r\n"), first.address)
            with open(first.log_path, encoding="utf-8") as f:
                lines = f.read().splitlines()
            self.assertEqual(len(lines), 1, "the running one's log was emptied or written to: %r" % lines)
            self.assertTrue(lines[0].endswith("listening on 127.0.0.1:%d" % first.port), lines)
            if not first.windows:
                address_file = os.path.join(first.config_dir, "address.txt")
                self.assertEqual(stat.S_IMODE(os.stat(address_file).st_mode), 0o600)
            self.assertEqual(first.post("/api/ping", {}), (200, {"ok": True}))
        finally:
            self.assertEqual(first.stop(), 0)
        # Once it has ended, the next start runs as the first again.
        with MurmuroProcess(BINARY, home=first.home) as again:
            self.assertNotEqual(again.address, first.address)
            again.own_home = True

    def test_start_takes_over_from_a_holder_that_ends_without_an_address(self):
        if is_windows_build(BINARY):
            self.skipTest("the instance lock is a Windows file handle there, which this test cannot hold")
        m = MurmuroProcess(BINARY)
        os.makedirs(m.config_dir, exist_ok=True)
        # A run that took the lock and ended before it said where it listens.
        holder = open(os.path.join(m.config_dir, "instance.lock"), "w")
        fcntl.flock(holder, fcntl.LOCK_EX)
        threading.Timer(1.0, holder.close).start()
        with m:
            # The waiting start took the lock over: a second start finds it.
            run = subprocess.run(m.command(["-no-window", "-port", "0"]), env=m.environment(),
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(run.stdout.decode().rstrip("\r\n"), m.address)

    def test_command_line_exit_codes(self):
        m = MurmuroProcess(BINARY)
        m.stop()
        default = (b"%APPDATA%\\Murmuro\\settings.json" if m.windows else b"~/.config/Murmuro/settings.json")
        for args, code in ((["-bogus"], 2), (["-port", "x"], 2), (["-h"], 0), (["--help"], 0)):
            with self.subTest(args=args):
                run = subprocess.run(m.command(args), capture_output=True, timeout=20,
                                     env={"HOME": "/nonexistent", "PATH": os.environ.get("PATH", "")})
                self.assertEqual(run.returncode, code)
                # Help asked for goes to standard output (so `| less` works),
                # help after a mistake to standard error.
                shown, other = (run.stdout, run.stderr) if code == 0 else (run.stderr, run.stdout)
                # The Windows program ends its lines with CR LF.
                self.assertIn(f"Murmuro {VERSION}\nUsage of murmuro:".encode(), shown.replace(b"\r\n", b"\n"))
                self.assertIn(b"port to listen on (0 picks a free one)", shown)
                self.assertIn(b"settings file (default: " + default + b")", shown)
                self.assertEqual(other, b"")
        for args in (["--version"], ["-version"], ["export", "--version"]):
            with self.subTest(args=args):
                run = subprocess.run(m.command(args), capture_output=True, timeout=20)
                self.assertEqual((run.returncode, run.stdout.replace(b"\r\n", b"\n"), run.stderr),
                                 (0, f"Murmuro {VERSION}\n".encode(), b""))

if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
