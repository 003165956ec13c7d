/*
 * Records probes and unmaps, and answers probes from one stored result. unmap() leaves that result
 * alone, so a later probe gets the same answer until setProbeResult() replaces it.
 */
#include "support/neighbours/fake_port_mapper.h"

namespace tovrane::test {

FakePortMapper::FakePortMapper() : CallRecorder("portMapper") {}

DirectProbe FakePortMapper::probe(std::uint16_t internalPort, std::uint32_t lifetimeSeconds) {
  record("probe", internalPort, lifetimeSeconds);
  std::lock_guard lock(mutex_);
  return result_;
}

void FakePortMapper::unmap(std::uint16_t internalPort) { record("unmap", internalPort); }

void FakePortMapper::setProbeResult(DirectProbe result) {
  std::lock_guard lock(mutex_);
  result_ = std::move(result);
}

}  // namespace tovrane::test
