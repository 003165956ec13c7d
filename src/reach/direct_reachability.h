#pragma once

namespace tovrane {

// How a phone on the internet can reach this computer's listener directly, in this order.
// `open` and `ipv6Only` name an endpoint, which the probe's mapping and IPv6 list carry.
enum class DirectReachability {
  open,
  ipv6Only,
  off,
  checking,
  operatorNAT,
  routerRefused,
};

}  // namespace tovrane
