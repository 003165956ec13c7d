#!/usr/bin/env bash
# Windows and displays: the window list of forty applications with icons, cached and first, and
# the focus probe on the desktop (its own when DISPLAY is unset); then "screenDisplay" to
# "screenDisplays" in the real program on a private two-display X server, under the machine-wide
# lock of port 47475.
#   bench/desktop_windows.sh [google-benchmark flags, e.g. --benchmark_filter=Cached]
# Prints the load average before and after: figures from a busy machine compare only with peers
# measured beside them.
set -euo pipefail
# shellcheck source=bench/desktop-bench-setup
. "$(dirname "$0")/desktop-bench-setup"

windows_and_displays() {
  build/default/bench/desktop_windows_bench "$@"
  flock /tmp/tovrane-47475.lock build/default/bench/display_switch_bench "$@"
}
measure windows_and_displays "$@"
