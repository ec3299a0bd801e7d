# Helpers of the benchmark scripts that time wrenfld, sourced by them: the
# time, a UI snapshot's rows and status bar, wrenfld's end, a spread.

now() { date +%s.%N; }
since() { echo "$2 - $1" | bc; }
# Rows in the snapshot, 0 while there is none.
rows() { awk -F'\t' '$1 == "row" { n++ } END { print n + 0 }' "$1" 2>/dev/null || echo 0; }
# The status bar's first pane.
prompt() { awk -F'\t' '$1 == "pane" && $2 == 0 { print $3; exit }' "$1" 2>/dev/null || true; }

# Sets `stopped` to the seconds from SIGTERM to the exit of `app`.
stop_app() {
  local t
  t=$(now)
  kill -TERM "$app"
  wait "$app" || true
  stopped=$(since "$t" "$(now)")
}

# "min / median / max" of the numbers given.
spread() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f / %.2f / %.2f", v[1], v[int((NR + 1) / 2)], v[NR] }'; }

# Until the status bar reads "Ready" or SECONDS passes `deadline`, sets
# `t_rows` to when the snapshot's row count last changed.
follow_rows_until_ready() {
  local deadline=$1 n last=-1
  while [ $SECONDS -lt "$deadline" ]; do
    n=$(rows "$w/snap")
    if [ "$n" != "$last" ]; then
      last=$n
      t_rows=$(now)
    fi
    [ "$(prompt "$w/snap")" = "Ready" ] && break
    sleep 0.005
  done
}
