#!/bin/bash
# Makes the seed corpus of the fuzz harnesses from small texts and the
# program's own containers of them:
#   fuzz/corpus/round_trip/  texts (the compression's edge cases and samples)
#   fuzz/corpus/decode/      their containers, the shipped sample's, some for
#                            the orders 1 to 9 and 255, and a few cut short or
#                            with a field at an edge value
#
#   fuzz/make_corpus.sh [BUILD_FOLDER]      (default: build)
#
# The build folder holds the program and fuzz/tesserine_seed_containers.
#
# Run it again when the container format or the program's output changes;
# the corpus is committed, and the replay tests run it in every build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$here/build}")
program=$build/tesserine
seeder=$build/fuzz/tesserine_seed_containers
texts=$here/fuzz/corpus/round_trip
containers=$here/fuzz/corpus/decode
work=$(mktemp -d "${TMPDIR:-/tmp}/tesserine-corpus.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$texts" "$containers"
mkdir -p "$texts" "$containers"

# The texts: lengths around the order, repeats, every byte value, prose.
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
  "$seeder" "$texts/$name" "$containers/$name" 1 2 3 4 5 6 8
done
"$seeder" "$texts/repeated-line" "$containers/repeated-line" 9 255

# Damaged ones: cut inside the fields and inside the payload; the order set
# to 0, 1, 8, 9 and 255; the text size set to -1 and 402,653,185; a triad
# past the pool.
sample=$containers/two-triads-two-literals.QQ
head -c 275 "$sample" > "$containers/cut-in-fields.QQ"
head -c 300 "$sample" > "$containers/cut-in-pool.QQ"
for order in 0 1 8 9 255; do
  { head -c 270 "$sample"; printf "\\x$(printf %02x "$order")"; tail -c +272 "$sample"; } \
    > "$containers/order-$order.QQ"
done
{ head -c 271 "$sample"; printf '\xff\xff\xff\xff'; tail -c +276 "$sample"; } > "$containers/size-minus-one.QQ"
{ head -c 271 "$sample"; printf '\x01\x00\x00\x18'; tail -c +276 "$sample"; } > "$containers/size-past-limit.QQ"
{ head -c 342 "$sample"; printf '\x09\x00\x00'; tail -c +346 "$sample"; } > "$containers/triad-past-pool.QQ"
ls "$texts" "$containers" | grep -vc ':$' | xargs echo "corpus files:"
