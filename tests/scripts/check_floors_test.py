"""The floor check on a small planted tree: the project's floors with a link
graph like the build's, one file per case, each case on its own so that
every planted wrong include is reported by name and every right one passes.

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
| `shell/` | The top floor. |
| `export/` | Files from items. |
| `writers/` | Bytes from documents. |
| `document/` | The document model. |
| `sources/` | The item record and the services. |
| `settings/` | The settings. |
| `desktop/` | The desktop. |
| `base/` | What every floor shares. |

## Other

| `notafloor/` | A table outside the folder section is not read. |
"""

CMAKE = {
    "shell": """# The top floor.
add_library(murmuro_shell STATIC app.cc)
target_link_libraries(murmuro_shell PUBLIC murmuro_export murmuro_sources murmuro_base)
add_executable(murmuro main.cc)
target_link_libraries(murmuro PRIVATE murmuro_shell)
""",
    "export": """add_library(murmuro_export STATIC runner.cc)
target_link_libraries(murmuro_export PUBLIC murmuro_writers murmuro_document murmuro_items
  murmuro_base)
""",
    "writers": """add_library(murmuro_writers STATIC pdf.cc)
target_link_libraries(murmuro_writers PUBLIC murmuro_document murmuro_base PRIVATE ZLIB::ZLIB)
""",
    "document": """add_library(murmuro_document STATIC document.cc)
target_link_libraries(murmuro_document PUBLIC murmuro_base)
""",
    "sources": """add_library(murmuro_items STATIC item.cc)
target_link_libraries(murmuro_items PUBLIC murmuro_base)
add_library(murmuro_sources STATIC
  fieldy.cc  # an adapter
  source.h
)
target_link_libraries(murmuro_sources PUBLIC murmuro_items murmuro_base)
""",
    "settings": """add_library(murmuro_settings STATIC settings.cc)
target_link_libraries(murmuro_settings PUBLIC murmuro_desktop murmuro_base)
""",
    "desktop": """add_library(murmuro_desktop STATIC desktop_${MURMURO_PLATFORM}.cc)
target_link_libraries(murmuro_desktop PUBLIC murmuro_base)
if(WIN32)
  target_sources(murmuro_desktop PRIVATE wide_windows.cc)
endif()
""",
    "base": """add_library(murmuro_base STATIC error.cc)
""",
}

# (file, included path, whether the check must refuse it)
CASES = [
    # The narrow rules of the link graph, which the order of floors alone allows.
    ("writers/pdf.cc", "sources/item.h", True),
    ("document/document.cc", "settings/settings.h", True),
    ("sources/fieldy.cc", "desktop/desktop.h", True),
    # A library's own files and those of what it links directly.
    ("export/runner.cc", "sources/item.h", False),
    ("export/runner.cc", "export/runner.h", False),
    ("settings/settings.h", "desktop/desktop.h", False),
    ("desktop/desktop.h", "base/error.h", False),
    ("desktop/wide_windows.h", "base/error.h", False),
    ("sources/fieldy.h", "sources/item.h", False),
    ("sources/fieldy.cc", "sources/source.h", False),
    ("shell/main.cc", "shell/app.h", False),
    # Another library of the same folder, one reached only through a link
    # of a link, and a library the executable does not link.
    ("sources/item.cc", "sources/source.h", True),
    ("export/runner.cc", "sources/fieldy.h", True),
    ("shell/app.cc", "writers/pdf.h", True),
    ("shell/main.cc", "base/error.h", True),
    # A header in a folder of two libraries that neither compiles nor lists.
    ("sources/stray.h", "base/error.h", True),
    # The order of the floors, and the folders no floor includes.
    ("base/error.cc", "document/document.h", True),
    ("document/document.cc", "writers/pdf.h", True),
    ("export/runner.cc", "shell/app.h", True),
    ("document/document.cc", "tests/support/g.h", True),
    ("base/error.cc", "notafloor/x.h", False),
    # Tests, benchmarks and fuzz targets.
    ("tests/shell/a_test.cc", "shell/app.h", False),
    ("tests/shell/a_test.cc", "writers/pdf.h", False),
    ("tests/shell/a_test.cc", "tests/support/g.h", False),
    ("tests/support/g.h", "shell/app.h", False),
    ("tests/support/g.cc", "tests/shell/a_test.h", True),
    ("tests/shell/a_test.cc", "tests/shell/fixtures.h", False),
    ("tests/shell/a_test.cc", "tests/base/fixtures.h", True),
    ("bench/k.cc", "shell/app.h", False),
    ("fuzz/m.cc", "bench/k.h", False),
]

# (folder, a line added to its CMakeLists.txt, the report it must give or None)
LINK_CASES = [
    ("document", "target_link_libraries(murmuro_document PRIVATE murmuro_writers)",
     "document/CMakeLists.txt: murmuro_document links murmuro_writers, a floor above it"),
    ("sources", "target_link_libraries(murmuro_sources PRIVATE murmuro_settings)", None),
]


def planted(tmp, extra_cmake=None):
    root = pathlib.Path(tmp)
    (root / "ARCHITECTURE.md").write_text(ARCHITECTURE)
    for folder, text in CMAKE.items():
        (root / folder).mkdir()
        if extra_cmake and extra_cmake[0] == folder:
            text += extra_cmake[1] + "\n"
        (root / folder / "CMakeLists.txt").write_text(text)
    return root


def run_checker(checker, root):
    return subprocess.run([sys.executable, checker, str(root)], capture_output=True, text=True)


def check(checker, case):
    own, target, refused = case
    with tempfile.TemporaryDirectory() as tmp:
        root = planted(tmp)
        path = root / own
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(f'#include <vector>\n\n#include "{target}"\n')
        run = run_checker(checker, root)
    want = 1 if refused else 0
    if run.returncode != want:
        return f"{own} including {target}: exit {run.returncode}, want {want}\n{run.stdout}{run.stderr}"
    if refused and f"{own}:3: includes {target}" not in run.stdout:
        return f"{own} including {target}: not named in the report\n{run.stdout}"
    return None


def check_link(checker, case):
    folder, line, report = case
    with tempfile.TemporaryDirectory() as tmp:
        run = run_checker(checker, planted(tmp, (folder, line)))
    want = 1 if report else 0
    if run.returncode != want or (report and report not in run.stdout):
        return f"{line}: exit {run.returncode}, want {want}, report {report!r}\n{run.stdout}{run.stderr}"
    return None


def main():
    checker = sys.argv[1]
    failures = [f for f in (check(checker, case) for case in CASES) if f]
    failures += [f for f in (check_link(checker, case) for case in LINK_CASES) if f]
    for failure in failures:
        print("FAIL:", failure)
    total = len(CASES) + len(LINK_CASES)
    print(f"{total - len(failures)} of {total} cases right")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
