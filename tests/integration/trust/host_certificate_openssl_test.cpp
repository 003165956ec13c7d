// The host certificate as the openssl command-line tool sees it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/clock.h"
#include "base/random.h"
#include "platform/linux/file_secret_store.h"
#include "support/test_dirs.h"
#include "trust/host_identity.h"
#include "trust/secure_store.h"

// Checks the host certificate against an independent parser: the fixture creates an identity in a
// temporary directory and writes its certificate to a DER file, which openssl then prints,
// verifies and hashes. Tests go through the fixture's openssl(), which requires exit code 0 and
// returns the tool's text for them to search. Underneath, run() spawns the process and gathers its
// output through a pipe. The last test needs no tool and loads the identity again from the same
// store.
extern char** environ;

namespace tovrane {
namespace {

struct ProgramResult {
  // Stays -1 when the pipe or the spawn fails and when a signal ends the program, so a check for 0
  // rejects these cases too.
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

// Runs a program from PATH with an argument vector (no shell) and collects its output.
ProgramResult run(const std::vector<std::string>& arguments) {
  int pipeFds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copies that the dup2 actions put on
  // stdout and stderr do not carry the flag and stay open.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  // Holds pointers into the strings of arguments, which must stay unchanged until the spawn. The
  // list needs at least the program name, since argv[0] is what gets looked up in PATH.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  ProgramResult result;
  char buffer[4096];
  // Reads to the end before waiting: a child with more output than the pipe holds would block on
  // its write, and waiting first would then hang. The end only comes because the parent has
  // already closed its own write end.
  for (ssize_t count; (count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    result.output.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(pipeFds[0]);
  // Without a child there is no process to wait for, and pid holds nothing usable.
  if (spawned != 0) return result;
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::int64_t utcTimeSeconds(const std::string& text) {  // "YYMMDDHHMMSSZ"
  // tm counts years from 1900 and months from 0, so "250131120000Z" gives tm_year 125 and tm_mon
  // 0. Two-digit years are all read as 20xx, and timegm takes the fields as UTC whatever the local
  // zone.
  std::tm fields{};
  fields.tm_year = std::stoi(text.substr(0, 2)) + 100;
  fields.tm_mon = std::stoi(text.substr(2, 2)) - 1;
  fields.tm_mday = std::stoi(text.substr(4, 2));
  fields.tm_hour = std::stoi(text.substr(6, 2));
  fields.tm_min = std::stoi(text.substr(8, 2));
  fields.tm_sec = std::stoi(text.substr(10, 2));
  return timegm(&fields);
}

class HostCertificateOpensslTest : public testing::Test {
 protected:
  void SetUp() override {
    // Taken before the identity exists, so the certificate's own time can only be equal or
    // slightly later; DerStructure allows 2 s for that.
    createdAt_ = std::time(nullptr);
    identity_.emplace(
        HostIdentity::loadOrCreate(secureStore_, SystemClock::shared(), SystemRandom::shared()));
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before openssl opens it.
    std::ofstream(der(), std::ios::binary) << identity_->certificateDer();
  }
  std::string der() const { return (dir_ / "c.der").string(); }
  ProgramResult openssl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "openssl");
    const ProgramResult result = run(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result;
  }

  // Order matters: store_ takes a path under dir_ and secureStore_ takes store_, so each is built
  // after what it needs and destroyed before it.
  test::TempDir dir_;
  FileSecretStore store_{dir_.path() / "secure"};
  SecureStore secureStore_{store_};
  std::int64_t createdAt_ = 0;
  std::optional<HostIdentity> identity_;
};

TEST_F(HostCertificateOpensslTest, TextShowsTheFields) {
  const std::string text =
      openssl({"x509", "-inform", "DER", "-in", der(), "-text", "-noout"}).output;
  // These pin the tool's layout, spaces included. Nothing follows the colon of Extended Key Usage,
  // where the other two extensions say critical.
  for (const char* expected : {
           "Version: 3 (0x2)",
           "Signature Algorithm: ecdsa-with-SHA256",
           "Issuer: CN = Tovrane Local Host",
           "Subject: CN = Tovrane Local Host",
           "Public Key Algorithm: id-ecPublicKey",
           "NIST CURVE: P-256",
           "X509v3 Basic Constraints: critical\n                CA:FALSE",
           "X509v3 Key Usage: critical\n                Digital Signature\n",
           "X509v3 Extended Key Usage: \n                TLS Web Server Authentication\n",
       }) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  for (const char* absent : {"Alternative Name", "Key Identifier", "Unique"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
}

TEST_F(HostCertificateOpensslTest, DerStructure) {
  const std::string parsed = openssl({"asn1parse", "-inform", "DER", "-in", der()}).output;
  EXPECT_NE(parsed.find("UTF8STRING        :Tovrane Local Host"), std::string::npos) << parsed;

  // Extensions in order, with their exact values: the primitive items after "cont [ 3 ]".
  std::vector<std::string> items;
  bool inExtensions = false;
  std::istringstream lines(parsed);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("cont [ 3 ]") != std::string::npos) inExtensions = true;
    // The signature algorithm's name follows the extensions and ends the section. It also occurs
    // earlier in the certificate, where clearing the flag changes nothing.
    if (line.find("ecdsa-with-SHA256") != std::string::npos) inExtensions = false;
    const std::size_t primitive = line.find("prim: ");
    if (inExtensions && primitive != std::string::npos) {
      // Skips the six characters of "prim: " and squeezes the column padding, so "BOOLEAN
      // :255" becomes "BOOLEAN :255".
      items.push_back(std::regex_replace(line.substr(primitive + 6), std::regex(" +"), " "));
    }
  }
  // BOOLEAN 255 is DER's TRUE and marks an extension as critical. The third has no such item
  // because DER leaves out a default of false.
  EXPECT_EQ(items, (std::vector<std::string>{
                       "OBJECT :X509v3 Basic Constraints",
                       "BOOLEAN :255",
                       "OCTET STRING [HEX DUMP]:3000",
                       "OBJECT :X509v3 Key Usage",
                       "BOOLEAN :255",
                       "OCTET STRING [HEX DUMP]:03020780",
                       "OBJECT :X509v3 Extended Key Usage",
                       "OCTET STRING [HEX DUMP]:300A06082B06010505070301",
                   }));

  // Validity: 300 s before creation to 1825 days after.
  std::smatch times;
  // The dot does not match a newline, so the two times must stand on consecutive lines: the start
  // first, then the end.
  ASSERT_TRUE(std::regex_search(parsed, times,
                                std::regex("UTCTIME +:(\\d{12}Z)\n.*UTCTIME +:(\\d{12}Z)\n")))
      << parsed;
  const std::int64_t notBefore = utcTimeSeconds(times[1]);
  const std::int64_t notAfter = utcTimeSeconds(times[2]);
  EXPECT_NEAR(static_cast<double>(notBefore), static_cast<double>(createdAt_ - 300), 2.0);
  // 1825 days of 86,400 s are 157,680,000 s, plus the 300 s by which the start is moved back.
  EXPECT_NEAR(static_cast<double>(notAfter - notBefore), 157'680'300.0, 1.0);

  // The serial is the ASCII text of an upper-case UUID.
  std::smatch serial;
  // 72 hex digits are the 36 characters of a UUID; the fixed length also passes over the short
  // version INTEGER.
  ASSERT_TRUE(std::regex_search(parsed, serial, std::regex("INTEGER +:([0-9A-F]{72})\n")));
  const std::string serialHex = serial[1].str();
  std::string ascii;
  for (std::size_t index = 0; index + 1 < serialHex.size(); index += 2) {
    // Each pair of digits is one character: "34" is 0x34, the digit 4.
    ascii.push_back(static_cast<char>(std::stoi(serialHex.substr(index, 2), nullptr, 16)));
  }
  EXPECT_TRUE(std::regex_match(ascii, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")))
      << ascii;
}

TEST_F(HostCertificateOpensslTest, StrictVerificationAccepts) {
  const std::string pem = (dir_ / "c.pem").string();
  openssl({"x509", "-inform", "DER", "-in", der(), "-out", pem});
  // The certificate is its own issuer, so the same file serves as the trusted root and as the
  // certificate to verify.
  const ProgramResult verified = openssl({"verify", "-x509_strict", "-CAfile", pem, pem});
  EXPECT_NE(verified.output.find(": OK"), std::string::npos) << verified.output;
}

TEST_F(HostCertificateOpensslTest, FingerprintMatches) {
  const std::string output =
      openssl({"x509", "-inform", "DER", "-in", der(), "-noout", "-fingerprint", "-sha256"}).output;
  const std::size_t equals = output.find('=');
  ASSERT_NE(equals, std::string::npos) << output;
  std::string hex;
  for (char c : output.substr(equals + 1)) {
    // Drops the colons and the final newline and lowers the case, so "AB:0C" becomes "ab0c", the
    // form fingerprint() returns.
    if (std::isxdigit(static_cast<unsigned char>(c)))
      hex.push_back(static_cast<char>(std::tolower(c)));
  }
  EXPECT_EQ(hex, identity_->fingerprint());
}

TEST_F(HostCertificateOpensslTest, ReloadedIdentityIsTheSame) {
  // SetUp has already filled this store, so equal bytes show that the second call loaded the
  // identity instead of creating another.
  const HostIdentity again =
      HostIdentity::loadOrCreate(secureStore_, SystemClock::shared(), SystemRandom::shared());
  EXPECT_EQ(again.certificateDer(), identity_->certificateDer());
}

}  // namespace
}  // namespace tovrane
