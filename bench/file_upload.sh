#!/usr/bin/env bash
# Uploads of 1 GiB in 1 MB chunks through the real program over loopback TLS, with a second
# phone's ping round trips meanwhile.
#   bench/file_upload.sh [google-benchmark flags]
# Builds the default preset, starts its own X desktop when DISPLAY is unset and takes the
# machine-wide lock of port 47475 for the run. Prints the load average before and after.
set -euo pipefail
# shellcheck source=bench/desktop-bench-setup
. "$(dirname "$0")/desktop-bench-setup"

measure flock /tmp/tovrane-47475.lock build/default/bench/file_upload_bench "$@"
