#!/usr/bin/env bash
# Start-up of the real program: to the listener and to the first "ready", its CPU at those points
# and over the first 2 s, and its minor page faults, offscreen and on an X desktop with a tray,
# beside a bare QApplication measured first in the same run.
#   bench/startup.sh [google-benchmark flags, e.g. --benchmark_filter=offscreen]
# Builds the default preset, uses the caller's X desktop or starts its own, and takes the
# machine-wide lock of port 47475. The program's own complaints (no Avahi daemon, no system bus)
# go to build/default/bench/startup.stderr. Prints the load average before and after, since
# figures taken on a busy machine are only comparable with the peers measured beside them.
set -euo pipefail
# shellcheck source=bench/desktop-bench-setup
. "$(dirname "$0")/desktop-bench-setup"

measure flock /tmp/tovrane-47475.lock build/default/bench/real_app_startup_bench "$@" \
  2>build/default/bench/startup.stderr
