#!/bin/sh
# Installs the build folder BUILD into a temporary prefix, then builds and
# runs the consumer program against it twice: through pkg-config, and
# through find_package(Tesserine). Needs cc, pkg-config and cmake.
# Usage: check_consumer.sh BUILD
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tesserine-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > "$work/install.log"
pc=$(find "$prefix" -name tesserine.pc)
[ -n "$pc" ] || { echo "check_consumer.sh: no tesserine.pc installed" >&2; exit 1; }
libdir=$(dirname "$(dirname "$pc")")

PKG_CONFIG_PATH=$(dirname "$pc") && export PKG_CONFIG_PATH
# shellcheck disable=SC2046  # the flags are words
cc -std=c99 -Wall -Werror "$here/consumer/consumer.c" -o "$work/consumer-pc" \
  $(pkg-config --cflags --libs tesserine)
LD_LIBRARY_PATH=$libdir "$work/consumer-pc"

cmake -S "$here/consumer" -B "$work/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" > "$work/cmake.log"
cmake --build "$work/consumer-build" > "$work/build.log"
LD_LIBRARY_PATH=$libdir "$work/consumer-build/consumer"
echo "check_consumer.sh: the consumer builds and runs through pkg-config and find_package"
