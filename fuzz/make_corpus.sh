#!/bin/bash
# Makes the seed corpus of the fuzz harnesses from small texts and the
# program's own containers of them:
#   fuzz/corpus/round_trip/  texts (the compression's edge cases and samples)
#   fuzz/corpus/decode/      their containers, the shipped sample's, some for
#                            the orders 1 to 9 and 255, and a few cut short or
#                            with a field at an edge value
#   fuzz/corpus/restore_file/  a few small ones of those, restored and refused:
#                            each costs the program a whole run
#
#   fuzz/make_corpus.sh [BUILD_FOLDER]      (default: build)
#
# The build folder holds the program and fuzz/tesserine_corpus_writer, which
# writes the containers the program does not make.
#
# Run it again when the container format or the program's output changes;
# the corpus is committed, and the replay tests run it in every build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$here/build}")
program=$build/tesserine
writer=$build/fuzz/tesserine_corpus_writer
texts=$here/fuzz/corpus/round_trip
containers=$here/fuzz/corpus/decode
files=$here/fuzz/corpus/restore_file
work=$(mktemp -d "${TMPDIR:-/tmp}/tesserine-corpus.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$texts" "$containers" "$files"
mkdir -p "$texts" "$containers" "$files"

# The texts: lengths around the order, repeats, every byte value, prose.
: > "$texts/empty"
printf 'a\032\n' > "$texts/three-bytes"
printf 'abcdef' > "$texts/six-bytes"
printf 'abcdefg' > "$texts/seven-bytes"
printf 'aaaaaaaaaaaaaa' > "$texts/fourteen-equal"
printf 'abcdefgabcdefgXY' > "$texts/two-triads-two-literals"
printf '0123456789abcdefghijklmnopqrstu' > "$texts/no-repeats"
for i in $(seq 0 255); do printf "\\x$(printf %02x "$i")"; done > "$texts/all-byte-values"
head -c 3000 "$here/samples/tesserine_notes.txt" > "$texts/notes-head"
printf '%.0sthe quick brown fox jumps over the lazy dog\n' $(seq 1 120) > "$work/lines"
head -c 5000 "$work/lines" > "$texts/repeated-line"
rm "$work/lines"

# Their containers, made by the program in a folder of its own.
for text in "$texts"/*; do
  name=$(basename "$text")
  cp "$text" "$work/$name"
  (cd "$work" && "$program" "$name" > /dev/null)
  cp "$work/$name.QQ" "$containers/$name.QQ"
done
cp "$here/samples/tesserine_notes.txt.QQ" "$containers/sample.QQ"

# Other orders: every copy width from 1 to 8 bytes, and two orders past it.
for name in two-triads-two-literals all-byte-values repeated-line; do
  "$writer" orders "$texts/$name" "$containers/$name" 1 2 3 4 5 6 8
done
"$writer" orders "$texts/repeated-line" "$containers/repeated-line" 9 255

# Damaged copies of the program's container of the two triads and two
# literals: cut inside the fields and inside the pool; the order set to 0,
# 1, 8, 9 and 255; the text size set to -1 and 402,653,185; a triad past the
# pool. The writer finds each place from the container's fields.
"$writer" damaged "$containers/two-triads-two-literals.QQ" "$containers"

# The program's own restores: short texts, an order other than 7, a longer
# text, and one refusal of each kind the fields and the triads give.
for name in six-bytes two-triads-two-literals two-triads-two-literals.o3 repeated-line \
            cut-in-pool order-0 size-minus-one triad-past-pool; do
  cp "$containers/$name.QQ" "$files/$name.QQ"
done
echo "corpus files: $(find "$texts" "$containers" "$files" -type f | wc -l)"
