#!/bin/sh
# CRC-32 throughput of the program's own table-driven CRC against zlib's
# crc32 over the same 512 MiB of pseudo-random bytes, in one run.
#   bench/crc32_bench.sh [BUILD_DIR] [RUNS]
# BUILD_DIR (default build) must hold nibrel_textpack_bench
# (ninja -C BUILD_DIR nibrel_textpack_bench).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$build/nibrel_textpack_bench" crc 512 "${2:-15}"
