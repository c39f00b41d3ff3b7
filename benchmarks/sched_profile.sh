#!/usr/bin/env bash
# Where a call's wall time goes between threads: calls the module in a loop
# under `perf sched record` and prints, per thread of the process, how often
# it was switched out, and on average how long it then waited (asleep), how
# long it waited for a processor once woken (scheduling delay: on a virtual
# machine, mostly the time a halted processor takes to wake) and how long it
# ran each time. Only the measuring process is counted (perf records the
# whole machine).
#
#   benchmarks/sched_profile.sh [FRAME [PAUSE_SECONDS [CALLS]]]
#   ZORVANE_NUM_THREADS=1 benchmarks/sched_profile.sh terminal 0.002 2000
#
# Needs perf with access to the scheduler tracepoints (root, or
# kernel.perf_event_paranoid <= 1). The first line is the calling thread,
# the others are pool workers (and NumPy's, if any).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/.."
frame=${1:-tiny}
pause=${2:-0}
calls=${3:-2000}
data=$(mktemp --suffix=.perf)
pidfile=$(mktemp)
trap 'rm -f "$data" "$pidfile"' EXIT

OPENBLAS_NUM_THREADS=1 perf sched record -q -o "$data" .venv/bin/python - "$frame" "$pause" "$calls" "$pidfile" <<'EOF' >/dev/null
import gc, os, sys, time
sys.path.insert(0, "benchmarks")
import frames, zorvane
render = zorvane._colour_strings_with_newlines_quibrel
image, palette = frames.image(sys.argv[1]), frames.palette("ascii")
pause, calls = float(sys.argv[2]), int(sys.argv[3])
with open(sys.argv[4], "w") as pidfile:
    pidfile.write(str(os.getpid()))
render(image, palette)
gc.disable()
for _ in range(calls):
    cells = render(image, palette)
    del cells
    if pause:
        time.sleep(pause)
EOF

echo "frame $frame, pause $pause s, $calls calls; per thread: switches out, then mean µs per switch"
perf sched timehist -i "$data" 2>/dev/null | awk -v calls="$calls" -v pid="$(cat "$pidfile")" '
    $3 ~ /^python\[/ {
        split(substr($3, 8), ids, "[]/]"); t = ids[1]
        if (t != pid && ids[2] != pid) next
        if (!(t in n)) order[++threads] = t
        n[t]++; wait[t] += $4; delay[t] += $5; run[t] += $6
    }
    END {
        printf "%-10s %10s %14s %12s %12s %10s\n", "thread", "switches", "per call", "asleep", "sch delay", "ran"
        for (i = 1; i <= threads; i++) {
            t = order[i]
            printf "%-10s %10d %14.2f %12.1f %12.1f %10.1f\n", t, n[t], n[t] / calls,
                1000 * wait[t] / n[t], 1000 * delay[t] / n[t], 1000 * run[t] / n[t]
        }
    }'
