#!/usr/bin/env bash
# list_dir of a folder of 100,000 entries, snapshot_version and
# read_image_data_url of 1, 10 and 100 MB files, side by side with ls, cp and
# base64 -w0.
#   bench/files_bench.sh [BUILD_DIR]
# Files go to bench/out/ (made once). nibrel figures are timed inside the
# driver (list_dir through the command channel, JSON included); the tools'
# figures are whole processes. Best/median of RUNS runs (default 7), ms.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build-h1}"
runs="${RUNS:-7}"; RUNS="$runs"
bench="$build/nibrel_bench"
out="$here/out"
[ -x "$bench" ] || { echo "build $bench first (ninja -C $build nibrel_bench)"; exit 1; }
mkdir -p "$out"

if [ ! -d "$out/listdir100k" ]; then
  python3 - "$out/listdir100k" <<'PY'
import os, random, sys
d = sys.argv[1]
os.makedirs(d)
rng = random.Random(7)
for i in range(100000):
    r = rng.random()
    name = "%s%06d" % (rng.choice(["Note", "note", "草稿", "Draft", "_x", "2024-"]), i)
    if r < 0.1:
        os.mkdir(os.path.join(d, name))
    else:
        ext = "md" if r < 0.7 else rng.choice(["png", "txt", "MD", "pdf", "markdown"])
        open(os.path.join(d, name + "." + ext), "w").close()
PY
fi
for mb in 1 10 100; do
  [ -f "$out/text-$mb.md" ] || python3 -c "
import random, sys
rng = random.Random($mb)
line = '中文 Markdown 文本 line of text, ' * 3 + '\n'
n = $mb * 1024 * 1024
s = (line * (n // len(line.encode()) + 1)).encode()[:n]
while True:
    try: s.decode(); break
    except UnicodeDecodeError: s = s[:-1]
open('$out/text-$mb.md', 'wb').write(s)"
  [ -f "$out/image-$mb.png" ] || head -c $((mb * 1024 * 1024)) /dev/urandom >"$out/image-$mb.png"
done

. "$here/lib/timing.sh"
tr_() { time_runs "$@" | tr " " /; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }

echo "$(nproc) cores; best/median of $runs runs, ms"
echo
echo "list_dir, 100,000 entries (90,000 files, 10,000 folders):"
r=$("$bench" list_dir "$out/listdir100k" "$runs")
c=$(echo "$r" | grep '^list_dir ')
b=$(echo "$r" | grep '^list_dir_body ')
echo "  nibrel list_dir body:          $(echo "$b" | field best_ms)/$(echo "$b" | field median_ms)  ($(echo "$b" | field entries) entries listed)"
echo "  nibrel list_dir, with JSON:    $(echo "$c" | field best_ms)/$(echo "$c" | field median_ms)  ($(echo "$c" | field json_bytes) bytes, the command layer's serialiser)"
echo "  ls -1U (unsorted):             $(tr_ ls -1U "$out/listdir100k")"
echo "  ls -1 (sorted):                $(tr_ ls -1 "$out/listdir100k")"
echo "  ls -1F (sorted, types):        $(tr_ ls -1F "$out/listdir100k")"
echo
printf '%-8s %-22s %-14s %-26s %-18s\n' size snapshot_version cp read_image_data_url "base64 -w0"
for mb in 1 10 100; do
  s=$("$bench" snapshot "$out/text-$mb.md" "$runs")
  u=$("$bench" dataurl "$out/image-$mb.png" "$runs")
  c=$(tr_ cp "$out/text-$mb.md" "$out/copy.tmp")
  b=$(tr_ base64 -w0 "$out/image-$mb.png")
  printf '%-8s %-22s %-14s %-26s %-18s\n' "${mb} MB" "$(echo "$s" | field best_ms)/$(echo "$s" | field median_ms)" "$c" \
    "$(echo "$u" | field best_ms)/$(echo "$u" | field median_ms)" "$b"
done
rm -f "$out/copy.tmp"
