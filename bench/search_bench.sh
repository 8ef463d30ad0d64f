#!/usr/bin/env bash
# Folder search against grep (and ripgrep when installed), side by side.
#   bench/search_bench.sh [BUILD_DIR] [MEGABYTES]
# Generates bench/out/corpus (about MEGABYTES of Markdown, default 200) if it
# is missing, checks that search_in_dir and `grep -rniF` restricted to the
# same files give the same hits (path and line) for each query, and prints
# the best and median wall time of RUNS runs of each (whole processes, warm
# page cache).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build-h1}"
mb="${2:-200}"
runs="${RUNS:-5}"; RUNS="$runs"
corpus="$here/out/corpus"
bench="$build/nibrel_bench"
[ -x "$bench" ] || { echo "build $bench first (ninja -C $build nibrel_bench)"; exit 1; }
[ -d "$corpus" ] || python3 "$here/gen_markdown_corpus.py" "$corpus" "$mb"
export LC_ALL=C.UTF-8

grep_hits() {  # the files search_in_dir reads: Markdown extensions, no dot names
  grep -rniF --include='*.md' --include='*.markdown' --include='*.mdown' --include='*.txt' \
    --exclude='.*' --exclude-dir='.*' -e "$1" "$corpus"
}
rg_hits() {
  rg -j1 -niF --no-heading --no-ignore -g '*.{md,markdown,mdown,txt}' -g '!.*' -e "$1" "$corpus"
}

. "$here/timing.sh"

cat "$corpus"/d000/*.md >/dev/null 2>&1 || true
grep -rc x "$corpus" >/dev/null || true  # warm the page cache

echo "corpus: $(du -sh --apparent-size "$corpus" | cut -f1), $(find "$corpus" -type f | wc -l) files; $(nproc) cores"
printf '%-12s %8s %6s %12s %12s %12s %14s\n' query hits same nibrel_ms grep_ms rg_j1_ms nibrel_500_ms
for q in qzxjvw markdown MarkDown the 文档; do
  "$bench" search "$corpus" "$q" /tmp/nibrel-hits.txt >/dev/null
  sort -u /tmp/nibrel-hits.txt >/tmp/nibrel-hits.sorted
  grep_hits "$q" | cut -d: -f1,2 | sort -u >/tmp/grep-hits.sorted || true
  same=yes
  cmp -s /tmp/nibrel-hits.sorted /tmp/grep-hits.sorted || same=NO
  if command -v rg >/dev/null; then
    rg_hits "$q" | cut -d: -f1,2 | sort -u >/tmp/rg-hits.sorted || true
    cmp -s /tmp/nibrel-hits.sorted /tmp/rg-hits.sorted || same="$same/rg:NO"
  fi
  n=$(wc -l </tmp/nibrel-hits.sorted)
  read -r nb nm < <(time_runs "$bench" search "$corpus" "$q")
  read -r gb gm < <(time_runs grep_hits "$q")
  rgt="-"
  if command -v rg >/dev/null; then read -r rb rm_ < <(time_runs rg_hits "$q"); rgt="$rb/$rm_"; fi
  read -r lb lm < <(time_runs "$bench" search "$corpus" "$q" - 500)
  printf '%-12s %8s %6s %12s %12s %12s %14s\n' "$q" "$n" "$same" "$nb/$nm" "$gb/$gm" "$rgt" "$lb/$lm"
done
echo "(times: best/median of $runs runs, whole process, ms; nibrel_500: the page's limit of 500 hits)"
