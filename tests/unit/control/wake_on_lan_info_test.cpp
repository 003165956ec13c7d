/*
 * Checks how hardware addresses in many spellings become one canonical text, and how an Info built
 * from such text keeps only what can be used. The same strings go to formatMAC and parseMAC, so
 * both must refuse the same input. The Info tests build on that form: entries are normalised,
 * repeats dropped and the list cut at four. The last test compares the JSON made from such values.
 */
#include "control/wake_on_lan_info.h"

#include <gtest/gtest.h>

namespace tovrane::WakeOnLAN {
namespace {

TEST(WakeOnLANMAC, ParsesAndFormatsCanonically) {
  // Empty groups are skipped, so a doubled, leading or trailing separator passes, while "::::::"
  // fails because no group is left. Spaces and tabs around the text are trimmed, but a newline is
  // not. A set lowest bit in the first byte marks a group address: 01, 33 and ff have it, fe does
  // not.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"AA-BB-CC-DD-EE-0F", "aa:bb:cc:dd:ee:0f"},
      {"a:b:c:d:e:f", "0a:0b:0c:0d:0e:0f"},
      {"aa::bb:cc:dd:ee:0f", "aa:bb:cc:dd:ee:0f"},
      {":aa:bb:cc:dd:ee:0f:", "aa:bb:cc:dd:ee:0f"},
      {"-aa-bb:cc-dd:ee-0f-", "aa:bb:cc:dd:ee:0f"},
      {" \taa:bb:cc:dd:ee:0f\t ", "aa:bb:cc:dd:ee:0f"},
      {"fe:ff:ff:ff:ff:ff", "fe:ff:ff:ff:ff:ff"},
      // Refused: unusable targets.
      {"00:00:00:00:00:00", std::nullopt},
      {"ff:ff:ff:ff:ff:ff", std::nullopt},
      {"01:00:5e:00:00:01", std::nullopt},
      {"33:33:00:00:00:01", std::nullopt},
      // Refused: not six groups of one or two hex digits.
      {"aa:bb:cc:dd:ee", std::nullopt},
      {"aa:bb:cc:dd:ee:0f:10", std::nullopt},
      {"aa:bb:cc:dd:ee:0f0", std::nullopt},
      {"aa:bb:cc:dd:ee:0g", std::nullopt},
      {"aa bb cc dd ee 0f", std::nullopt},
      {"aa.bb.cc.dd.ee.0f", std::nullopt},
      {"aa:bb:cc:dd:ee:+f", std::nullopt},
      {"aabbccddee0f", std::nullopt},
      {"aa:bb:cc:dd:ee:0f\n", std::nullopt},
      {"", std::nullopt},
      {"::::::", std::nullopt},
  };
  for (const auto& [text, canonical] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(formatMAC(text), canonical);
    EXPECT_EQ(parseMAC(text).has_value(), canonical.has_value());
  }
  EXPECT_EQ(parseMAC("AA-BB-CC-DD-EE-0F"), (MACBytes{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x0f}));
  EXPECT_EQ(formatMAC(MACBytes{0x3c, 0x07, 0x54, 0, 0, 1}), "3c:07:54:00:00:01");
  // The byte form gets the same check as the text form, as 0x01 has the group bit set.
  EXPECT_EQ(formatMAC(MACBytes{0x01, 0, 0x5e, 0, 0, 1}), std::nullopt);
}

TEST(WakeOnLANInfo, NormalisesAddressesAndIPv4) {
  // Of nine entries the text and the all-zero address are refused and the dashed one repeats the
  // first. Six distinct addresses remain, and the first four are kept, so 05 and 06 fall away.
  const Info info({"AA:BB:CC:00:00:01", "aa:bb:cc:00:00:02", "not an address", "aa-bb-cc-00-00-01",
                   "aa:bb:cc:00:00:03", "00:00:00:00:00:00", "aa:bb:cc:00:00:04",
                   "aa:bb:cc:00:00:05", "aa:bb:cc:00:00:06"},
                  "192.168.1.20", true);
  EXPECT_EQ(info.macs, (std::vector<std::string>{"aa:bb:cc:00:00:01", "aa:bb:cc:00:00:02",
                                                 "aa:bb:cc:00:00:03", "aa:bb:cc:00:00:04"}));
  EXPECT_EQ(info.ipv4, "192.168.1.20");
  EXPECT_EQ(info.wakeOnNetwork, true);

  // The explicit length of 10 keeps the zero byte and the x behind it; a parser that stops at the
  // first zero byte would see a valid 10.0.0.1.
  const std::string refused[] = {"10.0.0.300",
                                 "10.0.0",
                                 "fe80::1",
                                 "host.local",
                                 " 10.0.0.1",
                                 std::string("10.0.0.1\0x", 10),
                                 ""};
  for (const std::string& ipv4 : refused) {
    SCOPED_TRACE(ipv4);
    EXPECT_EQ(Info({}, ipv4, std::nullopt).ipv4, std::nullopt);
  }
  EXPECT_EQ(Info({}, std::nullopt, false).wakeOnNetwork, false);
  EXPECT_EQ(Info(), Info({"bogus"}, std::nullopt, std::nullopt));
  // A setting known to be off must stay distinct from an unknown one.
  EXPECT_NE(Info(), Info({}, std::nullopt, false));
}

TEST(WakeOnLANInfo, DictionaryCarriesOnlyKnownFields) {
  const std::pair<Info, nlohmann::json> cases[] = {
      {Info(), {{"wakeMACs", nlohmann::json::array()}}},
      {Info({"aa:bb:cc:00:00:01"}, std::nullopt, std::nullopt),
       {{"wakeMACs", {"aa:bb:cc:00:00:01"}}}},
      {Info({"aa:bb:cc:00:00:01"}, "10.1.2.3", false),
       {{"wakeMACs", {"aa:bb:cc:00:00:01"}}, {"lanIPv4", "10.1.2.3"}, {"wakeOnNetwork", false}}},
      {Info({}, std::nullopt, true),
       {{"wakeMACs", nlohmann::json::array()}, {"wakeOnNetwork", true}}},
  };
  // The wakeMACs key is present even when the list is empty, whereas an unset optional leaves its
  // key out instead of giving null.
  for (const auto& [info, dictionary] : cases) {
    SCOPED_TRACE(dictionary.dump());
    EXPECT_EQ(info.dictionary(), dictionary);
  }
}

}  // namespace
}  // namespace tovrane::WakeOnLAN
