/*
 * Picks from the computer's network interfaces what a phone needs to wake it. The filters at the
 * top narrow the list: candidate asks for a physical interface that is up, wakeable also for an
 * IPv4 address, and canonicalAddress for a usable hardware address. currentInfo takes one list
 * through the three selecting functions and lets Info normalise the result. primaryMACAddress
 * stands apart and goes by the default route instead.
 */
#include "control/wake_on_lan_interfaces.h"

#include <algorithm>

#include "reach/address_class.h"

namespace tovrane::WakeOnLAN {
namespace {

bool candidate(const NetworkInterface& interface) { return interface.physical && interface.up; }

bool wakeable(const NetworkInterface& interface) {
  return candidate(interface) && !interface.ipv4.empty();
}

std::optional<std::string> canonicalAddress(const NetworkInterface& interface) {
  // The length must be checked before the copy into the six-byte array; an interface with a longer
  // or missing address is left out.
  if (interface.hardwareAddress.size() != MACBytes().size()) return std::nullopt;
  MACBytes bytes{};
  std::copy(interface.hardwareAddress.begin(), interface.hardwareAddress.end(), bytes.begin());
  return formatMAC(bytes);
}

// A LAN address: private use (with the documentation and benchmark blocks) or link-local.
bool onLocalNetwork(const std::string& address) {
  const AddressClass kind = classifyAddress(address);
  return kind == AddressClass::privateUse || kind == AddressClass::linkLocal;
}

}  // namespace

std::vector<std::string> ethernetInterfaces(const std::vector<NetworkInterface>& interfaces) {
  std::vector<std::pair<std::string, std::string>> named;
  for (const NetworkInterface& interface : interfaces) {
    if (!wakeable(interface)) continue;
    if (auto address = canonicalAddress(interface)) named.emplace_back(interface.name, *address);
  }
  // Sorting by name makes the result independent of the system's order, which matters because Info
  // keeps only the first few addresses. Interfaces of the same name keep their order.
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> addresses;
  for (auto& [name, address] : named) addresses.push_back(std::move(address));
  return addresses;
}

std::vector<InterfaceIPv4Address> ipv4Interfaces(const std::vector<NetworkInterface>& interfaces) {
  std::vector<InterfaceIPv4Address> result;
  for (const NetworkInterface& interface : interfaces) {
    if (!candidate(interface)) continue;
    for (const InterfaceIPv4Address& entry : interface.ipv4) {
      if (onLocalNetwork(entry.address)) result.push_back(entry);
    }
  }
  return result;
}

std::optional<bool> readWakeOnNetworkSetting(const std::vector<NetworkInterface>& interfaces) {
  std::optional<bool> setting;
  for (const NetworkInterface& interface : interfaces) {
    // The same two tests as in ethernetInterfaces, so the setting speaks only for interfaces whose
    // address is listed.
    if (!wakeable(interface) || !canonicalAddress(interface)) continue;
    // One true settles it. A setting that could not be read equals neither true nor false, so it
    // leaves the result as it was.
    if (interface.wakeOnMagicPacket == true) return true;
    if (interface.wakeOnMagicPacket == false) setting = false;
  }
  return setting;
}

Info currentInfo(const NetworkInterfaces& source) {
  // Read once, so the addresses, the IPv4 address and the setting all describe the same moment.
  const std::vector<NetworkInterface> interfaces = source.interfaces();
  const std::vector<InterfaceIPv4Address> lan = ipv4Interfaces(interfaces);
  return Info(ethernetInterfaces(interfaces),
              lan.empty() ? std::nullopt : std::optional<std::string>(lan.front().address),
              readWakeOnNetworkSetting(interfaces));
}

std::string primaryMACAddress(const NetworkInterfaces& source) {
  const std::optional<std::string> name = source.defaultRouteInterface();
  if (!name) return {};
  for (const NetworkInterface& interface : source.interfaces()) {
    // The first interface of that name decides; if its address is unusable the result is empty and
    // no other is tried.
    if (interface.name == *name) return canonicalAddress(interface).value_or("");
  }
  return {};
}

}  // namespace tovrane::WakeOnLAN
