// A damaged secure store at start-up, file by file: each case names the file and what is wrong
// with it on stderr, in the event log and in the panel's state. An item the host cannot do
// without stops it as before; an unusable identity or host id is replaced, and its old bytes stay
// beside it with the item's own mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "host/remote_host.h"
#include "platform/linux/file_secret_store.h"
#include "support/fake_host_world.h"
#include "support/test_dirs.h"
#include "trust/device_registry.h"
#include "trust/host_identity.h"
#include "trust/secure_store.h"

namespace tovrane::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRegistry = DeviceRegistry::kDefaultAccount;
constexpr std::string_view kHostID = RemoteHost::kHostIDAccount;
constexpr std::string_view kKey = HostIdentity::kKeyAccount;
constexpr std::string_view kCertificate = HostIdentity::kCertificateAccount;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void replaceWith(const fs::path& path, const std::string& bytes) {
  fs::remove(path);
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

struct DamageCase {
  const char* name;
  std::string_view account;                     // whose file is damaged
  std::function<void(const fs::path&)> damage;  // given the item's file
  bool serves;         // the host goes on (with a new item) rather than refusing to start
  const char* reason;  // what the messages say is wrong
  bool needsNonRoot = false;
};

class DamagedStoreTest : public ::testing::TestWithParam<DamageCase> {
 protected:
  fs::path itemFile(std::string_view account) const {
    return folder_ / FileSecretStore::fileNameFor(account);
  }

  TempDir dir_;
  fs::path folder_ = dir_.path() / "secure";
  FileSecretStore store_{folder_};
};

TEST_P(DamagedStoreTest, SaysWhichFileAndWhy) {
  const DamageCase& c = GetParam();
  if (c.needsNonRoot && ::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  // A healthy store first, as a start on the same clock leaves it: identity, host id and a
  // device list.
  {
    FakeHostWorld first(FakeHostWorld::Transport::fake, false,
                        [this](FakeHostWorld& w) { w.realSecrets = &store_; });
    SecureStore(store_).save("[]", kRegistry);
  }
  const fs::path file = itemFile(c.account);
  c.damage(file);
  const std::string damaged = fs::is_regular_file(file) ? readFile(file) : std::string();

  testing::internal::CaptureStderr();
  FakeHostWorld world(FakeHostWorld::Transport::fake, false,
                      [this](FakeHostWorld& w) { w.realSecrets = &store_; });
  const std::string said = testing::internal::GetCapturedStderr();
  const auto& state = world.host->published();

  const std::string reason = c.reason;
  EXPECT_NE(said.find(file.string()), std::string::npos) << said;
  EXPECT_NE(said.find(reason), std::string::npos) << said;
  bool logged = false;
  for (const auto& event : world.host->eventLog().events()) {
    logged = logged || (event.text.find(file.filename().string()) != std::string::npos &&
                        event.text.find(reason) != std::string::npos);
  }
  EXPECT_TRUE(logged) << "no event names " << file.filename() << " and " << reason;

  if (!c.serves) {
    // Refused as before, now with the file and the reason; nothing was touched.
    EXPECT_TRUE(state.status.starts_with("Indítási hiba: ")) << state.status;
    EXPECT_NE(state.status.find(file.string()), std::string::npos) << state.status;
    EXPECT_NE(state.status.find(reason), std::string::npos) << state.status;
    if (fs::is_regular_file(file)) {
      EXPECT_EQ(readFile(file), damaged);
    }
    return;
  }
  EXPECT_FALSE(state.status.starts_with("Indítási hiba: ")) << state.status;
  ASSERT_EQ(state.storeNotices.empty(), false);
  std::string notices;
  for (const auto& notice : state.storeNotices) notices += notice + "\n";
  EXPECT_NE(notices.find(file.string()), std::string::npos) << notices;
  EXPECT_NE(notices.find(reason), std::string::npos) << notices;
  // The damaged bytes are kept beside the new item, as private as the item was.
  bool kept = false;
  const std::string asidePrefix =
      "aside-" + file.filename().string().substr(std::string_view("item-").size()) + "-";
  for (const auto& entry : fs::directory_iterator(folder_)) {
    if (!entry.path().filename().string().starts_with(asidePrefix)) continue;
    kept = readFile(entry.path()) == damaged;
    struct stat info {};
    ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << entry.path();
    EXPECT_NE(notices.find(entry.path().string()), std::string::npos) << notices;
  }
  EXPECT_TRUE(kept) << "the damaged bytes of " << file << " are gone";
  EXPECT_NE(readFile(file), damaged);
}

const auto garbage = [](const fs::path& file) { replaceWith(file, "\x01garbage\xff"); };

INSTANTIATE_TEST_SUITE_P(
    FileKinds, DamagedStoreTest,
    testing::Values(
        DamageCase{"garbageDeviceList", kRegistry, garbage, false, "the file is not JSON"},
        DamageCase{"emptyDeviceList", kRegistry,
                   [](const fs::path& file) { replaceWith(file, ""); }, false, "the file is empty"},
        DamageCase{"deviceListNotAList", kRegistry,
                   [](const fs::path& file) { replaceWith(file, R"({"a":1})"); }, false,
                   "the file is not a list of paired devices"},
        DamageCase{"deviceListIsAFolder", kRegistry,
                   [](const fs::path& file) {
                     fs::remove(file);
                     fs::create_directory(file);
                   },
                   false, "is a folder, not a file"},
        DamageCase{"deviceListOfAnotherUser", kRegistry,
                   [](const fs::path& file) { ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0); },
                   false, "belongs to another user (uid 65534)"},
        DamageCase{"unreadableDeviceList", kRegistry,
                   [](const fs::path& file) { fs::permissions(file, fs::perms::none); }, false,
                   "cannot be opened: Permission denied", true},
        DamageCase{"hostIdIsAFolder", kHostID,
                   [](const fs::path& file) {
                     fs::remove(file);
                     fs::create_directory(file);
                   },
                   false, "is a folder, not a file"},
        DamageCase{"garbageHostId", kHostID, garbage, true, "is not text (9 bytes)"},
        DamageCase{"garbageKey", kKey, garbage, true, "not a DER private key"},
        DamageCase{"garbageCertificate", kCertificate, garbage, true,
                   "not a DER certificate"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovrane::test
