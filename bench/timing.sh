# Shared by the benchmark scripts: time_runs CMD... prints "best median" in
# ms of RUNS runs (default 5) of the whole command, output discarded.
time_runs() {
  local t=() i s
  for ((i = 0; i < ${RUNS:-5}; i++)); do
    s=$(date +%s%N)
    "$@" >/dev/null || true
    t+=($(( ($(date +%s%N) - s) / 1000000 )))
  done
  printf '%s\n' "${t[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%d %d\n", a[1], a[int((NR+1)/2)]}'
}
