/*
 * Finds out whether this computer can be reached from outside and holds at most one port mapping
 * on the router to make it so. A probe learns the router's public address over NAT-PMP, else UPnP,
 * compares it with what a STUN server sees, then asks for one external port after another until
 * the router grants one. The method that gave the address also carries the mapping requests. The
 * granted mapping is remembered, as is the UPnP control found on the way, because a later unmap
 * builds its deletion from them.
 */
#include "reach/router_port_mapper.h"

#include <algorithm>

#include "reach/address_class.h"
#include "reach/http_url.h"
#include "reach/ip_address.h"
#include "reach/natpmp_messages.h"
#include "reach/stun_messages.h"

namespace tovrane {

namespace {

// These texts are stored as a mapping's method, and comparing against them chooses the protocol
// for requesting and deleting, so a mapping must carry exactly one of them.
constexpr const char* kNatpmp = "NAT-PMP";
constexpr const char* kUPnP = "UPnP";
constexpr double kNatpmpAddressWait = 0.8;
constexpr double kNatpmpMappingWait = 1.0;
constexpr double kNatpmpDeleteWait = 0.8;
constexpr double kSearchWait = 1.5;
constexpr double kStunWait = 1.5;
constexpr double kDescriptionWait = 3.0;
constexpr double kSOAPWait = 4.0;
// Once quitting has begun, a removal must leave time for the rest of the teardown.
constexpr double kRemovalWaitWhileQuitting = 1.2;
constexpr std::uint16_t kFirstRandomPort = 49152;
// The count includes both ends: 15849 ports, so offsets from 0 to 15848 give 49152 to 65000.
constexpr std::uint64_t kRandomPortCount = 65000 - 49152 + 1;
constexpr int kRandomCandidates = 3;

// The view borrows the bytes, so it must not outlive the reply it was made from.
std::string_view text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Without a mapping, IPv4 stays closed, and only a global IPv6 address still leaves a way in.
DirectReachability withoutMapping(const std::vector<std::string>& ipv6) {
  return ipv6.empty() ? DirectReachability::routerRefused : DirectReachability::ipv6Only;
}

}  // namespace

std::vector<std::string> globalIPv6Addresses(const std::vector<std::string>& addresses) {
  std::vector<std::string> result;
  for (const auto& address : addresses) {
    // Duplicates are compared in canonical form, so two spellings of one address count once; a
    // text that does not parse is dropped.
    const auto canonical = normalizeAddress(address);
    if (!canonical || classifyAddress(*canonical) != AddressClass::global) continue;
    if (std::find(result.begin(), result.end(), *canonical) == result.end()) {
      result.push_back(*canonical);
    }
  }
  return result;
}

RouterPortMapper::RouterPortMapper(PortMapperEnvironment environment)
    : env_(std::move(environment)) {}

// STUN and the IPv6 addresses are asked for even when no router answered, so the result carries
// them on every path. Only the mapping part is skipped early.
DirectProbe RouterPortMapper::probe(std::uint16_t internalPort, std::uint32_t lifetimeSeconds) {
  DirectProbe result;
  const ExternalAddress external = externalAddress();
  result.stunAddress = stunExternalAddress();
  result.ipv6 = env_.ipv6 ? env_.ipv6() : std::vector<std::string>{};
  result.routerFound = external.router.has_value();
  if (!external.router || !external.address) {
    result.reachability = withoutMapping(result.ipv6);
    return result;
  }
  if (classifyAddress(*external.address) != AddressClass::global ||
      (result.stunAddress && *result.stunAddress != *external.address)) {
    result.reachability = DirectReachability::operatorNAT;
    return result;
  }
  for (const std::uint16_t candidate : candidatePorts(internalPort)) {
    if (stop_.requested()) break;
    if (auto mapping = tryMapping(external, internalPort, candidate, lifetimeSeconds)) {
      // This must come before the move below, which empties the local mapping; hold takes its own
      // copy.
      hold(*mapping, internalPort);
      result.mapping = std::move(mapping);
      result.reachability = DirectReachability::open;
      return result;
    }
  }
  result.reachability = withoutMapping(result.ipv6);
  return result;
}

void RouterPortMapper::unmap(std::uint16_t internalPort) {
  // The held mapping is cleared before the router is asked, so a second call does nothing,
  // whatever came of the first removal.
  if (!mapped_) return;
  const PortMapping mapping = *mapped_;
  mapped_.reset();
  remove(mapping, internalPort);
}

// The address and the method are set together or not at all. A router without an address means
// that neither protocol gave one.
RouterPortMapper::ExternalAddress RouterPortMapper::externalAddress() {
  ExternalAddress result;
  result.router = env_.gateway ? env_.gateway() : std::nullopt;
  if (!result.router) return result;
  const std::string& router = *result.router;
  const auto reply = env_.udpExchange(router, env_.natpmpPort, natpmpAddressRequest(),
                                      scaled(kNatpmpAddressWait), &stop_);
  // Only the gateway itself speaks for the router.
  if (reply && reply->sender == router) {
    if (auto address = parseNatpmpAddressResponse(reply->bytes)) {
      result.address = std::move(address);
      result.method = kNatpmp;
      return result;
    }
  }
  if (const auto control = discoverUPnP(router)) {
    if (auto address = soapGetExternalIPAddress(*control)) {
      // The control is kept only once it has delivered an address; tryMapping and remove send
      // their UPnP requests to it. A later probe that finds no control leaves the earlier one in
      // place, so a mapping made through it can still be deleted.
      upnpControl_ = control;
      result.address = std::move(address);
      result.method = kUPnP;
    }
  }
  return result;
}

std::optional<std::string> RouterPortMapper::stunExternalAddress() {
  for (const auto& server : env_.stunServers) {
    // Each server gets a fresh transaction id, and the parser accepts only an answer that repeats
    // it. If the random source fails, the server is skipped.
    StunTransactionID transaction{};
    if (!env_.random->fill(transaction)) continue;
    const auto reply = env_.udpExchange(server.host, server.port, stunBindingRequest(transaction),
                                        scaled(kStunWait), &stop_);
    if (!reply) continue;
    const auto mapped = parseStunBindingResponse(reply->bytes, transaction);
    // The result is compared with the router's IPv4 address, so an IPv6 answer says nothing here
    // and the next server is asked.
    if (mapped && parseIPv4Address(mapped->address)) return mapped->address;
  }
  return std::nullopt;
}

std::optional<UPnPControl> RouterPortMapper::discoverUPnP(const std::string& router) {
  // The router is asked directly first; the multicast search follows only if that gave no usable
  // location.
  std::vector<std::string> targets = {router};
  if (env_.multicastSSDP) targets.push_back(*env_.multicastSSDP);
  const std::string search = ssdpSearchRequest();
  const std::span<const std::uint8_t> searchBytes(
      reinterpret_cast<const std::uint8_t*>(search.data()), search.size());
  std::optional<std::string> location;
  for (const auto& target : targets) {
    const auto reply =
        env_.udpExchange(target, env_.ssdpPort, searchBytes, scaled(kSearchWait), &stop_);
    if (!reply) continue;
    auto url = locationURL(text(reply->bytes), env_.allowLoopbackRouter);
    const auto parsed = url ? parseHttpURL(*url) : std::nullopt;
    // Other devices on the network may answer a multicast search. Only a description hosted at the
    // gateway's own address is taken, so mapping requests are not sent to some other device.
    if (parsed && parsed->host == router) {
      location = std::move(url);
      break;
    }
  }
  if (!location) return std::nullopt;
  const HttpRequest request{
      .method = "GET", .url = *location, .headers = {}, .body = {},
      .largestBody = kLargestDescription};
  const auto description = env_.httpSync(request, kDescriptionWait, &stop_);
  if (!description || description->status != 200) return std::nullopt;
  return controlURL(description->body, *location, env_.allowLoopbackRouter);
}

std::optional<HttpResponse> RouterPortMapper::soap(const UPnPControl& control,
                                                   std::string_view action,
                                                   const SOAPArguments& arguments,
                                                   ExchangeStop* stop) {
  HttpRequest request{.method = "POST",
                      .url = control.url,
                      .headers = {"Content-Type: text/xml; charset=\"utf-8\"",
                                  "SOAPAction: \"" + control.serviceType + "#" +
                                      std::string(action) + "\""},
                      .body = soapEnvelope(action, control.serviceType, arguments),
                      .largestBody = kLargestSOAPAnswer};
  // The wait follows the mapper's own stop state, not the stop passed in. A deletion passes none,
  // so it is not cut off, yet during quitting it still gets 1.2 s instead of 4 s.
  const double wait = stop_.requested() ? kRemovalWaitWhileQuitting : kSOAPWait;
  return env_.httpSync(request, wait, stop);
}

std::optional<std::string> RouterPortMapper::soapGetExternalIPAddress(const UPnPControl& control) {
  const auto answer = soap(control, "GetExternalIPAddress", {}, &stop_);
  if (!answer || answer->status != 200) return std::nullopt;
  return parseExternalIPAddress(answer->body);
}

// The internal port comes first, so the external port equals it where the router allows. Up to
// three random ports follow; a failed draw only shortens the list. For port 5000 and a drawn
// offset of 100, the list starts 5000, 49252.
std::vector<std::uint16_t> RouterPortMapper::candidatePorts(std::uint16_t internalPort) {
  std::vector<std::uint16_t> ports = {internalPort};
  for (int draw = 0; draw < kRandomCandidates; ++draw) {
    if (const auto offset = env_.random->uniform(kRandomPortCount)) {
      ports.push_back(static_cast<std::uint16_t>(kFirstRandomPort + *offset));
    }
  }
  return ports;
}

std::optional<PortMapping> RouterPortMapper::tryMapping(const ExternalAddress& external,
                                                        std::uint16_t internalPort,
                                                        std::uint16_t candidate,
                                                        std::uint32_t lifetimeSeconds) {
  // The caller must have checked that the router and the address are present; probe returns early
  // otherwise.
  const std::string& router = *external.router;
  const std::string& address = *external.address;
  if (external.method == kNatpmp) {
    const auto reply =
        env_.udpExchange(router, env_.natpmpPort,
                         natpmpMappingRequest(internalPort, candidate, lifetimeSeconds),
                         scaled(kNatpmpMappingWait), &stop_);
    if (reply && reply->sender == router) {
      if (const auto granted = parseNatpmpMappingResponse(reply->bytes, internalPort)) {
        // A NAT-PMP router may grant another port or lifetime than requested, so the mapping
        // records what was granted. The UPnP branch below records the requested values, since only
        // the status of that answer is read.
        return PortMapping{address, granted->externalPort, kNatpmp, granted->lifetimeSeconds};
      }
    }
  } else {
    if (!upnpControl_) return std::nullopt;
    // The router needs the address by which it reaches this computer, which on a machine with
    // several interfaces depends on the route toward it. The early returns here come before any
    // request is sent, so there is nothing to hold.
    const auto local = env_.localIPv4Toward(router);
    if (!local) return std::nullopt;
    const auto answer = soap(*upnpControl_, "AddPortMapping",
                             {{"NewRemoteHost", ""},
                              {"NewExternalPort", std::to_string(candidate)},
                              {"NewProtocol", "TCP"},
                              {"NewInternalPort", std::to_string(internalPort)},
                              {"NewInternalClient", *local},
                              {"NewEnabled", "1"},
                              {"NewPortMappingDescription", "Tovrane"},
                              {"NewLeaseDuration", std::to_string(lifetimeSeconds)}},
                             &stop_);
    if (answer && answer->status == 200) {
      return PortMapping{address, candidate, kUPnP, lifetimeSeconds};
    }
  }
  // A request whose answer the stop cut off may have mapped the port all the same: it counts
  // as held, so the removal at quitting covers it.
  if (stop_.requested()) {
    hold(PortMapping{address, candidate, *external.method, lifetimeSeconds}, internalPort);
  }
  // The probe sees a failed candidate even if the mapping was just held; its loop then ends at the
  // stop check.
  return std::nullopt;
}

void RouterPortMapper::hold(PortMapping mapping, std::uint16_t internalPort) {
  // UPnP keys a mapping by its external port, so one on another port stays on the router until
  // deleted; a NAT-PMP mapping is keyed by the internal port and the new one has replaced it.
  if (mapped_ && mapped_->method == kUPnP && mapped_->externalPort != mapping.externalPort) {
    // If 49200 is held over UPnP and 50000 has now been granted, 49200 is deleted here. A renewal
    // on the same port skips this, as deleting it would remove the mapping just renewed.
    remove(*mapped_, internalPort);
  }
  mapped_ = std::move(mapping);
}

// Removal is best effort: answers are ignored. No stop is passed to the exchanges, because unmap
// must still work after stopProbing.
void RouterPortMapper::remove(const PortMapping& mapping, std::uint16_t internalPort) {
  if (mapping.method == kNatpmp) {
    if (const auto router = env_.gateway ? env_.gateway() : std::nullopt) {
      // In NAT-PMP a mapping request with lifetime 0 and external port 0 deletes the mapping of
      // that internal port.
      env_.udpExchange(*router, env_.natpmpPort, natpmpMappingRequest(internalPort, 0, 0),
                       kNatpmpDeleteWait, nullptr);
      return;
    }
  }
  if (!upnpControl_) return;
  soap(*upnpControl_, "DeletePortMapping",
       {{"NewRemoteHost", ""},
        {"NewExternalPort", std::to_string(mapping.externalPort)},
        {"NewProtocol", "TCP"}},
       nullptr);
}

}  // namespace tovrane
