#pragma once

#include "reach/port_mapper.h"

namespace tovrane {

// The port mapper of a build without router mapping: it finds no router, maps nothing and so
// offers no direct endpoint.
class UnavailablePortMapper final : public PortMapper {
 public:
  DirectProbe probe(std::uint16_t internalPort, std::uint32_t lifetimeSeconds) override;
  void unmap(std::uint16_t) override {}
};

}  // namespace tovrane
