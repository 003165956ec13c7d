/*
 * Describes the machine's network from text files under sysRoot and procRoot and from two
 * replaceable functions for IPv4 addresses and wake-on-LAN. interfaces() walks the class/net
 * folders and joins each with its addresses by name. defaultRoute() picks one route, which
 * defaultRouteInterface() and defaultGateway() each reduce to a single field, and
 * stableIPv6Addresses() filters the kernel's IPv6 table. Nothing is cached between calls, so two
 * calls in a row can see different states. Malformed input mostly turns into absent values or
 * skipped rows instead of errors.
 */
#include "platform/linux/linux_network_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <utility>

namespace tovrane {
namespace {

std::optional<std::string> readLine(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  return line;
}

template <typename Number>
std::optional<Number> parseNumber(std::string_view text, int base) {
  // std::from_chars does not accept a "0x" prefix, which sysfs puts before interface flags, as in
  // "0x1003".
  if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text has to be a number that fits: "12a" in base 10, a trailing blank, or "300" for
  // a std::uint8_t all give nothing.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

template <typename Number>
std::optional<Number> readNumber(const std::filesystem::path& path, int base) {
  const auto line = readLine(path);
  return line ? parseNumber<Number>(*line, base) : std::nullopt;
}

// sysfs writes link-layer addresses as two hex digits per byte joined by ':'.
std::vector<std::uint8_t> parseLinkAddress(std::string_view text) {
  // "02:1a" becomes {0x02, 0x1a}. A bad digit, a single digit or a trailing colon discards the
  // bytes already read, so the result is a whole address or empty.
  std::vector<std::uint8_t> bytes;
  while (!text.empty()) {
    const auto byte =
        text.size() >= 2 ? parseNumber<std::uint8_t>(text.substr(0, 2), 16) : std::nullopt;
    if (!byte) return {};
    bytes.push_back(*byte);
    text.remove_prefix(2);
    if (text.empty()) break;
    if (text.size() == 1 || text.front() != ':') return {};
    text.remove_prefix(1);
  }
  return bytes;
}

std::string dottedText(const sockaddr* address) {
  char text[INET_ADDRSTRLEN] = {};
  // The cast holds only for AF_INET addresses; the caller checks the family first.
  const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
  if (!::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text)) return {};
  return text;
}

struct InterfaceFolder {
  int index;
  std::string name;
};

std::vector<InterfaceFolder> interfaceFolders(const std::filesystem::path& classNet) {
  std::vector<InterfaceFolder> folders;
  std::error_code error;
  // With the error argument a folder that cannot be opened gives an end iterator, and so an empty
  // list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(classNet, error)) {
    const auto index = readNumber<int>(entry.path() / "ifindex", 10);
    // An interface whose index cannot be read sorts last; the name settles ties, so the order does
    // not depend on the directory's.
    folders.push_back({index.value_or(INT_MAX), entry.path().filename().string()});
  }
  std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
    return std::tie(a.index, a.name) < std::tie(b.index, b.name);
  });
  return folders;
}

}  // namespace

std::vector<InterfaceIPv4Entry> systemIPv4Addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::vector<InterfaceIPv4Entry> entries;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // getifaddrs leaves ifa_addr null for an interface without an address, and dottedText() would
    // misread other families.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask ||
        entry->ifa_netmask->sa_family != AF_INET) {
      continue;
    }
    // An address with a label ("eth0:1") belongs to the device before the colon.
    std::string name = entry->ifa_name;
    // Without a colon find() returns npos, and substr() then keeps the whole name.
    name = name.substr(0, name.find(':'));
    entries.push_back(
        {std::move(name), {dottedText(entry->ifa_addr), dottedText(entry->ifa_netmask)}});
  }
  ::freeifaddrs(list);
  return entries;
}

std::optional<bool> ethtoolWakeOnMagicPacket(const std::string& interfaceName) {
  // IFNAMSIZ counts the terminating zero, so the longest name that fits the memcpy below has 15
  // characters.
  if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ) return std::nullopt;
  // The socket only serves as a handle for the ioctl; nothing is sent through it.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  ethtool_wolinfo wol{};
  wol.cmd = ETHTOOL_GWOL;
  ifreq request{};
  std::memcpy(request.ifr_name, interfaceName.c_str(), interfaceName.size() + 1);
  // The request carries just a pointer: the kernel reads the command from wol and writes its
  // answer there.
  request.ifr_data = reinterpret_cast<char*>(&wol);
  // EPERM without CAP_NET_ADMIN, EOPNOTSUPP from drivers without wake-on-LAN: both unknown.
  const int result = ::ioctl(fd, SIOCETHTOOL, &request);
  ::close(fd);
  if (result != 0) return std::nullopt;
  // wolopts holds the modes switched on now; what the hardware could do is in a separate field.
  return (wol.wolopts & WAKE_MAGIC) != 0;
}

LinuxNetworkInterfaces::LinuxNetworkInterfaces(LinuxNetworkSources sources)
    : sources_(std::move(sources)) {}

std::vector<NetworkInterface> LinuxNetworkInterfaces::interfaces() const {
  const std::filesystem::path classNet = sources_.sysRoot / "class" / "net";
  const std::vector<InterfaceIPv4Entry> addresses = sources_.ipv4Addresses();
  std::vector<NetworkInterface> result;
  for (const InterfaceFolder& folder : interfaceFolders(classNet)) {
    const std::filesystem::path dir = classNet / folder.name;
    NetworkInterface interface;
    interface.name = folder.name;
    // Flags that cannot be read count as 0, so the interface is shown as down.
    interface.up = (readNumber<unsigned>(dir / "flags", 16).value_or(0) & IFF_UP) != 0;
    std::error_code error;
    // An empty optional never equals ARPHRD_ETHER, so an unreadable type means not physical.
    interface.physical = readNumber<unsigned>(dir / "type", 10) == ARPHRD_ETHER &&
                         std::filesystem::exists(dir / "device", error);
    if (const auto address = readLine(dir / "address")) {
      interface.hardwareAddress = parseLinkAddress(*address);
    }
    for (const InterfaceIPv4Entry& entry : addresses) {
      if (entry.interfaceName == folder.name) interface.ipv4.push_back(entry.address);
    }
    // Other interfaces keep the field's default, and the source is not asked about them.
    if (interface.physical) interface.wakeOnMagicPacket = sources_.wakeOnMagicPacket(folder.name);
    result.push_back(std::move(interface));
  }
  return result;
}

std::optional<LinuxNetworkInterfaces::DefaultRoute> LinuxNetworkInterfaces::defaultRoute() const {
  std::ifstream table(sources_.procRoot / "net" / "route");
  std::string line;
  std::getline(table, line);  // column titles
  std::optional<DefaultRoute> best;
  unsigned bestMetric = 0;
  while (std::getline(table, line)) {
    std::istringstream columns(line);
    std::string name, destination, gateway, flags, references, use, metric, mask;
    if (!(columns >> name >> destination >> gateway >> flags >> references >> use >> metric >>
          mask)) {
      continue;
    }
    const auto flagBits = parseNumber<unsigned>(flags, 16);
    const auto metricValue = parseNumber<unsigned>(metric, 10);
    const auto gatewayValue = parseNumber<std::uint32_t>(gateway, 16);
    if (!flagBits || !metricValue || !gatewayValue || !(*flagBits & RTF_UP) ||
        parseNumber<std::uint32_t>(destination, 16) != 0u ||
        parseNumber<std::uint32_t>(mask, 16) != 0u) {
      continue;
    }
    // The strict comparison keeps the earlier row when metrics are equal.
    if (!best || *metricValue < bestMetric) {
      // The table writes the address as a number in host order, which is little-endian here.
      in_addr address{};
      address.s_addr = *gatewayValue;
      // A link without a router still yields a route, with an empty gateway:
      // defaultRouteInterface() then has an answer and defaultGateway() has none.
      const bool viaRouter = (*flagBits & RTF_GATEWAY) && *gatewayValue != 0;
      char text[INET_ADDRSTRLEN] = {};
      best = DefaultRoute{name, viaRouter && ::inet_ntop(AF_INET, &address, text, sizeof text)
                                    ? std::string(text)
                                    : std::string()};
      bestMetric = *metricValue;
    }
  }
  return best;
}

std::optional<std::string> LinuxNetworkInterfaces::defaultRouteInterface() const {
  const auto route = defaultRoute();
  if (!route) return std::nullopt;
  return route->interfaceName;
}

std::optional<std::string> LinuxNetworkInterfaces::defaultGateway() const {
  const auto route = defaultRoute();
  if (!route || route->gateway.empty()) return std::nullopt;
  return route->gateway;
}

std::vector<std::string> LinuxNetworkInterfaces::stableIPv6Addresses() const {
  // IFA_F_TEMPORARY, IFA_F_DADFAILED, IFA_F_DEPRECATED and IFA_F_TENTATIVE.
  constexpr unsigned kUnstable = 0x01 | 0x08 | 0x20 | 0x40;
  std::ifstream table(sources_.procRoot / "net" / "if_inet6");
  std::vector<std::string> addresses;
  std::map<std::string, bool> ethernetType;
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream columns(line);
    std::string hex, index, prefix, scope, flags, name;
    // The address column is 16 bytes written as 32 hex digits without colons. The scope is read
    // only to reach the flags, so link-local addresses are not filtered out.
    if (!(columns >> hex >> index >> prefix >> scope >> flags >> name) || hex.size() != 32) {
      continue;
    }
    const auto flagBits = parseNumber<unsigned>(flags, 16);
    // The mask is 0x69: flags 80 share no bit with it and the row stays, while a0 contains 0x20
    // and the row goes.
    if (!flagBits || (*flagBits & kUnstable)) continue;
    in6_addr address{};
    bool valid = true;
    for (std::size_t byte = 0; byte < 16 && valid; ++byte) {
      const auto value = parseNumber<std::uint8_t>(std::string_view(hex).substr(byte * 2, 2), 16);
      valid = value.has_value();
      address.s6_addr[byte] = value.value_or(0);
    }
    if (!valid) continue;
    // One interface can have several rows, so its type is read once per call and remembered by
    // name. An unreadable type counts as not Ethernet. Unlike physical in interfaces(), no backing
    // device is required, so an Ethernet-type bridge passes.
    auto known = ethernetType.find(name);
    if (known == ethernetType.end()) {
      const auto type = readNumber<unsigned>(sources_.sysRoot / "class" / "net" / name / "type", 10);
      known = ethernetType.emplace(name, type == ARPHRD_ETHER).first;
    }
    if (!known->second) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET6, &address, text, sizeof text)) addresses.emplace_back(text);
  }
  return addresses;
}

}  // namespace tovrane
