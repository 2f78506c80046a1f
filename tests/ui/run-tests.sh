#!/bin/sh
# Runs the page's browser tests: run-tests.sh PROGRAM SCREENSHOT_FOLDER
# Installs the pinned test packages first when they are missing; the browser
# is the Chromium found on PATH, never a downloaded one.
set -eu
program=$1
shots=$2
cd "$(dirname "$0")"
if [ ! -d node_modules/playwright-core ] || [ ! -d node_modules/axe-core ]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund
fi
MURMURO_BIN=$program MURMURO_SCREENSHOTS=$shots exec node --test ./*.test.mjs
