/*
 * Checks how a textual IP address is sorted into a class such as loopback, private or global. Most
 * of the work is in tables that share one parameterised test, grouped into IPv4, IPv6, IPv4-mapped
 * addresses and text that is no address literal. The separate tests at the end cover what a table
 * of C strings cannot express, such as embedded NUL bytes and views into longer text, and pin the
 * numeric values of the enum.
 */
#include "reach/address_class.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrane {
namespace {

// Turns a class into text for failure messages and for the comparison itself. Every enumerator
// needs its own distinct name: two that shared one would compare as equal in the table test.
const char* name(AddressClass value) {
  switch (value) {
    case AddressClass::loopback:
      return "loopback";
    case AddressClass::linkLocal:
      return "linkLocal";
    case AddressClass::privateUse:
      return "privateUse";
    case AddressClass::sharedCGNAT:
      return "sharedCGNAT";
    case AddressClass::multicastOrReserved:
      return "multicastOrReserved";
    case AddressClass::unspecified:
      return "unspecified";
    case AddressClass::global:
      return "global";
    case AddressClass::invalid:
      return "invalid";
  }
  // Reached only by a value that matches no case. Since the switch has no default, compilers that
  // check enum switches can warn when a new class is not handled above.
  return "?";
}

// The text is a C string and so ends at its first NUL; inputs that contain one need the separate
// tests further down.
struct Case {
  const char* text;
  AddressClass expected;
};

// Has to stay in the namespace of Case, where GoogleTest looks it up to print a parameter.
void PrintTo(const Case& c, std::ostream* os) {
  *os << '"' << c.text << "\" -> " << name(c.expected);
}

class ClassifyAddress : public testing::TestWithParam<Case> {};

TEST_P(ClassifyAddress, GivesTheClassOfTheLiteral) {
  // Compares names rather than enum values, so a failure reads "global" against "privateUse"
  // instead of two numbers.
  EXPECT_STREQ(name(classifyAddress(GetParam().text)), name(GetParam().expected));
}

using enum AddressClass;

// Each range is probed at its first and last address and just outside both ends, where an
// off-by-one in a prefix length would show.
INSTANTIATE_TEST_SUITE_P(
    IPv4, ClassifyAddress,
    testing::Values(
        Case{"0.0.0.0", unspecified}, Case{"0.1.2.3", unspecified},
        Case{"0.255.255.255", unspecified}, Case{"1.0.0.0", global}, Case{"127.0.0.0", loopback},
        Case{"127.0.0.1", loopback}, Case{"127.255.255.255", loopback},
        Case{"126.255.255.255", global}, Case{"128.0.0.0", global}, Case{"169.254.0.0", linkLocal},
        Case{"169.254.3.4", linkLocal}, Case{"169.254.255.255", linkLocal},
        Case{"169.253.3.4", global}, Case{"169.255.0.1", global}, Case{"10.0.0.0", privateUse},
        Case{"10.255.255.255", privateUse}, Case{"9.255.255.255", global}, Case{"11.0.0.0", global},
        Case{"172.16.0.0", privateUse}, Case{"172.31.255.255", privateUse},
        Case{"172.15.255.255", global}, Case{"172.32.0.1", global},
        Case{"192.168.1.10", privateUse}, Case{"192.168.0.0", privateUse},
        Case{"192.167.255.255", global}, Case{"192.169.1.1", global}, Case{"192.0.0.0", privateUse},
        Case{"192.0.0.255", privateUse}, Case{"192.0.1.1", global}, Case{"192.0.2.0", privateUse},
        Case{"192.0.2.255", privateUse}, Case{"192.0.3.0", global}, Case{"198.18.0.0", privateUse},
        Case{"198.19.255.255", privateUse}, Case{"198.17.255.255", global},
        Case{"198.20.0.0", global}, Case{"198.51.100.0", privateUse},
        Case{"198.51.100.255", privateUse}, Case{"198.51.101.0", global},
        Case{"203.0.113.0", privateUse}, Case{"203.0.113.255", privateUse},
        Case{"203.0.112.255", global}, Case{"100.64.0.0", sharedCGNAT},
        Case{"100.64.0.1", sharedCGNAT}, Case{"100.127.255.254", sharedCGNAT},
        Case{"100.127.255.255", sharedCGNAT}, Case{"100.63.0.1", global},
        Case{"100.63.255.255", global}, Case{"100.128.0.0", global}, Case{"100.128.0.1", global},
        Case{"223.255.255.255", global}, Case{"8.8.8.8", global},
        Case{"224.0.0.0", multicastOrReserved}, Case{"224.0.0.251", multicastOrReserved},
        Case{"240.0.0.1", multicastOrReserved}, Case{"255.255.255.255", multicastOrReserved}));

// Only 2000::/3 counts as global, less the documentation range 2001:db8::/32, which is why
// 1fff::1, 4000::1 and 2001:db8::1 are not. Link-local is fe80::/10: febf:ffff::1 is still inside
// and fec0::1 is outside. An address that fits no named range, such as ::2 or fb00::1, falls to
// privateUse, so unknown space is never reported as global.
INSTANTIATE_TEST_SUITE_P(
    IPv6, ClassifyAddress,
    testing::Values(Case{"::", unspecified}, Case{"0:0:0:0:0:0:0:0", unspecified},
                    Case{"::1", loopback}, Case{"::2", privateUse}, Case{"::1:1", privateUse},
                    Case{"1::1", privateUse}, Case{"fe80::1", linkLocal},
                    Case{"febf:ffff::1", linkLocal}, Case{"fec0::1", privateUse},
                    Case{"fe00::1", privateUse}, Case{"fe7f::1", privateUse},
                    Case{"fc00::1", privateUse}, Case{"fd00::1", privateUse},
                    Case{"fdff:ffff::1", privateUse}, Case{"fb00::1", privateUse},
                    Case{"2001:db8::1", privateUse}, Case{"2001:db8:ffff::1", privateUse},
                    Case{"2001:db9::1", global}, Case{"2001:db7::1", global},
                    Case{"2000::", global}, Case{"2a00::1", global}, Case{"3fff:ffff::1", global},
                    Case{"1fff::1", privateUse}, Case{"4000::1", privateUse},
                    Case{"ff02::1", multicastOrReserved}, Case{"ff00::", multicastOrReserved}));

// The mapped form takes its IPv4 part's class; the deprecated IPv4-compatible form (::a.b.c.d)
// and the translated form (::ffff:0:a.b.c.d) do not.
INSTANTIATE_TEST_SUITE_P(
    IPv4MappedIPv6, ClassifyAddress,
    testing::Values(Case{"::ffff:10.0.0.1", privateUse}, Case{"::ffff:8.8.8.8", global},
                    Case{"::ffff:127.0.0.1", loopback}, Case{"::ffff:100.64.0.1", sharedCGNAT},
                    Case{"::ffff:169.254.1.1", linkLocal},
                    Case{"::ffff:224.0.0.1", multicastOrReserved},
                    Case{"::ffff:0.0.0.0", unspecified}, Case{"::FFFF:0808:0808", global},
                    Case{"::8.8.8.8", privateUse}, Case{"::ffff:0:8.8.8.8", privateUse},
                    Case{"64:ff9b::8.8.8.8", privateUse}));

// Parsing is strict and takes nothing but a bare literal. Leading zeros are refused because some
// parsers read them as octal, and so are shortened IPv4 forms, surrounding whitespace, ports,
// brackets and zone suffixes. The IPv4 tail of a mapped address obeys the same rules, as the last
// two cases show.
INSTANTIATE_TEST_SUITE_P(
    NotALiteral, ClassifyAddress,
    testing::Values(Case{"", invalid}, Case{"localhost", invalid}, Case{"example.com", invalid},
                    Case{"01.2.3.4", invalid}, Case{"1.2.3.04", invalid}, Case{"1.2.3", invalid},
                    Case{"1", invalid}, Case{"1.2.3.4.5", invalid}, Case{"256.1.1.1", invalid},
                    Case{"0x7f.0.0.1", invalid}, Case{" 1.2.3.4", invalid},
                    Case{"1.2.3.4 ", invalid}, Case{"1.2.3.4\n", invalid},
                    Case{"1.2.3.4:80", invalid}, Case{"fe80::1%eth0", invalid},
                    Case{"fe80::1%1", invalid}, Case{"[::1]", invalid},
                    Case{"[2001:db8::1]:47475", invalid}, Case{" ::1", invalid},
                    Case{":::", invalid}, Case{"1::2::3", invalid}, Case{"12345::1", invalid},
                    Case{"::ffff:01.2.3.4", invalid}, Case{"::ffff:1.2.3", invalid}));

// A view is not NUL-terminated and may carry a NUL: the bytes after it must not be ignored.
TEST(ClassifyAddressText, EmbeddedNulIsInvalid) {
  using namespace std::string_literals;
  // The s suffix keeps all 15 bytes; as a plain C string the text would end at the NUL and be the
  // valid address 8.8.8.8.
  EXPECT_EQ(classifyAddress("8.8.8.8\0garbage"s), AddressClass::invalid);
  // Here the NUL is the last of four bytes, with nothing after it, and still makes the text
  // invalid.
  EXPECT_EQ(classifyAddress("::1\0"s), AddressClass::invalid);
}

TEST(ClassifyAddressText, ReadsOnlyTheViewItIsGiven) {
  const std::string text = "10.0.0.1234";
  EXPECT_EQ(classifyAddress(std::string_view(text).substr(0, 8)), AddressClass::privateUse);
}

TEST(ClassifyAddressText, OverlongTextIsInvalid) {
  // Text far longer than any address must be refused as a whole, not cut to a length that might
  // parse.
  EXPECT_EQ(classifyAddress(std::string(4096, '1')), AddressClass::invalid);
  EXPECT_EQ(classifyAddress("0000:0000:0000:0000:0000:ffff:255.255.255.255"),
            AddressClass::multicastOrReserved);
}

// Pins the numbers of the enumerators. With implicit numbering, a class inserted anywhere before
// invalid shifts at least that last value and fails here.
TEST(AddressClassOrder, CaseIndexesAreStable) {
  EXPECT_EQ(static_cast<int>(AddressClass::loopback), 0);
  EXPECT_EQ(static_cast<int>(AddressClass::sharedCGNAT), 3);
  EXPECT_EQ(static_cast<int>(AddressClass::global), 6);
  EXPECT_EQ(static_cast<int>(AddressClass::invalid), 7);
}

}  // namespace
}  // namespace tovrane
