/*
 * Checks the byte layout of NAT-PMP requests and how strict the two answer parsers are. Both
 * parser tests start from one good packet and change a single byte or the length per row, so a
 * failing row points at the one check that broke.
 */
#include "reach/natpmp_messages.h"

#include <gtest/gtest.h>

namespace tovrane {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(NatpmpMessages, Requests) {
  EXPECT_EQ(natpmpAddressRequest(), (Bytes{0, 0}));
  // Version 0, opcode 2 for TCP, two reserved bytes, then internal port, external port and
  // lifetime, high byte first: 47475 is 0xb973, 50000 is 0xc350, 3600 is 0x0e10.
  EXPECT_EQ(natpmpMappingRequest(47475, 50000, 3600),
            (Bytes{0x00, 0x02, 0x00, 0x00, 0xb9, 0x73, 0xc3, 0x50, 0x00, 0x00, 0x0e, 0x10}));
  // External port 0 with lifetime 0 is how NAT-PMP asks to delete a mapping.
  EXPECT_EQ(natpmpMappingRequest(47475, 0, 0),
            (Bytes{0x00, 0x02, 0x00, 0x00, 0xb9, 0x73, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(natpmpMappingRequest(1, 2, 0xffffffff),
            (Bytes{0, 2, 0, 0, 0, 1, 0, 2, 0xff, 0xff, 0xff, 0xff}));
}

TEST(NatpmpMessages, AddressAnswers) {
  // An answer's opcode is the request's plus 128. The result code sits in bytes 2 and 3, so both
  // have to be checked, and the address in bytes 8 to 11.
  const Bytes good = {0, 128, 0, 0, 0, 0, 1, 2, 203, 0, 113, 7};
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<std::string> expected;
  };
  auto with = [&](std::size_t index, std::uint8_t value) {
    Bytes copy = good;
    copy[index] = value;
    return copy;
  };
  Bytes longer = good;
  longer.push_back(0);
  const Case cases[] = {
      {"success", good, "203.0.113.7"},
      {"13 bytes", longer, std::nullopt},
      {"11 bytes", Bytes(good.begin(), good.end() - 1), std::nullopt},
      {"version 1", with(0, 1), std::nullopt},
      {"request opcode", with(1, 0), std::nullopt},
      {"mapping opcode", with(1, 130), std::nullopt},
      {"result code 3", with(3, 3), std::nullopt},
      {"result code high byte", with(2, 1), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseNatpmpAddressResponse(c.bytes), c.expected) << c.name;
}

TEST(NatpmpMessages, MappingAnswers) {
  // Internal 47475, granted external 50001 for 7200 s.
  const Bytes good = {0, 130, 0, 0, 0, 0, 0, 9, 0xb9, 0x73, 0xc3, 0x51, 0, 0, 0x1c, 0x20};
  auto with = [&](std::size_t index, std::uint8_t value) {
    Bytes copy = good;
    copy[index] = value;
    return copy;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<NatpmpMapping> expected;
  };
  Bytes longer = good;
  longer.push_back(0);
  // with(9, 0x74) makes the internal port 47476, so that answer belongs to another mapping than
  // the one for 47475.
  const Case cases[] = {
      {"another port and lifetime than asked are kept", good, NatpmpMapping{50001, 7200}},
      {"17 bytes", longer, std::nullopt},
      {"version 1", with(0, 1), std::nullopt},
      {"address opcode", with(1, 128), std::nullopt},
      {"result code 3", with(3, 3), std::nullopt},
      {"another internal port", with(9, 0x74), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseNatpmpMappingResponse(c.bytes, 47475), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tovrane
