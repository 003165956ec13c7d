/*
 * Answers a probe at once with a fixed refusal, ignoring both arguments.
 */
#include "reach/unavailable_port_mapper.h"

namespace tovrane {

DirectProbe UnavailablePortMapper::probe(std::uint16_t, std::uint32_t) {
  DirectProbe probe;
  probe.reachability = DirectReachability::routerRefused;
  probe.routerFound = false;
  return probe;
}

}  // namespace tovrane
