#!/bin/sh
# The library's pages in section 3, as man finds them once installed: each
# renders with man(1) and groff without a single warning; each call that
# the header exports has a page of its own name, whose NAME line (what
# whatis and apropos read) lists it; no page is left for a call that is
# gone; and the synopses and the complete example programs compile against
# the header.
#   check_man3_pages.sh MAN3_FOLDER HEADER
# Exits 77, which CTest counts as skipped, where man-db is not installed,
# or where cc is not once the pages have rendered.
set -u
pages=$1
header=$2
for tool in man lexgrog; do
  command -v $tool >/dev/null 2>&1 || { echo "$tool (man-db) is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A man tree of its own, so that the link pages' ".so man3/PAGE.3" resolve
# as they do where the pages are installed.
mkdir -p "$work/man/man3"
cp "$pages"/*.3 "$work/man/man3/"
failed=0
fail() { echo "$*"; failed=1; }

calls=$(grep -o 'tesserine_[a-z_]*(' "$header" | tr -d '(' | sort -u)
[ -n "$calls" ] || { echo "no calls found in $header"; exit 1; }

for page in "$work"/man/man3/*.3; do
  name=$(basename "$page" .3)
  LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -M "$work/man" 3 "$name" \
    >"$work/$name.txt" 2>"$work/warnings"
  status=$?
  if [ "$status" -ne 0 ] || [ -s "$work/warnings" ]; then
    fail "man 3 $name: status $status"
    cat "$work/warnings"
  fi
  if command -v groff >/dev/null 2>&1; then
    (cd "$work/man" && groff -man -ww -z "man3/$name.3") 2>"$work/warnings"
    [ -s "$work/warnings" ] && { fail "groff -man -ww: $name"; cat "$work/warnings"; }
  fi
  lexgrog "$page" >/dev/null || fail "lexgrog finds no whatis entry in $name.3"
  # Besides the overview, a page is a call's.
  [ "$name" = tesserine ] || echo "$calls" | grep -qx "$name" ||
    fail "$name.3 is the page of no call that $header exports"
done

for call in $calls; do
  if [ ! -f "$work/man/man3/$call.3" ]; then
    fail "$call has no page $call.3"
  elif ! lexgrog "$work/man/man3/$call.3" | grep -qF "\"$call - "; then
    fail "$call.3: its NAME line does not list $call"
  fi
done
[ "$failed" -eq 0 ] || exit 1

command -v cc >/dev/null 2>&1 || { echo "the pages render; cc is not installed to compile them"; exit 77; }
compile() {  # FILE: C source, checked against the header
  cc -std=c99 -Wall -Werror -I"$(dirname "$header")" -fsyntax-only -x c "$1" 2>&1 ||
    fail "$1 does not compile"
}
for page in "$work"/man/man3/*.3; do
  name=$(basename "$page" .3)
  # The synopsis as the reader sees it: between its heading and the next.
  sed -n '/^SYNOPSIS/,/^[A-Z]/p' "$work/$name.txt" | sed '1d;$d' >"$work/$name-synopsis.c"
  compile "$work/$name-synopsis.c"
  for declared in $(grep -o 'tesserine_[a-z_]*(' "$work/$name-synopsis.c" | tr -d '('); do
    echo "$calls" | grep -qx "$declared" || fail "$name.3 declares $declared, which is no call"
  done
  # A complete program is the example block that holds main, with the
  # roff escapes for minus, backslash and the empty glyph undone.
  awk '/^\.EX/ { inside = 1; block = ""; next }
       /^\.EE/ { if (block ~ /main\(/) printf "%s", block; inside = 0; next }
       inside  { block = block $0 "\n" }' "$page" |
    sed -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/\\&//g' >"$work/$name-example.c"
  [ -s "$work/$name-example.c" ] && compile "$work/$name-example.c"
done
[ -s "$work/tesserine-example.c" ] || fail "tesserine.3 has no example program"
[ "$failed" -eq 0 ] || exit 1
echo "the section 3 pages render cleanly, name every call and compile"
