/*
 * Exercises the socket relay from connection to delivery: clients connect to a socket in a home
 * folder, and the tests look at what is delivered, at file modes and at the reported problem. Most
 * tests drive the relay through a RelayHarness, one runs it as a separate program under another
 * user, and the last reads a socket pair directly. Connections are served one after the other, and
 * several tests build on that: when a later message arrives first, an earlier one was dropped. Two
 * tests need root and are skipped without it.
 */
#include "notify/socket_notify_relay.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "base/file_descriptor.h"
#include "notify/notify_connection_reader.h"
#include "notify/notify_message_header.h"
#include "support/notify/relay_harness.h"
#include "support/run_program.h"
#include "support/spawned_process.h"

namespace tovrane::test {
namespace {

namespace fs = std::filesystem;

// Uses lstat so that a symbolic link is seen as a link and not as its target. The result still
// holds the file type bits, so callers mask it before comparing permissions or pass it to
// S_ISSOCK. If lstat fails, the test is marked failed and 0 comes back.
mode_t modeOf(const fs::path& path) {
  struct stat found {};
  EXPECT_EQ(::lstat(path.c_str(), &found), 0) << path;
  return found.st_mode;
}

// Five of the nine messages must vanish. Four have a bad header or none; the system message with
// an empty object parses but has nothing to show.
TEST(SocketNotifyRelayTest, MessagesBecomeDeliveriesInOrder) {
  RelayHarness harness;
  ASSERT_TRUE(harness.start());
  const auto socket = harness.folder().socketPath();
  const std::string messages[] = {
      "source:Claude\n{\"hook_event_name\":\"Stop\"}",
      "source:claude-code\nrejected name",
      "source:claude\r\nrejected CR LF",
      "no header at all",
      "source:claude",
      "source:\nempty name",
      "source:deploybot\n{\"title\":\"Deploy\",\"message\":\"done\"}",
      "source:system\n{}",
      "source:codex\n{\"type\":\"approval-requested\",\"message\":\"Approve?\"}",
  };
  // Sending succeeds for the malformed messages too, so a client does not learn from it that its
  // message was dropped.
  for (const auto& message : messages) ASSERT_TRUE(sendToRelay(socket, message)) << message;

  const std::vector<Delivered> expected = {
      {"claude", "Claude Code", "Finished", false},
      {"other", "Mac", "empty name", true},
      {"other", "Deploy", "done", true},
      {"codex", "Codex", "Approve?", true},
  };
  // The codex message is sent last and expected last, so a message wrongly accepted before it
  // would show up in this list.
  EXPECT_EQ(harness.waitForDeliveries(expected.size()), expected);
}

TEST(SocketNotifyRelayTest, FolderSocketAndHelperAreThisUsersOnly) {
  TempDir home;
  const auto folder = NotifyFolder::inHome(home.path());
  // A folder left open to others is narrowed; a stale socket file is replaced.
  fs::create_directory(folder.path);
  ::chmod(folder.path.c_str(), 0755);
  // The temporary stream closes at the end of the statement, so a plain file already lies at the
  // socket's path when the relay starts. bind fails on an existing path, so the relay has to
  // remove it first.
  std::ofstream(folder.socketPath()) << "stale";
  RelayHarness harness(home.path());
  ASSERT_TRUE(harness.start());

  // The mask 07777 also covers the setuid, setgid and sticky bits, so none of these may be set
  // either.
  EXPECT_EQ(modeOf(folder.path) & 07777, 0700u);
  EXPECT_TRUE(S_ISSOCK(modeOf(folder.socketPath())));
  EXPECT_EQ(modeOf(folder.socketPath()) & 0777, 0600u);
  // The helper itself is readable and executable by everyone; it is the 0700 folder around it that
  // keeps other ordinary users out.
  EXPECT_EQ(modeOf(folder.helperPath()) & 07777, 0755u);
  ASSERT_TRUE(sendToRelay(folder.socketPath(), "source:other\nhello"));
  EXPECT_EQ(harness.waitForDeliveries(1).size(), 1u);
}

TEST(SocketNotifyRelayTest, SecondStartChangesNothing) {
  RelayHarness harness;
  ASSERT_TRUE(harness.start());
  struct stat before {};
  ASSERT_EQ(::stat(harness.folder().socketPath().c_str(), &before), 0);
  harness.relay().start();
  // The delivery shows that the first listener survived the second start; the inode comparison
  // below shows that its socket file was left in place.
  ASSERT_TRUE(sendToRelay(harness.folder().socketPath(), "source:other\nstill here"));
  EXPECT_EQ(harness.waitForDeliveries(1).size(), 1u);
  struct stat after {};
  ASSERT_EQ(::stat(harness.folder().socketPath().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the socket was not bound afresh";
}

TEST(SocketNotifyRelayTest, SocketPathOverTheLimitLeavesNoListener) {
  TempDir base;
  // home + "/.tovrane/notify.sock" (21 bytes) at exactly the limit, then one byte over.
  for (const std::size_t total : {std::size_t{103}, std::size_t{104}}) {
    SCOPED_TRACE(total);
    // The 1 is the slash before the home folder's name. With a base of 20 bytes, fixed is 42 and
    // the name gets 61 letters for a total of 103: 20 + 1 + 61 + 21.
    const std::size_t fixed = base.path().string().size() + 1 + 21;
    ASSERT_LT(fixed, total) << "temporary folder too deep for this test";
    const fs::path home = base.path() / std::string(total - fixed, 'h');
    fs::create_directory(home);
    RelayHarness harness(home);
    ASSERT_EQ(harness.folder().socketPath().string().size(), total);
    EXPECT_EQ(harness.start(), total == 103);
    if (total == 103) {
      EXPECT_EQ(harness.relay().problem(), std::nullopt);
      continue;
    }
    // Nothing is left for agents to use, and the relay says why.
    EXPECT_EQ(harness.relay().problem(),
              (NotifyRelayProblem{
                  NotifyRelayProblem::Kind::pathTooLong, harness.folder().socketPath(), {}}));
    EXPECT_FALSE(fs::exists(harness.folder().helperPath()));
    const std::string said = harness.relay().problem()->describe();
    EXPECT_NE(said.find(harness.folder().socketPath().string() + " is 104 bytes long"),
              std::string::npos)
        << said;
  }
}

TEST(SocketNotifyRelayTest, FolderOfAnotherUserIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
  TempDir home;
  const auto folder = NotifyFolder::inHome(home.path());
  fs::create_directory(folder.path);
  // Root may write into the folder whoever owns it, so file permissions alone would not stop the
  // relay here. It has to look at the owner, and do so before it writes the helper or binds the
  // socket.
  ASSERT_EQ(::chown(folder.path.c_str(), 65534, 65534), 0);
  RelayHarness harness(home.path());
  EXPECT_FALSE(harness.start());
  EXPECT_FALSE(fs::exists(folder.helperPath()));
  EXPECT_FALSE(fs::exists(folder.socketPath()));
}

// Root passes the socket's file mode, so only the peer-credential check can refuse it: the relay
// runs as nobody, a root client is refused and a client of nobody's gets through after it.
TEST(SocketNotifyRelayTest, ClientOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the relay as another user";
  constexpr uid_t kNobody = 65534;
  TempDir base;
  // The relay's user must be able to pass through the base folder to reach both its home and the
  // copied probe.
  fs::permissions(base.path(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  const auto home = base.path() / "home";
  fs::create_directory(home);
  ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
  // The build folder may be out of nobody's reach (a checkout under /root).
  const auto probe = base.path() / "notify_relay_probe";
  fs::copy_file(TOVRANE_NOTIFY_RELAY_PROBE, probe);
  const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
  // Puts setpriv in front of a command, which then runs with user and group 65534 and without
  // root's supplementary groups. Both the relay and the helper client go through this, so their
  // user ids match.
  const auto asNobodyRun = [&](std::vector<std::string> command) {
    command.insert(command.begin(), asNobody.begin(), asNobody.end());
    return command;
  };
  const std::map<std::string, std::string> env{{"HOME", home.string()}};
  SpawnedProcess relay(asNobodyRun({probe.string(), home.string()}), env);
  // Nothing may be sent before this line appears, as the socket need not exist until then.
  ASSERT_TRUE(relay.waitForLine("listening", std::chrono::seconds(20)))
      << "is $TMPDIR within reach of uid 65534? " << testing::PrintToString(relay.lines());

  const auto folder = NotifyFolder::inHome(home);
  // Root's send still succeeds: the refusal shows only in the delivery that never comes.
  ASSERT_TRUE(sendToRelay(folder.socketPath(), "source:other\nfrom root"));
  const auto owner = runProgram(
      asNobodyRun({"dash", folder.helperPath().string(), "other", "from the relay's user"}),
      std::chrono::seconds(30), env);
  EXPECT_EQ(owner.exitCode, 0) << owner.output;
  // One queue serves both in turn: had root's message been taken, it would come first.
  EXPECT_EQ(relay.nextLine(std::chrono::seconds(20)), "other|Mac|from the relay's user|1");
}

// A client that sends a byte every 300 ms for ever is cut at the connection's deadline: what
// it sent so far is delivered, and the next client is served.
TEST(SocketNotifyRelayTest, TricklingClientIsCutAndTheNextIsServed) {
  RelayHarness harness;
  ASSERT_TRUE(harness.start());
  const auto socket = harness.folder().socketPath();
  std::atomic<bool> cutByRelay{false};
  std::thread trickler([&] {
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating NUL is not copied; it comes from address{}, which zeroes the whole
    // structure.
    std::memcpy(address.sun_path, socket.c_str(), socket.string().size());
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      return;
    }
    std::string_view header = "source:other\n";
    ::send(fd.get(), header.data(), header.size(), MSG_NOSIGNAL);
    // Bounded only so a broken relay cannot hang the test.
    for (int i = 0; i < 200; ++i) {
      // MSG_NOSIGNAL makes a send to a closed connection return an error; without it, SIGPIPE
      // would end the whole test program. The loop gives up after about 60 s, 200 sends 300 ms
      // apart.
      if (::send(fd.get(), "t", 1, MSG_NOSIGNAL) != 1) {
        cutByRelay = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  // Queued behind the trickler on the relay's one queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(sendToRelay(socket, "source:other\nnext"));
  // Joining first makes sure the trickler has finished and cutByRelay holds its final value.
  trickler.join();
  EXPECT_TRUE(cutByRelay);
  const auto& delivered = harness.waitForDeliveries(2);
  ASSERT_EQ(delivered.size(), 2u);
  // How many bytes arrive before the cut depends on timing, so only their content is checked:
  // nothing but the letter t, with the header removed.
  EXPECT_EQ(delivered[0].body.find_first_not_of('t'), std::string::npos) << delivered[0].body;
  EXPECT_EQ(delivered[1].body, "next");
}

TEST(SocketNotifyRelayTest, StopWakesTheRelayWhileAClientIsSilent) {
  RelayHarness harness;
  ASSERT_TRUE(harness.start());
  FileDescriptor silent(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto socket = harness.folder().socketPath().string();
  std::memcpy(address.sun_path, socket.data(), socket.size());
  ASSERT_EQ(::connect(silent.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
            0);
  // The client is connected but has sent nothing, so the relay may be waiting for its bytes when
  // stop is called. The second call checks that stopping twice does no harm.
  harness.relay().stop();
  harness.relay().stop();
  EXPECT_TRUE(harness.deliveries().empty());
}

// What the reader takes from one connection, with all bytes already waiting.
std::string readAll(std::string_view bytes) {
  int pair[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  FileDescriptor reader(pair[0]);
  FileDescriptor writer(pair[1]);
  // Writing and reading happen one after the other on the same thread, so the buffer must take all
  // the bytes at once. Otherwise writeAll would block with nobody reading.
  int size = 1 << 20;
  ::setsockopt(writer.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  EXPECT_FALSE(writeAll(writer.get(), bytes));
  // Closing the writing end puts an end of file after the waiting bytes, so a short input ends
  // there and not at a time limit.
  writer.reset();
  // An eventfd with a count of zero never becomes readable, so it stands for a stop signal that is
  // not given.
  FileDescriptor never(::eventfd(0, EFD_CLOEXEC));
  return readNotifyConnection(reader.get(), never.get(), NotifyReadLimits{});
}

TEST(SocketNotifyRelayTest, LongMessagesAreCutAfterTheReadThatPassesSixteenKilobytes) {
  const std::string header = "source:other\n";
  const auto read = readAll(header + std::string(40'000 - header.size(), 'a'));
  EXPECT_GE(read.size(), NotifyReadLimits::kEnoughBytes);
  // The upper bound leaves room for one last read: with 16,383 bytes the reader does not have
  // enough yet, and 4,096 more make 20,479.
  EXPECT_LE(read.size(), 20'479u);
  EXPECT_TRUE(parseNotifyMessage(read).has_value());

  // Two-byte characters straddling byte 16,384: the cut breaks one, so the message is dropped.
  std::string straddling = header + std::string(16'383 - header.size(), 'a');
  while (straddling.size() < 40'000) straddling += "\xC3\xA9";
  const auto cut = readAll(straddling);
  // Here the cut falls exactly at 16,384 bytes: 16,383 of header and letters, then the first byte
  // of a two-byte character. The lone \xC3 is invalid UTF-8, and that rejects the whole message.
  ASSERT_EQ(cut.size(), NotifyReadLimits::kEnoughBytes);
  EXPECT_FALSE(parseNotifyMessage(cut).has_value());
}

}  // namespace
}  // namespace tovrane::test
