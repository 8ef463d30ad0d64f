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

# time_interleaved CMD... (each a command without arguments, a function say)
# runs the commands in turn, RUNS rounds, so that all of them meet the same
# load on a shared machine; prints "best median" in ms for each, one a line.
time_interleaved() {
  local -a t
  local i j s
  for ((i = 0; i < ${RUNS:-5}; i++)); do
    for ((j = 1; j <= $#; j++)); do
      s=$(date +%s%N)
      { "${!j}" || true; } | cat >/dev/null
      t[j]+="$(( ($(date +%s%N) - s) / 1000000 )) "
    done
  done
  for ((j = 1; j <= $#; j++)); do
    tr ' ' '\n' <<<"${t[j]}" | grep . | sort -n | awk '{a[NR]=$1} END {printf "%d %d\n", a[1], a[int((NR+1)/2)]}'
  done
}
