#!/usr/bin/env bash
# A paired phone's wait for "ready" during a reconnecting flood from one address, and the end of
# a vanished phone's session, through the real program.
#   bench/unruly_clients.sh [google-benchmark flags]
# Builds the default preset, starts its own X desktop when DISPLAY is unset and takes the
# machine-wide lock of port 47475 for the run. Needs root for the vanished phone's namespace.
set -euo pipefail
# shellcheck source=bench/desktop-bench-setup
. "$(dirname "$0")/desktop-bench-setup"
use_or_start_pulseaudio

measure flock /tmp/tovrane-47475.lock build/default/bench/unruly_clients_bench "$@"
