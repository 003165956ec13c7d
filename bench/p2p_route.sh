#!/usr/bin/env bash
# The P2P route's benchmarks, in the private network namespace of the P2P tests (port 47475 there
# is the namespace's own; the lock still keeps two runs from sharing the machine's figures).
#   bench/p2p_route.sh [google-benchmark flags, e.g. --benchmark_filter=Ping]
#     the real program from phones: offer → answer and → "ready", ping over the route next to
#     direct TLS, memory with three live links, a vanished phone's time to the end of its link,
#     threads, descriptors and memory left per ended link
#   bench/p2p_route.sh --throughput [google-benchmark flags]
#     the data channel to a webrtcbin phone, through the bridge and fed directly
# Builds what it runs and starts its own X desktop when DISPLAY is unset. Prints the load average
# before and after.
set -euo pipefail

bench=p2p_route_bench
if [[ "${1:-}" == --throughput ]]; then
  bench=p2p_channel_throughput_bench
  shift
fi

# shellcheck source=bench/desktop-bench-setup
. "$(dirname "$0")/desktop-bench-setup"

measure flock /tmp/tovrane-47475.lock \
  tests/integration/p2p/run-in-p2p-netns "build/default/bench/$bench" "$@"
