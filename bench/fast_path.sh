#!/usr/bin/env bash
# The real program from outside, next to its peers in the same run: ping round trips against a
# socat TLS echo, "move" to X motion with 1, 4 and 16 phones against two XTEST programs (one
# behind socat, one serving TLS on a single thread), TLS handshakes against `openssl s_server`,
# 13 MB lines against a socat TLS sink, a ping under big lines, and memory.
#   bench/fast_path.sh [google-benchmark flags, e.g. --benchmark_filter=Ping]
# Builds the default preset, starts its own X desktop when DISPLAY is unset and its own
# PulseAudio when PULSE_SERVER is unset (the host reads the volume every 2 s while phones are
# connected, as on a desktop with sound), and takes the machine-wide lock of port 47475 for the
# run. Prints the load average before and after, since figures taken on a busy machine are only
# comparable with the peers measured beside them.
set -euo pipefail
# shellcheck source=bench/desktop-bench-setup
. "$(dirname "$0")/desktop-bench-setup"
use_or_start_pulseaudio

measure flock /tmp/tovrane-47475.lock build/default/bench/real_app_fast_path_bench "$@"
