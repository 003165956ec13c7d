#!/usr/bin/env bash
# The desktop's sound: AAC encode time a packet, and a tone's onset at the default output's
# monitor to the phone with the real program.
#   bench/screen_sound.sh [google-benchmark flags, e.g. --benchmark_filter=captureToWire]
# Builds the default preset, uses the caller's X desktop and PulseAudio (DISPLAY, PULSE_SERVER)
# or starts its own, and takes the machine-wide lock of port 47475. Prints the load average before
# and after, since figures taken on a busy machine are only comparable with the peers beside them.
set -euo pipefail
# shellcheck source=bench/desktop-bench-setup
. "$(dirname "$0")/desktop-bench-setup"
use_or_start_pulseaudio

measure flock /tmp/tovrane-47475.lock build/default/bench/screen_sound_bench "$@"
