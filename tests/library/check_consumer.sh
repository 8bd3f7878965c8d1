#!/bin/sh
# Installs the build folder BUILD into a temporary prefix and builds the
# consumer program against it as doc/library.md's "From a prefix of your
# own" says, running each: through pkg-config (found by PKG_CONFIG_PATH),
# run with LD_LIBRARY_PATH and linked with an rpath; statically, through
# pkg-config --static; and through find_package(Tesserine) (found by
# CMAKE_PREFIX_PATH), its shared and its static target. Needs cc,
# pkg-config, readelf and cmake.
# Usage: check_consumer.sh BUILD
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tesserine-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
app=$here/consumer/consumer.c
fail() {
  echo "check_consumer.sh: $*" >&2
  exit 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > "$work/install.log"
# lib/pkgconfig, or the multiarch folder's where the build names one.
pc=$(find "$prefix" -name tesserine.pc)
[ -n "$pc" ] || fail "no tesserine.pc installed"
libdir=$(dirname "$(dirname "$pc")")

# Outside the prefix's environment the header is not found: the variable is
# what makes the difference.
unset PKG_CONFIG_PATH
if cc -std=c99 -c "$app" -o "$work/unfound.o" 2> /dev/null; then
  fail "the consumer compiled without the prefix; the test proves nothing here"
fi

PKG_CONFIG_PATH=$libdir/pkgconfig && export PKG_CONFIG_PATH
[ "$(pkg-config --variable=libdir tesserine)" = "$libdir" ] ||
  fail "tesserine.pc's libdir is $(pkg-config --variable=libdir tesserine), not $libdir"
cflags=$(pkg-config --cflags tesserine)
[ "${cflags% }" = "-I$prefix/include" ] ||
  fail "pkg-config --cflags gives $(pkg-config --cflags tesserine)"
# shellcheck disable=SC2046  # the flags are words
cc -std=c99 -Wall -Werror "$app" -o "$work/consumer-pc" $(pkg-config --cflags --libs tesserine)
LD_LIBRARY_PATH=$(pkg-config --variable=libdir tesserine) "$work/consumer-pc"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror "$app" -o "$work/consumer-rpath" $(pkg-config --cflags --libs tesserine) \
  -Wl,-rpath,"$(pkg-config --variable=libdir tesserine)"
env -u LD_LIBRARY_PATH "$work/consumer-rpath"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror -static "$app" -o "$work/consumer-static" \
  $(pkg-config --static --cflags --libs tesserine)
"$work/consumer-static"

cmake -S "$here/consumer" -B "$work/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" > "$work/cmake.log"
cmake --build "$work/consumer-build" > "$work/build.log"
env -u LD_LIBRARY_PATH "$work/consumer-build/consumer"
# The static target, from a project of C alone: it brings its threads and
# the C++ runtime, and the program needs no library at run time.
cmake -S "$here/consumer" -B "$work/consumer-static-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCONSUMER_LINKS=Tesserine::tesserine_static > "$work/cmake-static.log"
cmake --build "$work/consumer-static-build" > "$work/build-static.log"
if readelf -d "$work/consumer-static-build/consumer" | grep -q 'libtesserine'; then
  fail "the consumer linked to Tesserine::tesserine_static needs libtesserine at run time"
fi
"$work/consumer-static-build/consumer"
echo "check_consumer.sh: the consumer builds and runs from the prefix as documented"
