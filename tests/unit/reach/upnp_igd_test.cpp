/*
 * Checks the texts exchanged with a UPnP gateway, without a network: the search request, the
 * description URL in a reply, the control URL in that description, the SOAP request and the
 * external address in an answer. In use each result leads to the next step, but here each test
 * supplies its own input. The XML is pasted together as plain text, so cases can hold broken or
 * oversized markup, and refused input gives nullopt.
 */
#include "reach/upnp_igd.h"

#include <gtest/gtest.h>

namespace tovrane {
namespace {

// The three types stand in order of preference, which holds whatever order a description lists its
// services in.
constexpr const char* kWANIP2 = "urn:schemas-upnp-org:service:WANIPConnection:2";
constexpr const char* kWANIP1 = "urn:schemas-upnp-org:service:WANIPConnection:1";
constexpr const char* kWANPPP = "urn:schemas-upnp-org:service:WANPPPConnection:1";
// Base for relative control URLs, and the host that an absolute one has to match.
constexpr const char* kDescriptionURL = "http://192.168.1.1:5000/rootDesc.xml";

// Inserts both texts unescaped, so a case can put an entity reference in the control URL.
std::string service(std::string_view type, std::string_view control) {
  return "<service><serviceType>" + std::string(type) + "</serviceType><serviceId>x</serviceId>" +
         "<controlURL>" + std::string(control) + "</controlURL></service>";
}

std::string description(std::string_view services, std::string_view head = "") {
  // head goes between the XML declaration and the root element, the place where a DOCTYPE is
  // allowed.
  return "<?xml version=\"1.0\"?>" + std::string(head) +
         "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><serviceList>" +
         std::string(services) + "</serviceList></device></root>";
}

TEST(UPnPIGD, SearchRequest) {
  EXPECT_EQ(ssdpSearchRequest(),
            "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
            "MX: 2\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n");
}

TEST(UPnPIGD, LocationOfASearchReply) {
  struct Case {
    const char* name;
    std::string reply;
    bool loopback;
    std::optional<std::string> expected;
  };
  const std::string head = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\n";
  // The host has to be a numeric address in a private or link-local range; a name such as
  // router.lan is refused, and loopback passes only with the flag set. The scheme has to be in
  // lower case, though header names match in either case. When the first location is refused, a
  // good second one is not tried.
  const Case cases[] = {
      {"capital header name", head + "LOCATION: http://192.168.1.1:5000/rootDesc.xml\r\n\r\n",
       false, "http://192.168.1.1:5000/rootDesc.xml"},
      {"spaces and tabs trimmed", head + "Location:\t http://10.0.0.1/d.xml \t\r\n\r\n", false,
       "http://10.0.0.1/d.xml"},
      {"link-local host", head + "location: http://169.254.3.4:80/d\r\n", false,
       "http://169.254.3.4:80/d"},
      {"host name", head + "LOCATION: http://router.lan:5000/rootDesc.xml\r\n", false,
       std::nullopt},
      {"public host", head + "LOCATION: http://8.8.8.8:5000/rootDesc.xml\r\n", false,
       std::nullopt},
      {"https", head + "LOCATION: https://192.168.1.1/d.xml\r\n", false, std::nullopt},
      {"scheme in capitals", head + "LOCATION: HTTP://192.168.1.1/d.xml\r\n", false,
       std::nullopt},
      {"only the first location counts",
       head + "LOCATION: http://8.8.8.8/d.xml\r\nLOCATION: http://192.168.1.1/d.xml\r\n", false,
       std::nullopt},
      {"loopback refused", head + "LOCATION: http://127.0.0.1:5000/d.xml\r\n", false,
       std::nullopt},
      {"loopback allowed", head + "LOCATION: http://127.0.0.1:5000/d.xml\r\n", true,
       "http://127.0.0.1:5000/d.xml"},
      {"HTTP/1.0", "HTTP/1.0 200 OK\r\nLOCATION: http://192.168.1.1/d.xml\r\n", false,
       std::nullopt},
      {"404", "HTTP/1.1 404 Not Found\r\nLOCATION: http://192.168.1.1/d.xml\r\n", false,
       std::nullopt},
      {"no location", head + "\r\n", false, std::nullopt},
      {"not UTF-8", head + "X: \xff\r\nLOCATION: http://192.168.1.1/d.xml\r\n", false,
       std::nullopt},
      {"4,097 bytes",
       head + "LOCATION: http://192.168.1.1/d.xml\r\nX: " + std::string(4096, 'a') + "\r\n",
       false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(locationURL(c.reply, c.loopback), c.expected) << c.name;
}

TEST(UPnPIGD, ControlURLOfADescription) {
  struct Case {
    const char* name;
    std::string description;
    std::optional<UPnPControl> expected;
  };
  // Each entity after the first repeats the one before it ten times: a is 10 characters, b 100, c
  // 1,000 and d 10,000.
  const std::string bomb =
      "<!DOCTYPE root [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>";
  // As deep as a description within the size limit can nest, and 60,000 unclosed levels.
  std::string nested;
  // One level costs 3 + 4 = 7 bytes, so 37,000 levels take 259,000 of the 262,144 bytes allowed
  // and leave room for the service that follows, which must still be found.
  for (int depth = 0; depth < 37000; ++depth) nested += "<n>";
  for (int depth = 0; depth < 37000; ++depth) nested += "</n>";
  std::string unclosed = description(service(kWANIP1, "/deep"));
  // Adds 180,000 bytes, which stays within the size limit, so the refusal comes from the open
  // elements even though a good service precedes them.
  for (int depth = 0; depth < 60000; ++depth) unclosed += "<n>";
  std::string oversize = description(service(kWANIP1, "/ctl/IPConn"));
  // The last 7 bytes are the closing root tag, so the spaces land inside the root element and the
  // XML stays well formed. Both size calls run before the insertion, which brings the total to
  // exactly 262,145.
  oversize.insert(oversize.size() - 7, std::string(262145 - oversize.size(), ' '));
  std::string largest = description(service(kWANIP1, "/ctl/IPConn"));
  largest.insert(largest.size() - 7, std::string(262144 - largest.size(), ' '));
  // A service whose control URL is missing or points to another host does not end the search: the
  // next type in order of preference is used. URLBase replaces the description URL as the base,
  // here moving the port from 5000 to 49000. Values are trimmed and the built-in amp entity is
  // decoded, while entities declared in a DOCTYPE stay as written, which shows that their content
  // was not used.
  const Case cases[] = {
      {"relative control URL against the description",
       description(service(kWANIP1, "/ctl/IPConn")),
       UPnPControl{"http://192.168.1.1:5000/ctl/IPConn", kWANIP1}},
      {"WANPPP listed before WANIP",
       description(service(kWANPPP, "/ctl/PPP") + service(kWANIP1, "/ctl/IP")),
       UPnPControl{"http://192.168.1.1:5000/ctl/IP", kWANIP1}},
      {"WANPPP only", description(service(kWANPPP, "/ctl/PPP")),
       UPnPControl{"http://192.168.1.1:5000/ctl/PPP", kWANPPP}},
      {"WANIP:2 preferred", description(service(kWANIP1, "/one") + service(kWANIP2, "/two")),
       UPnPControl{"http://192.168.1.1:5000/two", kWANIP2}},
      {"a control URL on another host falls back",
       description(service(kWANIP2, "http://192.168.1.2:5000/two") + service(kWANIP1, "/one")),
       UPnPControl{"http://192.168.1.1:5000/one", kWANIP1}},
      {"URLBase wins over the description URL",
       "<root><URLBase>http://192.168.1.1:49000/base/</URLBase><device><serviceList>" +
           service(kWANIP1, "ctl") + "</serviceList></device></root>",
       UPnPControl{"http://192.168.1.1:49000/base/ctl", kWANIP1}},
      {"whitespace and entities inside values",
       description("<service>\n  <serviceType>\n " + std::string(kWANIP1) +
                   " \n</serviceType><controlURL> /a&amp;b </controlURL></service>"),
       UPnPControl{"http://192.168.1.1:5000/a&b", kWANIP1}},
      {"a service without a control URL is skipped",
       description("<service><serviceType>" + std::string(kWANIP2) + "</serviceType></service>" +
                   service(kWANIP1, "/one")),
       UPnPControl{"http://192.168.1.1:5000/one", kWANIP1}},
      {"https control URL", description(service(kWANIP1, "https://192.168.1.1/c")), std::nullopt},
      {"no WAN service", description(service("urn:x:service:Other:1", "/o")), std::nullopt},
      {"malformed", "<root><device>", std::nullopt},
      {"external entity is never fetched",
       description(service(kWANIP1, "/c&ext;"),
                   "<!DOCTYPE root [<!ENTITY ext SYSTEM \"http://192.168.1.1:1/x\">]>"),
       UPnPControl{"http://192.168.1.1:5000/c&ext;", kWANIP1}},
      {"entity bomb is never expanded", description(service(kWANIP1, "/&d;"), bomb),
       UPnPControl{"http://192.168.1.1:5000/&d;", kWANIP1}},
      {"37,000 nested elements", description(nested + service(kWANIP1, "/deep")),
       UPnPControl{"http://192.168.1.1:5000/deep", kWANIP1}},
      {"60,000 unclosed elements", unclosed, std::nullopt},
      {"262,144 bytes", largest, UPnPControl{"http://192.168.1.1:5000/ctl/IPConn", kWANIP1}},
      {"262,145 bytes", oversize, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = controlURL(c.description, kDescriptionURL, false);
    EXPECT_EQ(found, c.expected) << c.name;
  }
}

// Quotes may stay as they are because the values are element text, not attribute values. An empty
// value still gets its element.
TEST(UPnPIGD, SOAPEnvelopeEscapesValuesOnly) {
  EXPECT_EQ(soapEnvelope("AddPortMapping", kWANIP1,
                         {{"NewRemoteHost", ""}, {"NewPortMappingDescription", "a&b<c>\"d'"}}),
            "<?xml version=\"1.0\"?><s:Envelope "
            "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
            "<u:AddPortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
            "<NewRemoteHost></NewRemoteHost><NewPortMappingDescription>a&amp;b&lt;c&gt;\"d'"
            "</NewPortMappingDescription></u:AddPortMapping></s:Body></s:Envelope>");
}

TEST(UPnPIGD, ExternalIPAddressAnswers) {
  const auto body = [](std::string_view inner) {
    return "<s:Envelope><s:Body><u:GetExternalIPAddressResponse><NewExternalIPAddress>" +
           std::string(inner) + "</NewExternalIPAddress></u:GetExternalIPAddressResponse>" +
           "</s:Body></s:Envelope>";
  };
  std::string largest = body("203.0.113.7");
  // Spaces after the envelope leave the address alone, so length is what separates 16,384 bytes
  // from 16,385.
  largest += std::string(16384 - largest.size(), ' ');
  std::string oversize = largest + " ";
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> expected;
  };
  // Spaces and tabs around the address are trimmed but a newline is not, and the opening tag has
  // to come before the closing one. A stray byte after the envelope that breaks UTF-8 voids the
  // whole answer, though the address itself is intact.
  const Case cases[] = {
      {"plain", body("203.0.113.7"), "203.0.113.7"},
      {"indented with spaces and tabs", body(" \t 203.0.113.7\t "), "203.0.113.7"},
      {"a newline inside", body("\n203.0.113.7\n"), std::nullopt},
      {"IPv6", body("2001:db8::1"), std::nullopt},
      {"empty", body(""), std::nullopt},
      {"closing tag first",
       "</NewExternalIPAddress><NewExternalIPAddress>203.0.113.7", std::nullopt},
      {"no tags", "203.0.113.7", std::nullopt},
      {"not UTF-8", body("203.0.113.7") + "\xc3", std::nullopt},
      {"16,384 bytes", largest, "203.0.113.7"},
      {"16,385 bytes", oversize, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseExternalIPAddress(c.body), c.expected) << c.name;
}

}  // namespace
}  // namespace tovrane
