# Shared by the benchmark scripts: time_runs CMD... prints "best median" in
# ms of RUNS runs (default 5) of the whole command. Its output goes to a
# pipe that is read and dropped: a tool whose output is /dev/null may stop
# early (GNU grep stops reading a file at its first match there).
time_runs() {
  local t=() i s
  for ((i = 0; i < ${RUNS:-5}; i++)); do
    s=$(date +%s%N)
    { "$@" || true; } | cat >/dev/null
    t+=($(( ($(date +%s%N) - s) / 1000000 )))
  done
  printf '%s\n' "${t[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%d %d\n", a[1], a[int((NR+1)/2)]}'
}
