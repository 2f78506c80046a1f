#!/usr/bin/env bash
# The 1,000-item CJK export of writers_pdf against Chromium printing the same
# text to PDF from a web page, in the same run: time, peak memory and size.
#
# Usage: bench/cjk_chromium.sh WRITERS_PDF_PROGRAM
set -euo pipefail
program=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
browser=$(command -v chromium || command -v chromium-browser || command -v google-chrome || true)

# Our writer, measured as a whole process: the benchmark also renders the
# English documents, so its own line gives the CJK render's time.
/usr/bin/time -f '%M' -o "$dir/ours.rss" "$program" "$dir" | grep '^CJK'
echo "whole writers_pdf process: peak resident set $(( $(cat "$dir/ours.rss") / 1024 )) MiB, cjk.pdf $(stat -c %s "$dir/cjk.pdf") bytes"

if [[ -z "$browser" ]]; then
  echo "chromium: not installed"
  exit 1
fi
sandbox=()
[[ $(id -u) -eq 0 ]] && sandbox=(--no-sandbox)
start=$(date +%s.%N)
/usr/bin/time -f '%M' -o "$dir/chromium.rss" "$browser" --headless "${sandbox[@]}" --disable-gpu \
  --no-pdf-header-footer --user-data-dir="$dir/profile" --print-to-pdf="$dir/chromium.pdf" \
  "file://$dir/cjk.html" >/dev/null 2>&1
end=$(date +%s.%N)
printf 'chromium --print-to-pdf, same text: %.0f ms, peak resident set %d MiB (largest process), %d bytes, %s pages\n' \
  "$(awk -v a="$start" -v b="$end" 'BEGIN { print (b - a) * 1000 }')" "$(( $(cat "$dir/chromium.rss") / 1024 ))" \
  "$(stat -c %s "$dir/chromium.pdf")" "$(pdfinfo "$dir/chromium.pdf" | awk '/^Pages/ {print $2}')"
