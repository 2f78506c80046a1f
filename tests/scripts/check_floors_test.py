"""The floor check on a small planted tree: three floors and the free folders,
one file per case, each case on its own so that every planted wrong include
is reported by name and every right one passes.

Usage: check_floors_test.py PATH_TO_CHECK_FLOORS
"""

import pathlib
import subprocess
import sys
import tempfile

ARCHITECTURE = """# Architecture

## Folders

| Folder | What lives there |
|---|---|
| `top/` | The top floor. |
| `middle/` | The middle floor. |
| `low/` | The lowest floor. |

## Other

| `notafloor/` | A table outside the folder section is not read. |
"""

# (file, included path, whether the check must refuse it)
CASES = [
    ("top/a.cc", "middle/b.h", False),
    ("top/a.cc", "top/c.h", False),
    ("middle/b.h", "low/d.h", False),
    ("low/d.cc", "low/d.h", False),
    ("low/d.cc", "middle/b.h", True),
    ("middle/b.cc", "top/a.h", True),
    ("low/sub/e.cc", "top/a.h", True),
    ("middle/f.cc", "tests/support/g.h", True),
    ("low/h.cc", "notafloor/x.h", False),
    ("tests/top/a_test.cc", "top/a.h", False),
    ("tests/top/a_test.cc", "tests/support/g.h", False),
    ("tests/support/g.h", "top/a.h", False),
    ("tests/support/g.cc", "tests/top/a_test.h", True),
    ("tests/top/a_test.cc", "tests/top/fixtures.h", False),
    ("tests/top/a_test.cc", "tests/low/fixtures.h", True),
    ("bench/k.cc", "top/a.h", False),
    ("fuzz/m.cc", "bench/k.h", False),
]


def check(checker, case):
    own, target, refused = case
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        (root / "ARCHITECTURE.md").write_text(ARCHITECTURE)
        path = root / own
        path.parent.mkdir(parents=True)
        path.write_text(f'#include <vector>\n\n#include "{target}"\n')
        run = subprocess.run([sys.executable, checker, tmp], capture_output=True, text=True)
    want = 1 if refused else 0
    if run.returncode != want:
        return f"{own} including {target}: exit {run.returncode}, want {want}\n{run.stdout}{run.stderr}"
    if refused and f"{own}:3: includes {target}" not in run.stdout:
        return f"{own} including {target}: not named in the report\n{run.stdout}"
    return None


def main():
    failures = [f for f in (check(sys.argv[1], case) for case in CASES) if f]
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(CASES) - len(failures)} of {len(CASES)} cases right")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
