#!/bin/sh
# Builds the ZIP reader's fuzz target with clang and runs it for a bounded time.
#   native/fuzz/run_zip_fuzz.sh [SECONDS] [BUILD_DIR]
# SECONDS defaults to 20 (the short run of the test command); run it longer by
# hand, e.g. `native/fuzz/run_zip_fuzz.sh 3600`. BUILD_DIR defaults to
# build-fuzz at the repository root. New corpus entries go to a temporary
# folder; the committed seeds stay as they are. Exit status 0: no finding.
set -eu
seconds=${1:-20}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${2:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-1}   # parallel workers for long runs

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root/native" -B "$build" -G Ninja -DNIBREL_SHELL=OFF -DNIBREL_TESTS=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
ninja -C "$build" zip_reader_fuzz >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/nibrel-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/artifacts"
cp "$here"/corpus/zip_reader/* "$work/corpus/"

parallel=""
if [ "$jobs" -gt 1 ]; then parallel="-jobs=$jobs -workers=$jobs"; fi

cd "$work"
# -rss_limit_mb doubles as the limit of a single allocation: a reader that
# could be made to allocate far beyond its input fails here.
"$build/zip_reader_fuzz" "$work/corpus" \
  -max_total_time="$seconds" -max_len=70000 -timeout=10 -rss_limit_mb=1024 \
  $parallel -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" >"$work/log" 2>&1 || {
  tail -n 40 "$work/log" >&2
  mkdir -p "$root/build-fuzz-findings"
  cp "$work"/artifacts/* "$root/build-fuzz-findings/" 2>/dev/null || true
  echo "fuzz finding; inputs copied to $root/build-fuzz-findings/" >&2
  exit 1
}
cat "$work"/fuzz-*.log >>"$work/log" 2>/dev/null || true
grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+.*DONE)" "$work/log" | sort -u || true
