#!/usr/bin/env bash
# Start-up and serving figures of the real binary:
#   - time from exec to the first 200 reply of GET / (median of 20 runs)
#   - resident memory after a second of idling
#   - ping round trips per second from one keep-alive client
#   - size of the Windows executable, when it has been built
#
# Usage: bench/startup.sh [path/to/murmuro] [path/to/murmuro.exe]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build/linux/shell/murmuro}
exe=${2:-$root/build/windows/shell/murmuro.exe}

/usr/bin/python3 - "$binary" "$root/tests/support" <<'PY'
import http.client, os, statistics, sys, time
sys.path.insert(0, sys.argv[2])
from murmuro_process import MurmuroProcess

binary = sys.argv[1]
starts = []
for _ in range(20):
    m = MurmuroProcess(binary)
    t0 = time.perf_counter()
    m.start()
    while True:
        status, _, _ = m.request("GET", "/", token=False)
        if status == 200:
            break
    starts.append(time.perf_counter() - t0)
    m.stop()
print("start to first page: median %.1f ms (min %.1f, max %.1f, 20 runs)"
      % (statistics.median(starts) * 1e3, min(starts) * 1e3, max(starts) * 1e3))

with MurmuroProcess(binary) as m:
    time.sleep(1)
    with open("/proc/%d/status" % m.proc.pid) as f:
        rss = next(line.split()[1] for line in f if line.startswith("VmRSS:"))
    print("idle resident memory: %d KiB" % int(rss))

    conn = m.connection()
    headers = {"X-App-Token": m.token, "Content-Type": "application/json"}
    count, t0 = 0, time.perf_counter()
    while time.perf_counter() - t0 < 2:
        conn.request("POST", "/api/ping", body="{}", headers=headers)
        conn.getresponse().read()
        count += 1
    print("ping round trips, one keep-alive client: %.0f per second" % (count / (time.perf_counter() - t0)))
    conn.close()
PY

if [[ -f "$exe" ]]; then
  echo "Windows executable: $(stat -c %s "$exe") bytes"
else
  echo "Windows executable: not built ($exe)"
fi
