#!/bin/bash
# Runs direct_access_bench in the mac namespace of tests/integration/router/run-in-router-netns,
# once against a NAT-PMP router and once against a UPnP-only one (miniupnpd), with coturn as the
# STUN server. Usage: bench/direct_access_bench.sh BUILD_DIR   (needs root)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/default}")
exec tests/integration/router/run-in-router-netns bash -c '
set -euo pipefail
build=$1
dir=$(mktemp -d)
ip netns exec isp turnserver --stun-only --listening-ip=100.128.0.1 --listening-port=3478 \
  --no-cli --no-tls --no-dtls --no-stdout-log >/dev/null 2>&1 &
for natpmp in yes no; do
  ip netns exec router nft -f tests/integration/router/miniupnpd.nft
  sed "s/NATPMP/$natpmp/" > "$dir/miniupnpd.conf" <<CONF
ext_ifname=wan0
listening_ip=lan0
port=5000
enable_natpmp=NATPMP
enable_upnp=yes
secure_mode=yes
uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b
upnp_table_name=miniupnpd
upnp_nat_table_name=miniupnpd
upnp_forward_chain=miniupnpd
upnp_nat_chain=prerouting_miniupnpd
upnp_nat_postrouting_chain=postrouting_miniupnpd
allow 1024-65535 192.168.77.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
CONF
  ip netns exec router miniupnpd -f "$dir/miniupnpd.conf" -d -4 2>/dev/null &
  router=$!
  sleep 1
  echo "== NAT-PMP $natpmp (load $(cut -d" " -f1-3 /proc/loadavg))"
  if [ $natpmp = yes ]; then filter="RouterProbe|NatpmpcMapping|HostileDescription|TailscaleReadStatus|SilentRouter"
  else filter="RouterProbe|UpnpcMapping"; fi
  TOVRANE_BENCH_ROUTER=1 "$build/bench/direct_access_bench" --benchmark_filter="$filter"

  kill $router; wait $router 2>/dev/null || true
  ip netns exec router nft delete table inet miniupnpd
done
' bash "$build"
