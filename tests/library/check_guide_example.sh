#!/bin/sh
# The bounded restore of doc/library.md, as a reader copies it from the
# page: the indented block after the marker <!-- compiled: the bounded
# restore --> is compiled as C99 against the header and the shared
# library, and restores, one 1 MiB piece at a time, a text of several
# pieces and a short one from the containers the program makes, byte for
# byte; a damaged container is refused with the library's message.
# Usage: check_guide_example.sh GUIDE INCLUDE_DIR LIBRARY_DIR TESSERINE
set -eu
guide=$1 include=$2 libdir=$3 tesserine=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/tesserine-guide.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "check_guide_example.sh: $*" >&2
  exit 1
}

# The block: from the first indented line after the marker to the first
# line that is neither indented nor empty, four spaces taken off.
awk '/<!-- compiled: the bounded restore -->/ { found = 1; next }
     found && /^    / { inside = 1; print substr($0, 5); next }
     found && inside && /^$/ { print; next }
     found && inside { exit }' "$guide" > "$work/bounded.c"
[ -s "$work/bounded.c" ] || fail "no block after the marker in $guide"
cc -std=c99 -Wall -Wextra -Werror -I"$include" "$work/bounded.c" -o "$work/bounded" \
  -L"$libdir" -ltesserine -Wl,-rpath,"$libdir" ||
  fail "the guide's bounded restore does not compile"

# Over 3 MiB of lines, so that the last piece is a part of one, and a text
# shorter than a piece.
cd "$work"
seq 1 500000 > long.txt
printf 'A short text, of one piece.\n' > short.txt
for text in long short; do
  "$tesserine" "$text.txt" > /dev/null
  ./bounded "$text.txt.QQ" > "$text.restored" || fail "the bounded restore of $text.txt.QQ failed"
  cmp -s "$text.txt" "$text.restored" || fail "the bounded restore of $text.txt.QQ differs"
done
head -c 1000 long.txt.QQ > cut.QQ
if ./bounded cut.QQ > /dev/null 2> cut.err; then
  fail "a container cut short was restored"
fi
grep -q 'ends before the bytes its fields announce' cut.err ||
  fail "a container cut short gave: $(cat cut.err)"
echo "check_guide_example.sh: the guide's bounded restore compiles and restores texts piece by piece"
