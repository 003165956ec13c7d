#pragma once

#include <functional>

namespace tovrane {

// Notices an ICE peer that stopped answering: the agent checks the selected pair every 4 to 6 s,
// and a live peer answers every check whether or not it sends anything else. libnice itself gives
// a silent peer 50 s; this gives it 25 s after its last answer, and then calls `silent` once, on
// the agent's thread. Only peers that answered at least once are judged: one that never did is
// left to the agent's own failure.
namespace IceAnswerWatch {

// `agent` is the NiceAgent, as an opaque pointer. Watching is off (and `silent` never called)
// when the agent's library does not report its checks.
void watch(const void* agent, std::function<void()> silent);
void forget(const void* agent);

}  // namespace IceAnswerWatch

}  // namespace tovrane
