/*
 * Checks the bridge that carries bytes between a data channel and a stream connection to a
 * loopback port. Both ends are fakes: the test feeds channel bytes in through onData and completes
 * loopback reads with deliver(). The bridge keeps one receive outstanding, sends what it brings as
 * one channel message and asks for the next, unless too much is waiting in the channel. The fakes
 * call back directly, without threads, so each effect can be checked right after the call that
 * causes it.
 */
#include "reach/p2p/p2p_bridge.h"

#include <gtest/gtest.h>


namespace tovrane {
namespace {

// The channel side, with a buffered amount the test sets.
class FakeChannelEnd final : public BridgedChannel {
 public:
  void setOnData(std::function<void(std::string)> f) override { onData = std::move(f); }
  void setOnClose(std::function<void(const std::string&)> f) override { onClose = std::move(f); }
  void setOnBufferDrained(std::function<void()> f) override { onDrained = std::move(f); }
  bool hasChannel() const override { return channel; }
  bool channelIsOpen() const override { return channel && open; }
  std::uint64_t bufferedAmount() const override {
    // The first look gets buffered and later ones get the substitute. Reads are counted only while
    // a substitute is set, because the left side of the condition is tested first.
    if (bufferedAfterPauseCheck && ++bufferReads > 1) return *bufferedAfterPauseCheck;
    return buffered;
  }
  bool send(std::string_view bytes) override {
    sent.emplace_back(bytes);
    // A refused message has already been recorded above, so sent shows attempts and not only
    // successes.
    return sendsSucceed;
  }
  void close() override { ++closeCount; }

  std::function<void(std::string)> onData;
  std::function<void(const std::string&)> onClose;
  std::function<void()> onDrained;
  bool channel = true;
  bool open = true;
  std::uint64_t buffered = 0;
  // The amount a second look finds: a drain that came between the look and the pause.
  std::optional<std::uint64_t> bufferedAfterPauseCheck;
  mutable int bufferReads = 0;
  bool sendsSucceed = true;
  std::vector<std::string> sent;
  int closeCount = 0;
};

// The loopback side: the test makes it ready and answers each receive.
class ScriptedConnector final : public StreamConnector {
 public:
  struct Link {
    SocketAddress to;
    Handlers handlers;
    std::string received;
    std::vector<std::size_t> receives;  // the largest size of every receive asked for
    StreamConnection::ReceiveHandler pendingReceive;
    StreamConnection::SendHandler lastSendDone;
    bool destroyed = false;
  };

  class Connection final : public StreamConnection {
   public:
    explicit Connection(std::shared_ptr<Link> link) : link_(std::move(link)) {}
    ~Connection() override { link_->destroyed = true; }
    void send(std::string bytes, SendHandler done) override {
      // Joins the pieces, so tests check the order of the bytes but not how they were divided into
      // sends.
      link_->received += bytes;
      // Kept and not called: a send stays unfinished until the test decides its outcome, and a
      // newer send replaces the handler.
      link_->lastSendDone = std::move(done);
    }
    void receive(std::size_t maxBytes, ReceiveHandler done) override {
      EXPECT_FALSE(link_->pendingReceive) << "a second receive while one is outstanding";
      link_->receives.push_back(maxBytes);
      link_->pendingReceive = std::move(done);
    }

   private:
    std::shared_ptr<Link> link_;
  };

  std::unique_ptr<StreamConnection> connect(const SocketAddress& to, Handlers handlers) override {
    // Shared between the connector and the connection, so the test can still read it after the
    // bridge has destroyed its connection.
    link = std::make_shared<Link>();
    link->to = to;
    link->handlers = std::move(handlers);
    return std::make_unique<Connection>(link);
  }

  // Completes the outstanding receive.
  void deliver(std::string bytes, bool ended = false, bool failed = false) {
    ASSERT_TRUE(link->pendingReceive);
    auto done = std::move(link->pendingReceive);
    // Cleared before the handler runs, because the handler may ask for the next receive at once
    // and would then trip the check for a second one. A moved-from function is not guaranteed to
    // be empty, hence the explicit reset.
    link->pendingReceive = nullptr;
    done(std::move(bytes), ended, failed);
  }

  std::shared_ptr<Link> link;
};

class P2PBridgeTest : public ::testing::Test {
 public:  // the cases of a table drive the fixture
  // Replaces any earlier bridge and link. A case that needs a fresh channel has to assign channel_
  // first, since the bridge takes it here.
  void start() {
    bridge_ = std::make_shared<P2PBridge>(connector_, 47476, channel_, [this] { ++ends_; });
    bridge_->start();
  }
  void startReady() {
    start();
    connector_.link->handlers.ready();
  }
  std::size_t receiveCount() const { return connector_.link->receives.size(); }

  ScriptedConnector connector_;
  std::shared_ptr<FakeChannelEnd> channel_ = std::make_shared<FakeChannelEnd>();
  std::shared_ptr<P2PBridge> bridge_;
  int ends_ = 0;
};

TEST_F(P2PBridgeTest, ConnectsToTheLoopbackPortAndForwardsChannelBytesInOrderOnceReady) {
  start();
  EXPECT_EQ(connector_.link->to, (SocketAddress{"127.0.0.1", 0, 47476}));
  channel_->onData("client");
  channel_->onData("hello");
  // Before the connection is ready, channel bytes are held back and no read is started; ready()
  // releases both.
  EXPECT_EQ(connector_.link->received, "");
  EXPECT_EQ(receiveCount(), 0u);
  connector_.link->handlers.ready();
  channel_->onData(" more");
  EXPECT_EQ(connector_.link->received, "clienthello more");
  EXPECT_EQ(connector_.link->receives, std::vector<std::size_t>{16384});
}

TEST_F(P2PBridgeTest, ListenerBytesGoOutOneMessagePerReadAndReadingPausesAbove1MiB) {
  const struct {
    std::uint64_t buffered;
    // One receive comes from ready(), so a count of 2 means reading went on. Exactly 1 MiB still
    // allows it and one byte more does not.
    bool readsOn;
  } cases[] = {{1048576, true}, {1048577, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buffered);
    channel_ = std::make_shared<FakeChannelEnd>();
    startReady();
    channel_->buffered = c.buffered;
    connector_.deliver(std::string(16384, 'x'));
    ASSERT_EQ(channel_->sent.size(), 1u);
    EXPECT_EQ(channel_->sent[0].size(), 16384u);
    EXPECT_EQ(receiveCount(), c.readsOn ? 2u : 1u);
  }
}

TEST_F(P2PBridgeTest, PausedReadingResumesWithExactlyOneReadOnADrain) {
  startReady();
  // 2097152 bytes, well above the 1 MiB limit, so the next delivery pauses reading.
  channel_->buffered = 2 << 20;
  connector_.deliver("a");
  ASSERT_EQ(receiveCount(), 1u);
  channel_->onDrained();  // the peer only reports amounts at or below 262,143
  EXPECT_EQ(receiveCount(), 2u);
  channel_->onDrained();
  EXPECT_EQ(receiveCount(), 2u) << "a drain while reading starts no second read";
}

TEST_F(P2PBridgeTest, ADrainBeforeThePauseIsNotLost) {
  startReady();
  channel_->buffered = 2 << 20;
  // The first look sees 2 MiB and leads to the pause; the second sees a drained buffer. No
  // onDrained call follows, so only that second look can start the read expected here.
  channel_->bufferedAfterPauseCheck = 262143;
  connector_.deliver("a");
  EXPECT_EQ(receiveCount(), 2u);

  channel_ = std::make_shared<FakeChannelEnd>();
  startReady();
  channel_->buffered = 2 << 20;
  // One byte above the drain mark: the second look must not count this as drained, and reading
  // stays paused.
  channel_->bufferedAfterPauseCheck = 262144;
  connector_.deliver("a");
  EXPECT_EQ(receiveCount(), 1u);
}

TEST_F(P2PBridgeTest, EmptyReadsForwardNothingAndBytesForAClosedChannelAreDropped) {
  startReady();
  // An empty read without the ended flag is not the end of the stream, so the bridge simply reads
  // again.
  connector_.deliver("");
  EXPECT_TRUE(channel_->sent.empty());
  EXPECT_EQ(receiveCount(), 2u);
  // Bytes that arrive now are dropped while reading continues; a channel that is not open does not
  // end the bridge by itself.
  channel_->open = false;
  connector_.deliver("late");
  EXPECT_TRUE(channel_->sent.empty());
  EXPECT_EQ(receiveCount(), 3u);
  EXPECT_EQ(ends_, 0);
}

TEST_F(P2PBridgeTest, EveryCauseEndsTheBridgeOnceClosingBothSides) {
  const struct {
    const char* name;
    std::function<void(P2PBridgeTest&)> cause;
  } cases[] = {
      {"listener closed", [](P2PBridgeTest& t) { t.connector_.deliver("bye", true); }},
      {"read failed", [](P2PBridgeTest& t) { t.connector_.deliver("", false, true); }},
      {"send failed", [](P2PBridgeTest& t) { t.connector_.link->lastSendDone(false); }},
      {"channel closed", [](P2PBridgeTest& t) { t.channel_->onClose("channel closed"); }},
      {"channel refused",
       [](P2PBridgeTest& t) {
         t.channel_->sendsSucceed = false;
         t.connector_.deliver("x");
       }},
      {"bridge ended", [](P2PBridgeTest& t) { t.bridge_->end(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    channel_ = std::make_shared<FakeChannelEnd>();
    ends_ = 0;
    startReady();
    // Gives the link a send in progress, which the "send failed" case needs for its lastSendDone.
    channel_->onData("x");
    c.cause(*this);
    // By now the cause has ended the bridge. This call and the onClose after it must neither
    // report a second end nor close the channel again.
    bridge_->end();
    channel_->onClose("closed");
    EXPECT_EQ(ends_, 1);
    EXPECT_EQ(channel_->closeCount, 1);
    EXPECT_TRUE(connector_.link->destroyed);
  }
}

TEST_F(P2PBridgeTest, MoreThan16MiBWaitingForTheConnectionEndsTheLink) {
  start();
  // 16 times 1 MiB is exactly the 16777216 bytes that may wait, since ready() is never called; the
  // single byte after the loop goes over.
  for (int i = 0; i < 16; ++i) channel_->onData(std::string(1 << 20, 'a'));
  EXPECT_EQ(ends_, 0);
  channel_->onData("b");
  EXPECT_EQ(ends_, 1);
}

TEST_F(P2PBridgeTest, AFailedConnectionEndsTheLink) {
  start();
  // Fails before ready() was ever called; the channel still has to be closed and the end reported.
  connector_.link->handlers.failed("refused");
  EXPECT_EQ(ends_, 1);
  EXPECT_EQ(channel_->closeCount, 1);
}

}  // namespace
}  // namespace tovrane
