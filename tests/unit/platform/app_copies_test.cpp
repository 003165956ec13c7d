// Other copies of the app on disk, recognised by the app note in their ELF file. This test
// program carries the note itself, so copies of it stand in for copies of the app.
#include "platform/linux/app_copies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/app_identity.h"
#include "platform/linux/elf_app_note.h"
#include "support/test_dirs.h"

namespace tovrane {
namespace {

namespace fs = std::filesystem;

// The kernel's link to the running binary, here the test program with its note.
fs::path self() { return fs::read_symlink("/proc/self/exe"); }

// Gives an empty string if the file cannot be opened.
std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeExecutable(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are written before the
  // mode is set.
  std::ofstream(file, std::ios::binary) << bytes;
  fs::permissions(file, fs::perms::owner_all);
}

std::string run(const std::string& command) {
  // pclose runs when the pipe goes out of scope. If popen fails, the pipe is null, the loop is
  // skipped and the result is empty. Only standard output is collected.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

std::string hex(std::string_view text) {
  std::string out;
  char byte[4];
  // Taking each byte as unsigned keeps values from 0x80 up at two digits; a negative char would be
  // widened to an int with leading f's.
  for (unsigned char c : text) {
    std::snprintf(byte, sizeof byte, "%02x", c);
    out += byte;
  }
  return out;
}

TEST(AppNoteTest, TheProgramCarriesTheNoteThatReadelfShows) {
  EXPECT_EQ(readElfAppIdentifier(self()), std::string(kAppIdentifier));
  const std::string notes = run("readelf -n " + self().string());
  ASSERT_NE(notes.find(std::string(kAppNoteSection)), std::string::npos) << notes;
  ASSERT_NE(notes.find(std::string(kAppNoteOwner)), std::string::npos) << notes;
  // readelf prints an unknown note's descriptor as hex bytes, 4 at a time; spaces removed.
  std::string digits;
  // Hex letters inside ordinary words are kept too, which does not disturb a search for one
  // unbroken run.
  for (char c : notes) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  EXPECT_NE(digits.find(hex(kAppIdentifier)), std::string::npos) << notes;
}

TEST(AppNoteTest, FilesWithoutTheNote) {
  test::TempDir dir;
  writeExecutable(dir / "script", "#!/bin/sh\necho tovrane\n");
  writeExecutable(dir / "empty", "");
  // 64 bytes are the length of an ELF64 header, so the tables it points at are cut off.
  writeExecutable(dir / "truncated", readAll(self()).substr(0, 64));
  // "missing" is never created: a file that cannot be opened also counts as having no identifier.
  for (const char* name : {"script", "empty", "truncated", "missing"}) {
    EXPECT_FALSE(readElfAppIdentifier(dir / name)) << name;
  }
  EXPECT_FALSE(readElfAppIdentifier("/bin/sh"));
}

TEST(AppCopiesTest, OnlyRealCopiesDirectlyInTheFoldersAreListed) {
  test::TempDir root;
  const fs::path binary = self();
  const std::string bytes = readAll(binary);
  std::string otherApp = bytes;
  const std::string id(kAppIdentifier);
  // The replacement has the same length, so offsets inside the ELF file stay right; a
  // seven-character identifier would become xxxxxxy. Searching again from `at` moves on because
  // the new text no longer matches.
  for (auto at = otherApp.find(id); at != std::string::npos; at = otherApp.find(id, at)) {
    otherApp.replace(at, id.size(), std::string(id.size() - 1, 'x') + "y");
  }
  const fs::path downloads = root / "Downloads";
  const fs::path desktop = root / "Desktop";
  const fs::path bin = root / "bin";
  writeExecutable(downloads / "tovrane", bytes);          // a copy
  writeExecutable(downloads / "tovrane (1)", bytes);      // another copy
  writeExecutable(downloads / ".tovrane", bytes);         // hidden
  writeExecutable(downloads / "sub" / "tovrane", bytes);  // in a subfolder
  writeExecutable(downloads / "other", otherApp);         // another app's identifier
  writeExecutable(downloads / "tovrane.sh", "#!/bin/sh\nexec tovrane\n");
  writeExecutable(desktop / "tovrane", bytes);
  fs::permissions(desktop / "tovrane", fs::perms::owner_read | fs::perms::owner_write);  // not +x
  fs::create_directories(bin);
  fs::create_symlink(binary, bin / "tovrane");  // the running program through a link

  // The missing folder is skipped without an error, and the link in bin is left out because it
  // leads to `binary`.
  const auto copies = app_copies::otherCopies(
      {bin, root / "Applications" /* missing */, downloads, desktop}, kAppIdentifier, binary);
  EXPECT_EQ(copies, (std::vector<fs::path>{downloads / "tovrane", downloads / "tovrane (1)"}));

  // The running program's own file is never a copy, nor anything without an identifier.
  writeExecutable(downloads / "running", bytes);
  // The folder now holds three copies; naming one of them as the running program leaves two.
  EXPECT_EQ(app_copies::otherCopies({downloads}, kAppIdentifier, downloads / "running").size(), 2u);
  EXPECT_TRUE(app_copies::otherCopies({downloads}, "", binary).empty());
}

TEST(AppCopiesTest, CandidateFoldersFollowHomeAndTheUserDirectories) {
  test::TempDir home;
  test::ScopedEnv homeEnv("HOME", home.path().string());
  // With XDG_CONFIG_HOME unset, user-dirs.dirs is looked up in .config under HOME.
  test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  fs::create_directories(home / ".config");
  std::ofstream(home / ".config" / "user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Letöltések\"\n"
         "XDG_DESKTOP_DIR=\"/srv/desk\"\n";
  // $HOME is expanded, an absolute path is taken as it is, and a folder need not exist to be
  // listed.
  EXPECT_EQ(app_copies::candidateFolders(),
            (std::vector<fs::path>{"/usr/local/bin", home / ".local" / "bin", home / "Applications",
                                   home / "Letöltések", "/srv/desk"}));
  fs::remove(home / ".config" / "user-dirs.dirs");
  // Without the file the last two entries fall back to the English names. The result is worked out
  // anew on each call, so the removal takes effect at once.
  EXPECT_EQ(app_copies::candidateFolders()[3], home / "Downloads");
  EXPECT_EQ(app_copies::candidateFolders()[4], home / "Desktop");
}

}  // namespace
}  // namespace tovrane
