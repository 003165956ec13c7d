/*
 * Checks the STUN binding request byte for byte and then the reading of answers to it. Answers are
 * built by hand: mappedIPv4 or xorIPv4 makes an attribute value, answer puts the attributes behind
 * a header for kTransaction, and some cases then damage single bytes. A message the parser refuses
 * gives nullopt.
 */
#include "reach/stun_messages.h"

#include <gtest/gtest.h>

#include "reach/wire_bytes.h"

namespace tovrane {
namespace {

using Bytes = std::vector<std::uint8_t>;

const StunTransactionID kTransaction = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// Fills bytes 4 to 7 of the header and is also the mask for XOR addresses, so both uses have to
// share one value.
constexpr std::uint8_t kCookie[] = {0x21, 0x12, 0xa4, 0x42};

struct Attribute {
  std::uint16_t type;
  Bytes value;
  // A length field that lies about the value.
  std::optional<std::uint16_t> claimedLength{};
};

// A success answer to kTransaction with the attributes, padded to 4 bytes each.
Bytes answer(const std::vector<Attribute>& attributes) {
  Bytes body;
  for (const auto& attribute : attributes) {
    appendUInt16(body, attribute.type);
    // The length counts the value without its padding: three bytes are stated as 3 and followed by
    // one zero byte.
    appendUInt16(body,
                 attribute.claimedLength.value_or(static_cast<std::uint16_t>(attribute.value.size())));
    body.insert(body.end(), attribute.value.begin(), attribute.value.end());
    while (body.size() % 4 != 0) body.push_back(0);
  }
  Bytes message;
  appendUInt16(message, 0x0101);
  // Counts the padded attributes but not the 20 header bytes, so one IPv4 attribute gives 4 + 8 =
  // 12.
  appendUInt16(message, static_cast<std::uint16_t>(body.size()));
  message.insert(message.end(), std::begin(kCookie), std::end(kCookie));
  message.insert(message.end(), kTransaction.begin(), kTransaction.end());
  message.insert(message.end(), body.begin(), body.end());
  return message;
}

Bytes mappedIPv4(std::array<std::uint8_t, 4> address, std::uint16_t port) {
  return {0, 1, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port), address[0],
          address[1], address[2], address[3]};
}

// Masks the port with the first two cookie bytes and the address with all four. Port 47475 is
// 0xb973 and is sent as 0x9861.
Bytes xorIPv4(std::array<std::uint8_t, 4> address, std::uint16_t port) {
  Bytes value = mappedIPv4(address, port);
  value[2] ^= 0x21;
  value[3] ^= 0x12;
  for (int index = 0; index < 4; ++index) value[4 + index] ^= kCookie[index];
  return value;
}

TEST(StunMessages, BindingRequest) {
  EXPECT_EQ(stunBindingRequest(kTransaction),
            (Bytes{0, 1, 0, 0, 0x21, 0x12, 0xa4, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(StunMessages, Answers) {
  const auto xorAddress = Attribute{0x0020, xorIPv4({203, 0, 113, 7}, 47475)};
  const auto mapped = Attribute{0x0001, mappedIPv4({198, 51, 100, 2}, 4000)};
  Bytes ipv6 = {0, 2, 0x21 ^ 0x12, 0x12 ^ 0x34};
  const Bytes address6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (std::size_t index = 0; index < 16; ++index) {
    // An IPv6 address has 16 bytes, so the mask runs on from the 4 cookie bytes into the 12 bytes
    // of the transaction ID.
    const std::uint8_t mask = index < 4 ? kCookie[index] : kTransaction[index - 4];
    ipv6.push_back(address6[index] ^ mask);
  }
  Bytes wrongTransaction = answer({xorAddress});
  wrongTransaction[19] ^= 1;
  Bytes lengthOffBy20 = answer({xorAddress});
  // The stated length goes from 12 to 32, the size of the whole message with its header.
  lengthOffBy20[3] += 20;
  Bytes oversize = answer({Attribute{0x8022, Bytes(1000, 'x')}});
  oversize.push_back(0);
  // Keeps the stated length in step with the added byte: 1004 is 0x03ec, so the low byte takes the
  // 1 without a carry.
  oversize[3] += 1;
  Bytes notSuccess = answer({xorAddress});
  Bytes headerOnly = answer({});
  Bytes shortHeader(headerOnly.begin(), headerOnly.end() - 1);
  // Turns the type into 0x0111, a binding error response, while the address attribute stays
  // intact.
  notSuccess[1] = 0x11;

  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<StunMappedAddress> expected;
  };
  // A plain address is held only until an XOR one turns up, and an attribute that overruns the
  // body voids even an address already found.
  const Case cases[] = {
      {"XOR form", answer({xorAddress}), StunMappedAddress{"203.0.113.7", 47475}},
      {"plain form keeps its port as sent", answer({mapped}),
       StunMappedAddress{"198.51.100.2", 4000}},
      {"XOR after plain wins", answer({mapped, xorAddress}),
       StunMappedAddress{"203.0.113.7", 47475}},
      {"first XOR ends the walk", answer({xorAddress, Attribute{0x0020, xorIPv4({1, 1, 1, 1}, 1)}}),
       StunMappedAddress{"203.0.113.7", 47475}},
      {"later plain replaces earlier",
       answer({mapped, Attribute{0x0001, mappedIPv4({192, 0, 2, 9}, 9)}}),
       StunMappedAddress{"192.0.2.9", 9}},
      {"unknown attribute with padding skipped",
       answer({Attribute{0x8022, Bytes{'a', 'b', 'c'}}, xorAddress}),
       StunMappedAddress{"203.0.113.7", 47475}},
      {"IPv6 XOR with cookie and transaction", answer({Attribute{0x0020, ipv6}}),
       StunMappedAddress{"2001:db8::1", 0x1234}},
      {"overrunning attribute after a valid plain address",
       answer({mapped, Attribute{0x8022, Bytes{1, 2, 3, 4}, 40}}), std::nullopt},
      {"IPv4 family with a 20-byte value skipped",
       answer({Attribute{0x0020, [] {
                 Bytes v(20, 0);
                 v[1] = 1;
                 return v;
               }()}}),
       std::nullopt},
      {"reserved byte set", answer({Attribute{0x0001, [&] {
                                      Bytes v = mapped.value;
                                      v[0] = 1;
                                      return v;
                                    }()}}),
       std::nullopt},
      {"wrong transaction id", wrongTransaction, std::nullopt},
      {"length off by the header", lengthOffBy20, std::nullopt},
      {"1,025 bytes", oversize, std::nullopt},
      {"not a success answer", notSuccess, std::nullopt},
      {"header only", headerOnly, std::nullopt},
      {"19 bytes", shortHeader, std::nullopt},
  };
  EXPECT_EQ(oversize.size(), 1025u);
  for (const auto& c : cases) {
    EXPECT_EQ(parseStunBindingResponse(c.bytes, kTransaction), c.expected) << c.name;
  }
}

TEST(StunMessages, AcceptsAnAnswerOfExactly1024Bytes) {
  // The filler is 988 bytes: 20 for the header, 4 + 988 and 12 for the attributes make 1024. The
  // address comes last, so the walk has to reach the end of the message.
  const Bytes padded =
      answer({Attribute{0x8022, Bytes(1024 - 20 - 4 - 12, 'x')},
              Attribute{0x0020, xorIPv4({203, 0, 113, 7}, 1)}});
  ASSERT_EQ(padded.size(), 1024u);
  EXPECT_EQ(parseStunBindingResponse(padded, kTransaction), (StunMappedAddress{"203.0.113.7", 1}));
}

}  // namespace
}  // namespace tovrane
