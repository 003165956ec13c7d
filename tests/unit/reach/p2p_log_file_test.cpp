/*
 * Checks the peer-to-peer log: where the file lives, how a line is stamped, when old content is
 * thrown away, and what happens with concurrent or failing writes. The tests pass the time in, so
 * the expected stamps are exact, and they write into temporary folders.
 */
#include "reach/p2p_log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/test_dirs.h"

namespace tovrane {
namespace {

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const WallTime kNoon = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} +
                       std::chrono::hours{3} + std::chrono::minutes{45};

TEST(P2PLogFile, LivesInTheStateFolder) {
  test::TempDir home;
  test::ScopedEnv state("XDG_STATE_HOME", (home / "state").string());
  EXPECT_EQ(p2pLogPath(), home / "state" / "tovrane" / "Tovrane-p2p.log");
  // With XDG_STATE_HOME gone the path falls back to .local/state under HOME. p2pLogPath must read
  // the environment on each call for this to work, not keep its first result.
  test::ScopedEnv noState("XDG_STATE_HOME", std::nullopt);
  test::ScopedEnv homeDir("HOME", home.path().string());
  EXPECT_EQ(p2pLogPath(), home / ".local" / "state" / "tovrane" / "Tovrane-p2p.log");
}

TEST(P2PLogFile, AppendsStampedLinesInAPrivateFolder) {
  test::TempDir dir;
  const auto file = dir / "tovrane" / "Tovrane-p2p.log";
  appendP2PLogLine(file, "route switched on", kNoon);
  appendP2PLogLine(file, "offer received", kNoon + std::chrono::seconds(1));
  EXPECT_EQ(contents(file),
            "2026-12-15T03:45:00Z route switched on\n2026-12-15T03:45:01Z offer received\n");
  struct stat folder {};
  ASSERT_EQ(::stat(file.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST(P2PLogFile, AFileOver64000BytesIsDeletedBeforeTheNextLine) {
  // The size is checked before the append, so a file of exactly 64000 bytes stays and grows by the
  // 31-byte line to 64031. At 64001 the old content goes and just the new line is left.
  for (const std::size_t size : {std::size_t{64000}, std::size_t{64001}}) {
    test::TempDir dir;
    const auto file = dir / "Tovrane-p2p.log";
    std::ofstream(file) << std::string(size, 'x');
    appendP2PLogLine(file, "link open", kNoon);
    const std::string line = "2026-12-15T03:45:00Z link open\n";
    EXPECT_EQ(contents(file).size(), size == 64000 ? size + line.size() : line.size()) << size;
  }
}

TEST(P2PLogFile, LinesFromManyThreadsStayWholeAndFileErrorsAreIgnored) {
  test::TempDir dir;
  const auto file = dir / "Tovrane-p2p.log";
  std::vector<std::thread> threads;
  // 200 lines of 122 bytes make 24400 bytes, well below the size limit, so no deletion can lower
  // the count.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) appendP2PLogLine(file, std::string(100, 'a'), kNoon);
    });
  }
  for (auto& thread : threads) thread.join();
  std::istringstream lines(contents(file));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_EQ(line, "2026-12-15T03:45:00Z " + std::string(100, 'a'));
  }
  EXPECT_EQ(count, 200);
  appendP2PLogLine(dir / "not-a-folder" / "x" / "y", "ignored", kNoon);
  // A regular file stands where the folder should be, so the folder can't be created. The test
  // passes if the call returns without throwing.
  std::ofstream(dir / "blocker") << "file";
  appendP2PLogLine(dir / "blocker" / "Tovrane-p2p.log", "ignored", kNoon);
}

}  // namespace
}  // namespace tovrane
