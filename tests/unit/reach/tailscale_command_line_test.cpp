/*
 * Runs small shell scripts in place of the command-line tool and checks which candidate starts and
 * what is taken from its output. The fixture writes the scripts into a temporary directory, stores
 * their paths in the settings and calls readStatus. The last test covers the settings alone and
 * starts no process.
 */
#include "reach/tailscale_command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/fake/memory_settings.h"
#include "support/test_dirs.h"

namespace tovrane {
namespace {

constexpr const char* kStatus =
    R"({"BackendState":"Running","Self":{"DNSName":"box.tail1.ts.net.","TailscaleIPs":[]}})";

class TailscaleCommandLineTest : public ::testing::Test {
 protected:
  // A stand-in tool: a shell script with the body, executable unless told otherwise.
  std::filesystem::path tool(const std::string& name, const std::string& body,
                             bool executable = true) {
    const auto path = dir / name;
    // The temporary stream closes at the end of the statement, before the script can run; Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }
  std::optional<std::string> read(const std::vector<std::filesystem::path>& commands) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& command : commands) list.push_back(command.string());
    settings.setValue(TailscaleCommandLine::kCommandsKey, list);
    return TailscaleCommandLine(settings).readStatus();
  }
  // A script that prints exactly `size` bytes: the status padded with spaces.
  std::string printing(std::size_t size) {
    // Needs a size of at least the status length, since the subtraction is unsigned. printf adds
    // no newline, so the count is exact, and spaces after the JSON leave it valid.
    const std::string status = kStatus;
    return "printf '%s' '" + status + "'; head -c " + std::to_string(size - status.size()) +
           " /dev/zero | tr '\\0' ' '";
  }

  test::TempDir dir;
  MemorySettings settings;
};

TEST_F(TailscaleCommandLineTest, StandInTools) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> expected;
  };
  // Exit status 1 voids output that would parse, and text on stderr does not disturb the JSON on
  // stdout.
  const Case cases[] = {
      {"JSON printed", std::string("echo '") + kStatus + "'; echo noise >&2", "box.tail1.ts.net"},
      {"the arguments", "[ \"$1 $2 $#\" = 'status --json 2' ] && echo '" + std::string(kStatus) + "'",
       "box.tail1.ts.net"},
      {"exit status 1", std::string("echo '") + kStatus + "'; exit 1", std::nullopt},
      {"exactly 1,048,576 bytes", printing(1048576), "box.tail1.ts.net"},
      {"one byte more", printing(1048577), std::nullopt},
      {"not JSON", "echo hello", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read({tool("tailscale", c.body)}), c.expected) << c.name;
}

TEST_F(TailscaleCommandLineTest, AHungToolIsKilled) {
  // Left alone, the script would end with status 0 after 30 seconds and its output would count.
  // exec puts sleep in the shell's own process, so killing that process ends it.
  EXPECT_EQ(read({tool("tailscale", "echo '" + std::string(kStatus) + "'; exec sleep 30")}),
            std::nullopt);
}

TEST_F(TailscaleCommandLineTest, TheFirstExecutableCandidateRuns) {
  const auto marker = dir / "ran";
  const auto notExecutable = tool("plain", "touch '" + marker.string() + "'", false);
  const auto second = tool("second", std::string("echo '") + kStatus + "'");
  // A directory usually carries the execute bit too, so that bit alone does not make a candidate.
  EXPECT_EQ(read({dir / "missing", notExecutable, dir.path(), second}), "box.tail1.ts.net");
  EXPECT_EQ(read({dir / "missing", notExecutable}), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "no process may start without a tool";
}

TEST(TailscaleCommandLine, Settings) {
  MemorySettings settings;
  TailscaleCommandLine tailscale(settings);
  EXPECT_EQ(tailscale.commands(),
            (std::vector<std::filesystem::path>{"/usr/bin/tailscale", "/usr/local/bin/tailscale",
                                                "/snap/bin/tailscale"}));
  EXPECT_EQ(tailscale.magicDNSSuffix(), "ts.net");
  // The same object has to see the new values, so they must not be cached at construction. The
  // number in the list is skipped.
  settings.setValue(TailscaleCommandLine::kCommandsKey, nlohmann::json{"/opt/ts", 3});
  settings.setValue(TailscaleCommandLine::kSuffixKey, "corp.example");
  EXPECT_EQ(tailscale.commands(), (std::vector<std::filesystem::path>{"/opt/ts"}));
  EXPECT_EQ(tailscale.magicDNSSuffix(), "corp.example");
}

}  // namespace
}  // namespace tovrane
