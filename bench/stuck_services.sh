#!/usr/bin/env bash
# A second phone's pointer round trips through the real program while a media player or the
# sound server is stopped (SIGSTOP); the program gets a session bus and a sound server of the
# bench's own.
#   bench/stuck_services.sh [google-benchmark flags]
# Builds the default preset, starts its own X desktop when DISPLAY is unset and takes the
# machine-wide lock of port 47475 for the run. Prints the load average before and after.
set -euo pipefail
# shellcheck source=bench/desktop-bench-setup
. "$(dirname "$0")/desktop-bench-setup"

measure flock /tmp/tovrane-47475.lock build/default/bench/stuck_services_bench "$@"
