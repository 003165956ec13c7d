/*
 * Checks how the host cuts received bytes into lines, limits what it buffers for an unfinished
 * line and writes its own messages. Tests feed chunks through a fake connection, then look at the
 * peer's buffer and at whether the connection was cancelled. The limit depends on whether the peer
 * is authenticated, so tests that need the larger one call authenticate first. A peer that goes
 * over its limit, or whose stream ends, is closed and peerOf then returns null.
 */
#include <gtest/gtest.h>

#include "host/notices/notice_catalogue.h"
#include "remote_host_fixture.h"

namespace tovrane::test {
namespace {

class FramingTest : public RemoteHostFixture {
 protected:
  void SetUp() override {
    startHost();
    phone = connect("192.168.1.20");
  }
  std::shared_ptr<FakeConnection> phone;
};

struct CapCase {
  const char* name;
  bool authenticated;
  std::vector<std::size_t> receives;  // bytes without a newline
  bool closed;
};

class BufferCapTest : public FramingTest, public ::testing::WithParamInterface<CapCase> {};

TEST_P(BufferCapTest, ClosesOnlyBeyondTheCapOfThePeersState) {
  if (GetParam().authenticated) authenticate(*phone, "phone-1");
  for (const std::size_t size : GetParam().receives) {
    ASSERT_TRUE(phone->deliver(std::string(size, 'x')));
  }
  runUntilIdle();
  EXPECT_EQ(phone->cancelled(), GetParam().closed);
  EXPECT_EQ(peerOf(*phone) == nullptr, GetParam().closed);
  // Going over the cap closes the connection without sending an error message first.
  EXPECT_TRUE(phone->sent().empty());
}

// Before authentication 32,768 + 32,768 = 65,536 bytes may wait for a newline and one more closes
// the peer; afterwards the limit is 13,600,000.
INSTANTIATE_TEST_SUITE_P(
    Caps, BufferCapTest,
    ::testing::Values(CapCase{"UnauthenticatedAtCap", false, {32'768, 32'768}, false},
                      CapCase{"UnauthenticatedOneMore", false, {32'768, 32'768, 1}, true},
                      CapCase{"AuthenticatedAtCap", true, {13'600'000}, false},
                      CapCase{"AuthenticatedOneMore", true, {13'600'000, 1}, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(FramingTest, CutLinesNoLongerCountAgainstTheCap) {
  ASSERT_TRUE(phone->deliver(std::string(60'000, 'x') + "\n" + std::string(10, 'y')));
  EXPECT_EQ(peerOf(*phone)->buffer.size(), 10u);
  // Counted together, two runs of 60,000 would pass 65,536. The newline has already released the
  // first, so 10 + 60,000 = 60,010 bytes remain.
  ASSERT_TRUE(phone->deliver(std::string(60'000, 'z')));
  EXPECT_FALSE(phone->cancelled());
  EXPECT_EQ(peerOf(*phone)->buffer.size(), 60'010u);
}

// A line at the cap, its end and the start of the next one arrive however TCP splits them; only
// the bytes after the last line's end count.
TEST_F(FramingTest, OnlyTheLineStillArrivingCountsAgainstTheCap) {
  const std::size_t cap = RemoteHost::kAuthenticatedBufferCap;
  const std::string stream = std::string(cap - 1, 'x') + "\n" + std::string(cap, 'y');
  // The splits give the whole stream at once, many small pieces, a cut shortly before the newline,
  // and a first piece that carries the newline and 7 bytes of the next line.
  for (const std::size_t split : {stream.size(), std::size_t{32'768}, cap - 5, cap + 7}) {
    SCOPED_TRACE(split);
    auto other = connect("192.168.1.21");
    authenticate(*other, "phone-2");
    for (std::size_t at = 0; at < stream.size(); at += split) {
      ASSERT_TRUE(other->deliver(stream.substr(at, split)));
    }
    runUntilIdle();
    EXPECT_FALSE(other->cancelled());
    ASSERT_NE(peerOf(*other), nullptr);
    EXPECT_EQ(peerOf(*other)->buffer.size(), cap);
    ASSERT_TRUE(other->deliver("y"));
    EXPECT_TRUE(other->cancelled());
    other.reset();
  }
}

TEST_F(FramingTest, ABigLineLeavesNoBigBufferBehind) {
  authenticate(*phone, "phone-1");
  const std::string piece(32'768, 'x');
  // 96 pieces of 32,768 bytes are 3,145,728 in all, well below the cap, so a capacity of the full
  // cap shows it was reserved.
  for (int i = 0; i < 96; ++i) ASSERT_TRUE(phone->deliver(piece));
  // Its room was set aside once, not grown by copies.
  EXPECT_GE(peerOf(*phone)->buffer.capacity(), RemoteHost::kAuthenticatedBufferCap);
  // The newline ends the big line; only the four bytes after it stay, in a buffer cut back to the
  // kept capacity.
  ASSERT_TRUE(phone->deliver("\n{\"ty"));
  EXPECT_LE(peerOf(*phone)->buffer.capacity(), LineFramer::kKeptCapacity);
  EXPECT_EQ(peerOf(*phone)->buffer.size(), 4u);
}

TEST_F(FramingTest, EndOfStreamOrErrorClosesAfterTheLines) {
  ASSERT_TRUE(phone->deliver("{\"type\":\"ping\"}\n", true));
  runUntilIdle();
  EXPECT_TRUE(phone->cancelled());
  EXPECT_EQ(peerOf(*phone), nullptr);

  const auto other = connect("192.168.1.21");
  // An error closes the peer within deliver itself, so no idle run is needed before the checks.
  ASSERT_TRUE(other->deliver("", false, "connection reset"));
  EXPECT_TRUE(other->cancelled());
  EXPECT_EQ(peerOf(*other), nullptr);
}

TEST_F(FramingTest, EveryReceiveArmsTheNextOne) {
  ASSERT_TRUE(phone->deliver("a\nb"));
  EXPECT_TRUE(phone->hasPendingReceive());
  EXPECT_EQ(phone->lastReceiveRange(), std::make_pair(std::size_t{1}, std::size_t{32'768}));
}

TEST_F(FramingTest, SendAttachesCatalogueNoticesOnly) {
  const auto peer = peerOf(*phone);
  host->send({{"type", "activity"}, {"message", "Starting live screen…"}}, *peer);
  host->send({{"type", "activity"}, {"message", "Something else"}}, *peer);
  const auto messages = phone->sentMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].value("messageCode", ""), notice_code::kScreenConnecting);
  EXPECT_FALSE(messages[1].contains("messageCode"));
  // The JSON library keeps object keys sorted, so "message" comes before "type" whatever order
  // they were given in.
  EXPECT_EQ(phone->sent()[1], "{\"message\":\"Something else\",\"type\":\"activity\"}\n");
}

TEST_F(FramingTest, MessageThatCannotBeSerialisedIsDropped) {
  // The bytes 0xFF 0xFE are not valid UTF-8, so the JSON library refuses to serialise them. The
  // final argument asks for a close after sending, but with no line sent the connection stays
  // open.
  host->send({{"type", "error"}, {"message", std::string("\xff\xfe")}}, *peerOf(*phone), true);
  EXPECT_TRUE(phone->sent().empty());
  EXPECT_FALSE(phone->cancelled());
}

}  // namespace
}  // namespace tovrane::test
