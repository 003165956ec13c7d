#pragma once

#include <mutex>

#include "reach/port_mapper.h"
#include "support/neighbours/call_recorder.h"

namespace tovrane::test {

// Answers every probe with the scripted result (router refused, no router, by default).
class FakePortMapper final : public PortMapper, public CallRecorder {
 public:
  FakePortMapper();

  DirectProbe probe(std::uint16_t internalPort, std::uint32_t lifetimeSeconds) override;
  void unmap(std::uint16_t internalPort) override;

  void setProbeResult(DirectProbe result);

 private:
  mutable std::mutex mutex_;
  DirectProbe result_;
};

}  // namespace tovrane::test
