#!/usr/bin/env bash
# The real program's P2P route from aiortc phones: offer → answer and → "ready", ping over the
# route next to direct TLS, memory with three live links. Everything runs in the private network
# namespace of the P2P tests, so port 47475 there is the namespace's own.
#   bench/p2p_route.sh [google-benchmark flags, e.g. --benchmark_filter=Ping]
# Builds the default preset and starts its own X desktop when DISPLAY is unset. Prints the load
# average before and after.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/build default

# shellcheck source=scripts/test-services
. scripts/test-services
use_or_start_x_desktop

echo "load average before: $(cat /proc/loadavg)"
tests/integration/p2p/run-in-p2p-netns build/default/bench/p2p_route_bench "$@"
echo "load average after: $(cat /proc/loadavg)"
