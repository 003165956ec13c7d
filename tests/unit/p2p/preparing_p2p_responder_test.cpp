/*
 * Checks a P2PResponder wrapper that runs a preparing callback once, at the first update with a
 * non-empty device list, and passes each call on to the responder inside it.
 */
#include "reach/p2p/preparing_p2p_responder.h"

#include <gtest/gtest.h>

namespace tovrane {
namespace {

class RecordingResponder final : public P2PResponder {
 public:
  void update(std::vector<std::string> tokenHashes) override { updates.push_back(tokenHashes); }
  void stop() override { ++stops; }
  std::vector<std::vector<std::string>> updates;
  int stops = 0;
};

// Readying waits for the first paired device, happens once, and every call still reaches the
// responder.
TEST(PreparingP2PResponderTest, ReadiesOnceWhenAPairedDeviceCouldOffer) {
  auto inner = std::make_shared<RecordingResponder>();
  int prepared = 0;
  PreparingP2PResponder responder(inner, [&] { ++prepared; });

  responder.update({});
  EXPECT_EQ(prepared, 0);
  responder.update({"a"});
  EXPECT_EQ(prepared, 1);
  responder.update({"a", "b"});
  // Neither an emptied list nor a new device after it readies again: the count stays 1 through {}
  // and then {"c"}.
  responder.update({});
  responder.update({"c"});
  EXPECT_EQ(prepared, 1);
  responder.stop();

  const std::vector<std::vector<std::string>> expected{{}, {"a"}, {"a", "b"}, {}, {"c"}};
  EXPECT_EQ(inner->updates, expected);
  EXPECT_EQ(inner->stops, 1);
}

}  // namespace
}  // namespace tovrane
