#!/usr/bin/env bash
# Quits the real program many times under the sanitizers while two phones keep it busy, and
# prints how many quits were clean. Builds the asan preset first.
#   bench/quit_soak.sh [quits]     (default 100; TOVRANE_QUIT_SEED repeats a run's moments)
# Needs an X desktop (it starts its own when DISPLAY is unset) and takes the machine-wide lock of
# port 47475 for the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
quits=${1:-100}

./scripts/build asan

# shellcheck source=scripts/test-services
. scripts/test-services
use_or_start_x_desktop

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TOVRANE_QUIT_COUNT=$quits
started=$(date +%s)
status=0
flock /tmp/tovrane-47475.lock \
  ctest --test-dir build/asan -L '^quit$' --timeout $((quits * 60)) -V 2>&1 |
  grep -E '^[0-9]+: (quits:|clean quits:|quit [0-9]+:)|tests passed' || status=1
echo "took $(( $(date +%s) - started )) s for $quits quits"
exit $status
