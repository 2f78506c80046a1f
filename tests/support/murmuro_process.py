"""Runs the real murmuro binary for process-level tests.

    with MurmuroProcess(binary) as m:
        status, reply = m.post("/api/ping", {})
        ...
    # leaving the block asks the program to quit and waits for it

Every run gets a temporary home folder of its own (HOME and the XDG folders
point into it; for the Windows build APPDATA and USERPROFILE), no display,
and `-no-window -port 0 -config <tmp>/settings.json`. The address line on
standard output gives the port and the token.

A binary ending in ".exe" is the Windows build: it runs under Wine as
MURMURO_WINE says ("wine-run|prefix|wine_launcher.exe", set by ctest), with
its standard output on a pipe just as -no-window gives it on Windows.
`native_path` and `host_path` turn paths into the program's form and back.
Standard library only.
"""

import atexit
import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time

ADDRESS_LINE = re.compile(r"^http://127\.0\.0\.1:(\d+)/#t=([0-9a-f]{48})$")


def is_windows_build(binary):
    return binary.lower().endswith(".exe")


def sanitizer_runtime(binary):
    """The AddressSanitizer runtime `binary` links, or None: a sanitized
    build is slower, and starts only with its runtime first in LD_PRELOAD."""
    if is_windows_build(binary):
        return None
    linked = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    runtime = re.search(r"=> (\S*libasan\.so\S*)", linked)
    return runtime.group(1) if runtime else None


def native_path(binary, path):
    """`path` as `binary` names it: Wine's Z: drive for the Windows build."""
    if not is_windows_build(binary):
        return path
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def host_path(binary, path):
    """A path that `binary` gave, as this script opens it."""
    if not is_windows_build(binary):
        return path
    drive, rest = path[:3].upper(), path[2:].replace("\\", "/")
    if drive == "Z:\\":
        return rest
    if drive == "C:\\":
        return os.path.join(os.environ["MURMURO_WINE"].split("|")[1], "drive_c") + rest
    raise ValueError("not on a drive of Wine's: %r" % path)


_wine_session = None


def hold_wine_session(wine_run, prefix):
    """Keeps Wine's session (its server and services) up while this script
    runs, started with no pipe of ours: the services inherit the standard
    error of the process that boots the session and hold it open for as
    long as they live, so a test reading a program's standard error to its
    end would wait for them."""
    global _wine_session
    if _wine_session is not None:
        return
    _wine_session = subprocess.Popen([wine_run, prefix, "cmd.exe", "/q", "/k", "echo ready"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
    _wine_session.stdout.readline()  # the session is up
    atexit.register(_wine_session.stdin.close)  # cmd.exe then ends


def program_command(binary, args, env=None):
    """The command line that runs `binary` with `args`; for the Windows build
    through Wine, with `env` (a dict) set inside Wine, where Linux variables
    such as PATH do not reach."""
    if not is_windows_build(binary):
        return [binary] + args
    wine_run, prefix, launcher = os.environ["MURMURO_WINE"].split("|")
    hold_wine_session(wine_run, prefix)
    settings = ["%s=%s" % item for item in (env or {}).items()]
    return [wine_run, prefix, launcher] + settings + ["--", binary] + args


def wine_processes(binary, args):
    """Linux ids of the Wine processes running `binary` with `args` (not
    the launcher that started them)."""
    want = " ".join([binary] + args)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                line = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
        except OSError:
            continue
        if line == want:
            found.append(int(entry))
    return found


class MurmuroProcess:
    def __init__(self, binary, args=None, env=None, home=None):
        """`args` replace the default flags; `env` adds variables; `home`
        reuses a home folder (it is then not removed on stop)."""
        self.binary = binary
        self.own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="murmuro-home-")
        self.args = args
        self.extra_env = env or {}
        self.proc = None
        self.port = None
        self.token = None
        self.address = None
        self._stderr = []
        self._stdout = []
        self._out_drainer = None
        self.windows = is_windows_build(binary)

    # -- folders -----------------------------------------------------------

    @property
    def config_dir(self):
        return os.path.join(self.home, "config", "Murmuro")

    @property
    def log_path(self):
        return os.path.join(self.config_dir, "log.txt")

    @property
    def settings_path(self):
        return os.path.join(self.home, "settings.json")

    def environment(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY") and not k.startswith("XDG_")}
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_STATE_HOME": os.path.join(self.home, "state"),
        })
        env.update(self.windows_env())
        # A Windows PATH given for the program would keep Wine from starting.
        env.update({k: v for k, v in self.extra_env.items() if not (self.windows and k == "PATH")})
        return env

    def windows_env(self):
        """What the Windows build is given instead of HOME and XDG (empty
        for the Linux build)."""
        if not self.windows:
            return {}
        return {"APPDATA": self.native(os.path.join(self.home, "config")),
                "USERPROFILE": self.native(self.home)}

    def native(self, path):
        return native_path(self.binary, path)

    def host(self, path):
        return host_path(self.binary, path)

    def command(self, args):
        """The command line that runs the program with `args`."""
        return program_command(self.binary, args, dict(self.windows_env(), **self.extra_env))

    # -- life cycle --------------------------------------------------------

    def start(self, timeout=15, address_from=None):
        """Starts the program and reads its address line; returns self.
        `address_from(timeout)`, when given, finds the address instead (for a
        run that opens a window rather than printing it)."""
        args = self.args if self.args is not None else [
            "-no-window", "-port", "0", "-config", self.native(self.settings_path)]
        self.run_args = args
        self.proc = subprocess.Popen(
            self.command(args), env=self.environment(), stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self._drainer = threading.Thread(target=self._drain_stderr, daemon=True)
        self._drainer.start()
        line = address_from(timeout) if address_from else self._read_line(timeout)
        match = ADDRESS_LINE.match(line)
        if not match:
            # What helps to tell a crash from a slow start: how the program
            # ended, if it did, and what it logged.
            try:
                code = self.proc.wait(2)
            except subprocess.TimeoutExpired:
                code = "still running"
            self.kill()
            try:
                with open(self.log_path, encoding="utf-8", errors="replace") as f:
                    log = f.read()[-2000:]
            except OSError as e:
                log = "(none: %s)" % e
            raise RuntimeError("no address line, got %r; exit code: %s; stderr: %s; log: %s" %
                               (line, code if isinstance(code, str) else "0x%x" % (code & 0xffffffff),
                                self.stderr(), log))
        self.address = line
        # Keep reading, so that a child writing to the inherited stream never
        # blocks on a full pipe; later_stdout() gives what came.
        self._out_drainer = threading.Thread(target=self._drain_stdout, daemon=True)
        self._out_drainer.start()
        self.port = int(match.group(1))
        self.token = match.group(2)
        return self

    def _read_line(self, timeout):
        result = []
        reader = threading.Thread(target=lambda: result.append(self.proc.stdout.readline()), daemon=True)
        reader.start()
        reader.join(timeout)
        # Windows writes text lines with CR LF.
        return result[0].decode("utf-8", "replace").rstrip("\r\n") if result else ""

    def _drain_stdout(self):
        for chunk in iter(lambda: self.proc.stdout.read1(65536), b""):
            self._stdout.append(chunk)

    def later_stdout(self):
        """What the program wrote to standard output after its address line;
        complete once it has ended."""
        if self.proc.poll() is not None:
            self._out_drainer.join(5)
        return b"".join(self._stdout)

    def _drain_stderr(self):
        for line in self.proc.stderr:
            self._stderr.append(line.decode("utf-8", "replace"))

    def stderr(self):
        return "".join(self._stderr)

    def wait(self, timeout=10):
        """The exit code, once the program has ended."""
        return self.proc.wait(timeout)

    def program_pid(self):
        """The Linux process id of the program itself (under Wine not the
        launcher's)."""
        if not self.windows:
            return self.proc.pid
        pids = wine_processes(self.binary, self.run_args)
        if len(pids) != 1:
            raise RuntimeError("%d processes run %s %s" % (len(pids), self.binary, self.run_args))
        return pids[0]

    def kill(self):
        """Ends the program at once (SIGKILL) and waits until it is gone."""
        if self.proc and self.proc.poll() is None:
            if self.windows:
                for pid in wine_processes(self.binary, self.run_args):
                    os.kill(pid, signal.SIGKILL)
            self.proc.kill()
            self.proc.wait()
            # Under Wine the job object ends the program a moment later.
            limit = time.monotonic() + 10
            while self.windows and wine_processes(self.binary, self.run_args) and time.monotonic() < limit:
                time.sleep(0.05)

    def stop(self, timeout=10):
        """Asks the program to quit, waits for it and returns its exit code;
        kills it if it does not end in time."""
        code = None
        if self.proc and self.proc.poll() is None:
            try:
                self.post("/api/quit", {})
                code = self.proc.wait(timeout)
            except (OSError, http.client.HTTPException, subprocess.TimeoutExpired):
                self.kill()
        elif self.proc:
            code = self.proc.returncode
        if self.proc:
            if self._out_drainer:
                self._out_drainer.join(5)
            self.proc.stdout.close()
            self._drainer.join(5)
            self.proc.stderr.close()
        if self.own_home:
            shutil.rmtree(self.home, ignore_errors=True)
        return code

    def __enter__(self):
        return self.start() if self.proc is None else self

    def __exit__(self, *exc):
        self.stop()

    # -- HTTP --------------------------------------------------------------

    def connection(self, timeout=30):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None, host="127.0.0.1", token=True):
        """One request on a fresh connection: (status, headers, body bytes).
        `host=None` sends no Host header; `token` True sends the run's token,
        a string sends that instead, False sends none."""
        conn = self.connection()
        try:
            conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            if host is not None:
                conn.putheader("Host", host)
            if token is True:
                conn.putheader("X-App-Token", self.token)
            elif token:
                conn.putheader("X-App-Token", token)
            for name, value in (headers or {}).items():
                conn.putheader(name, value)
            data = body.encode("utf-8") if isinstance(body, str) else body
            if data is not None:
                conn.putheader("Content-Length", str(len(data)))
            conn.endheaders()
            if data:
                conn.send(data)
            reply = conn.getresponse()
            return reply.status, dict(reply.getheaders()), reply.read()
        finally:
            conn.close()

    def fetched(self, sources, day):
        """Fetches `day` (YYYY-MM-DD) from `sources` and returns the job
        call's reply once the fetch has ended."""
        status, reply = self.post("/api/fetch", {"sources": sources, "from": day, "to": day})
        if (status, reply) != (200, {"ok": True}):
            raise AssertionError("the fetch was refused: %s %r" % (status, reply))
        return self.finished_job()

    def finished_job(self, timeout=60):
        """The job call's reply once the fetch has ended, or the last one
        after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while True:
            _, job = self.post("/api/job", {})
            if not job["running"] or time.monotonic() > deadline:
                return job
            time.sleep(0.1)

    def post(self, path, body=None):
        """POSTs `body` (a value sent as JSON, or text or bytes as they are)
        with the token; returns (status, the reply's JSON value, or its text
        when it is not JSON)."""
        if body is None:
            body = {}
        if not isinstance(body, (str, bytes)):
            body = json.dumps(body)
        status, _, data = self.request("POST", path, body)
        text = data.decode("utf-8", "replace")
        try:
            return status, json.loads(text)
        except ValueError:
            return status, text
