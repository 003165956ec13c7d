/*
 * Builds and reads the texts exchanged with a router, leaving the network traffic to the caller.
 * The steps follow one another: the search request draws a reply, locationURL takes the
 * description's address from it, controlURL picks a service from that description, and
 * soapEnvelope words a call to the service. parseExternalIPAddress reads the answer to an address
 * query. What the router sends is checked for size before it is searched or parsed, and unusable
 * input gives nullopt.
 */
#include "reach/upnp_igd.h"

#include <pugixml.hpp>

#include "base/utf8.h"
#include "reach/http_url.h"
#include "reach/ip_address.h"

namespace tovrane {

namespace {

constexpr std::string_view kSpacesAndTabs = " \t";
constexpr std::string_view kWhitespaceAndNewlines = " \t\n\r\v\f";

// Text made up only of the given characters comes back empty, as does empty text.
std::string_view trimmed(std::string_view text, std::string_view characters) {
  const std::size_t first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(characters);
  return text.substr(first, last - first + 1);
}

// Only the text is lowered, so the prefix must be given in lower case.
bool startsWithCaseless(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t index = 0; index < prefix.size(); ++index) {
    const char c = text[index];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[index]) return false;
  }
  return true;
}

// Follows the open, characters and close events of a streaming parse over the description.
class ServiceCollector {
 public:
  struct Service {
    std::string type;
    std::string control;
  };

  void open(std::string_view name) {
    // Text restarts at every opening tag, so the indentation and values of earlier elements do not
    // run into this one.
    text_.clear();
    if (name == "service") {
      // Without this reset, a service lacking a type or control URL would inherit the previous
      // one's.
      type_.clear();
      control_.clear();
    }
  }

  // Appends, because one element's text may arrive in several pieces, such as plain text followed
  // by CDATA.
  void characters(std::string_view characters) { text_.append(characters); }

  void close(std::string_view name) {
    const std::string value(trimmed(text_, kWhitespaceAndNewlines));
    if (name == "serviceType") {
      type_ = value;
    } else if (name == "controlURL") {
      control_ = value;
    } else if (name == "URLBase") {
      const auto parsed = parseHttpURL(value);
      // The last URLBase wins, and an unreadable or empty one clears the base, so controlURL falls
      // back to the description's own URL.
      base_ = parsed ? std::optional(parsed->text) : std::nullopt;
    } else if (name == "service" && !type_.empty() && !control_.empty()) {
      services_.push_back({type_, control_});
    }
  }

  const std::vector<Service>& services() const { return services_; }
  const std::optional<std::string>& base() const { return base_; }

 private:
  std::vector<Service> services_;
  std::optional<std::string> base_;
  std::string text_;
  std::string type_;
  std::string control_;
};

// Depth first without recursion: a description within the size limit may nest tens of
// thousands of elements.
void replay(const pugi::xml_document& document, ServiceCollector& collector) {
  pugi::xml_node node = document.first_child();
  while (node) {
    if (node.type() == pugi::node_element) {
      collector.open(node.name());
      if (node.first_child()) {
        // The element stays open while its children are visited; the climb below closes it.
        node = node.first_child();
        continue;
      }
      collector.close(node.name());
    } else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      collector.characters(node.value());
    }
    // Climbs from a last child, closing each finished parent, until a node has a sibling. For an
    // element a holding an empty b and then text, the events are open a, open b, close b,
    // characters, close a. Past the document node the parent is null, which ends the outer loop.
    while (node && !node.next_sibling()) {
      node = node.parent();
      if (node && node.type() == pugi::node_element) collector.close(node.name());
    }
    if (node) node = node.next_sibling();
  }
}

}  // namespace

std::string ssdpSearchRequest() {
  // The quotes around ssdp:discover are part of the header's value, and the empty line at the end
  // completes the request. MX lets devices spread their replies over up to 2 seconds.
  return "M-SEARCH * HTTP/1.1\r\n"
         "HOST: 239.255.255.250:1900\r\n"
         "MAN: \"ssdp:discover\"\r\n"
         "MX: 2\r\n"
         "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
         "\r\n";
}

std::optional<std::string> locationURL(std::string_view reply, bool allowLoopback) {
  if (reply.size() > kLargestSearchReply || !utf8::isValid(reply)) return std::nullopt;
  if (!reply.starts_with("HTTP/1.1 200")) return std::nullopt;
  std::string_view rest = reply;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    // On a last line without a line break, end is npos and substr takes all that remains.
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
    if (!startsWithCaseless(line, "location:")) continue;
    // 9 is the length of "location:".
    const auto url = parseHttpURL(trimmed(line.substr(9), kSpacesAndTabs));
    // The first location header decides: if its URL is refused, later ones are not tried.
    if (!url || !isLocalRouterURL(*url, allowLoopback)) return std::nullopt;
    return url->text;
  }
  return std::nullopt;
}

std::optional<UPnPControl> controlURL(std::string_view description, std::string_view descriptionURL,
                                      bool allowLoopback) {
  if (description.size() > kLargestDescription) return std::nullopt;
  const auto source = parseHttpURL(descriptionURL);
  if (!source) return std::nullopt;
  pugi::xml_document document;
  // Whitespace-only text is kept, so the characters match what a streaming parser reports; the
  // document type declaration is skipped unread.
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
  if (!document.load_buffer(description.data(), description.size(), options)) return std::nullopt;
  ServiceCollector collector;
  replay(document, collector);
  const std::string_view base = collector.base() ? *collector.base() : source->text;
  // Preference is the outer loop, so the order of services in the description matters only within
  // one type.
  for (const std::string_view type : kPreferredWANServiceTypes) {
    for (const auto& service : collector.services()) {
      if (service.type != type) continue;
      const auto control = resolveHttpURL(base, service.control);
      // The host is compared with the one the description came from, not with the base, since
      // URLBase is the description's own claim and may name another host.
      if (control && isLocalRouterURL(*control, allowLoopback) && control->host == source->host) {
        return UPnPControl{control->text, std::string(type)};
      }
      // Only the first service of a type is considered; if its URL is unusable, the next type gets
      // its turn.
      break;
    }
  }
  return std::nullopt;
}

// Only argument values are escaped. The action, service type and argument names go in as given, so
// they must already be valid XML there.
std::string soapEnvelope(std::string_view action, std::string_view serviceType,
                         const SOAPArguments& arguments) {
  std::string body =
      "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:";
  body.append(action).append(" xmlns:u=\"").append(serviceType).append("\">");
  for (const auto& [name, value] : arguments) {
    body.append("<").append(name).append(">");
    // A single pass over the value keeps the ampersand of an inserted entity from being escaped
    // again. Quotes can stay, as the value is element text and not an attribute.
    for (const char c : value) {
      switch (c) {
        case '&': body.append("&amp;"); break;
        case '<': body.append("&lt;"); break;
        case '>': body.append("&gt;"); break;
        default: body.push_back(c);
      }
    }
    body.append("</").append(name).append(">");
  }
  body.append("</u:").append(action).append("></s:Body></s:Envelope>");
  return body;
}

std::optional<std::string> parseExternalIPAddress(std::string_view body) {
  if (body.size() > kLargestSOAPAnswer || !utf8::isValid(body)) return std::nullopt;
  constexpr std::string_view kOpen = "<NewExternalIPAddress>";
  constexpr std::string_view kClose = "</NewExternalIPAddress>";
  // This is a plain text search, so a tag with a namespace prefix or attributes is not found.
  const std::size_t open = body.find(kOpen);
  const std::size_t close = body.find(kClose);
  if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
  const std::size_t start = open + kOpen.size();
  // A closing tag ahead of the opening one would make the length below wrap around, as the sizes
  // are unsigned.
  if (close < start) return std::nullopt;
  const std::string_view address = trimmed(body.substr(start, close - start), kSpacesAndTabs);
  if (!parseIPv4Address(address)) return std::nullopt;
  return std::string(address);
}

}  // namespace tovrane
