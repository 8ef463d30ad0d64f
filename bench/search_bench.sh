#!/usr/bin/env bash
# Folder search against grep and ripgrep, side by side in one run.
#   bench/search_bench.sh [BUILD_DIR] [MEGABYTES]
# Generates the corpora if they are missing: bench/out/corpus (about
# MEGABYTES of small Markdown files, default 200) and bench/out/corpus50k
# (2,000 files of 50 KB mixing ASCII and Chinese). For each query it checks
# that search_in_dir, `grep -rniF` and `rg -niF` restricted to the same files
# give the same hits (path and line), and that the search on the machine's
# cores gives the one-thread hits in the same order; then prints the best and
# median wall time of RUNS rounds in which every command runs once in turn
# (whole processes, warm page cache, output to a pipe).
#   nibrel_1t:    search_in_dir on one thread, every hit      vs grep_ms (grep is single-threaded)
#   nibrel:       search_in_dir on the machine's cores         vs rg_ms (rg's default threads)
#   *_500:        the page's limit of 500 hits; grep and rg piped into `head -n 500`
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build-h1}"
mb="${2:-200}"
runs="${RUNS:-5}"; RUNS="$runs"
bench="$build/nibrel_bench"
[ -x "$bench" ] || { echo "build $bench first (ninja -C $build nibrel_bench)"; exit 1; }
command -v rg >/dev/null || { echo "ripgrep (rg) is needed"; exit 1; }
[ -d "$here/out/corpus" ] || python3 "$here/lib/gen_markdown_corpus.py" "$here/out/corpus" "$mb"
[ -d "$here/out/corpus50k" ] || python3 "$here/lib/gen_markdown_corpus.py" "$here/out/corpus50k" --files 2000 50
export LC_ALL=C.UTF-8

grep_hits() {  # the files search_in_dir reads: Markdown extensions, no dot names
  grep -rniF --include='*.md' --include='*.markdown' --include='*.mdown' --include='*.txt' \
    --exclude='.*' --exclude-dir='.*' -e "$2" "$1"
}
rg_hits() {
  rg -niF --no-heading --no-ignore -g '*.{md,markdown,mdown,txt}' -g '!.*' -e "$2" "$1"
}
grep_500() { grep_hits "$@" | head -n 500; }
rg_500() { rg_hits "$@" | head -n 500; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'; }

. "$here/lib/timing.sh"

echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
# What starting each process costs: a search of a folder that is missing.
start_nib() { "$bench" search "$here/out/missing" qzxjvw - -1; }
start_grep() { grep_hits "$here/out/missing" qzxjvw 2>/dev/null; }
start_rg() { rg_hits "$here/out/missing" qzxjvw 2>/dev/null; }
{ read -r nsb nsm; read -r gsb gsm; read -r rsb rsm; } < <(time_interleaved start_nib start_grep start_rg)
echo "process start (a missing folder), best/median ms: nibrel $nsb/$nsm, grep $gsb/$gsm, rg $rsb/$rsm"
for name in corpus corpus50k; do
  corpus="$here/out/$name"
  grep -rc x "$corpus" >/dev/null || true  # warm the page cache
  echo
  echo "$name: $(du -sh --apparent-size "$corpus" | cut -f1), $(find "$corpus" -type f | wc -l) files"
  printf '%-8s %6s %5s | %10s %10s %6s | %10s %10s %6s | %10s %10s %6s | %10s %10s %6s\n' query hits same \
    nibrel_1t grep x nibrel rg x nibrel_1t_500 grep_500 x nibrel_500 rg_500 x
  for q in qzxjvw 文档 markdown the; do
    "$bench" search "$corpus" "$q" /tmp/nibrel-hits.txt >/dev/null
    "$bench" search "$corpus" "$q" /tmp/nibrel-hits-1t.txt -1 1 >/dev/null
    sort -u /tmp/nibrel-hits.txt >/tmp/nibrel-hits.sorted
    grep_hits "$corpus" "$q" | cut -d: -f1,2 | sort -u >/tmp/grep-hits.sorted || true
    rg_hits "$corpus" "$q" | cut -d: -f1,2 | sort -u >/tmp/rg-hits.sorted || true
    same=yes
    cmp -s /tmp/nibrel-hits.sorted /tmp/grep-hits.sorted || same=NO
    cmp -s /tmp/nibrel-hits.sorted /tmp/rg-hits.sorted || same="$same/rg:NO"
    cmp -s /tmp/nibrel-hits.txt /tmp/nibrel-hits-1t.txt || same="$same/order:NO"
    n=$(wc -l </tmp/nibrel-hits.sorted)
    nib_1t() { "$bench" search "$corpus" "$q" - -1 1; }
    nib() { "$bench" search "$corpus" "$q" - -1; }
    nib_1t_500() { "$bench" search "$corpus" "$q" - 500 1; }
    nib_500() { "$bench" search "$corpus" "$q" - 500; }
    grep_all() { grep_hits "$corpus" "$q"; }
    rg_all() { rg_hits "$corpus" "$q"; }
    grep_head() { grep_500 "$corpus" "$q"; }
    rg_head() { rg_500 "$corpus" "$q"; }
    { read -r ab am; read -r gb gm; read -r pb pm; read -r rb rm_
      read -r lb lm; read -r hb hm; read -r mb_ mm; read -r sb sm; } < <(
      time_interleaved nib_1t grep_all nib rg_all nib_1t_500 grep_head nib_500 rg_head)
    printf '%-8s %6s %5s | %10s %10s %6s | %10s %10s %6s | %10s %10s %6s | %10s %10s %6s\n' "$q" "$n" "$same" \
      "$ab/$am" "$gb/$gm" "$(ratio "$ab" "$gb")" "$pb/$pm" "$rb/$rm_" "$(ratio "$pb" "$rb")" \
      "$lb/$lm" "$hb/$hm" "$(ratio "$lb" "$hb")" "$mb_/$mm" "$sb/$sm" "$(ratio "$mb_" "$sb")"
  done
done
echo "(times: best/median of $runs runs, whole process, ms; x: ratio of the best times)"
