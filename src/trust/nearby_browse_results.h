#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/service_browser.h"
#include "trust/nearby_phone.h"

namespace tovrane {

// The services one browse has found. DNS-SD reports a service once per interface and IP protocol
// it is seen on; here each (name, type, domain) counts once, and it stays until its last
// sighting is removed.
class NearbyBrowseResults {
 public:
  // Both return whether the set of services changed.
  bool add(const BrowsedService& sighting);
  bool remove(const BrowsedService& sighting);
  void clear() { services_.clear(); }

  // One phone per service, sorted by name: by the code points of the names' canonical (NFC)
  // forms, so not locale-aware and upper case before lower case. Equal names keep the order in
  // which their services were first found.
  std::vector<NearbyPhone> phones() const;
  // A current sighting of the service a phone stands for, to resolve and connect to.
  std::optional<BrowsedService> sighting(const std::string& phoneID) const;

  // The text of a service endpoint: the name with "." and "\" escaped, then type and domain,
  // as in "Test Phone._tovrane-ios._tcp.local.".
  static std::string endpointText(const BrowsedService& service);

 private:
  struct Service {
    std::string id;
    std::string name;
    std::vector<BrowsedService> sightings;  // in the order reported
  };
  // The position of the service with this endpoint text; services_.size() when there is none.
  std::size_t indexOf(const std::string& id) const;

  std::vector<Service> services_;  // in the order first found
};

}  // namespace tovrane
