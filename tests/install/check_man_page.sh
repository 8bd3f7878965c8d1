#!/bin/sh
# The man page renders with man(1) and groff without a single warning.
#   check_man_page.sh PAGE        (PAGE may be gzipped)
# Exits 77, which CTest counts as skipped, where man is not installed.
set -u
page=$1
command -v man >/dev/null 2>&1 || { echo "man is not installed"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$page" >"$out/page" 2>"$out/warnings"
status=$?
if [ "$status" -ne 0 ] || [ -s "$out/warnings" ]; then
  echo "man -l $page: status $status"
  cat "$out/warnings"
  exit 1
fi
if command -v groff >/dev/null 2>&1; then
  case $page in
    *.gz) gzip -dc "$page" ;;
    *) cat "$page" ;;
  esac | groff -man -ww -z 2>"$out/warnings"
  if [ -s "$out/warnings" ]; then
    echo "groff -man -ww: $page"
    cat "$out/warnings"
    exit 1
  fi
fi
grep -q 'tesserine - compress a text' "$out/page" || { echo "no NAME line in $page"; exit 1; }
echo "$page renders cleanly"
