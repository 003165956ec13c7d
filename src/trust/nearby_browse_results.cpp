/*
 * Turns the raw sightings of a browse into one entry per service and builds the sorted phone list
 * from them. Adding and removing both reduce a sighting to its endpoint text and find the entry by
 * it, so that text is the identity the listed phones carry too. An entry exists only while it has
 * at least one sighting, which lets a later lookup take the first one without a check.
 */
#include "trust/nearby_browse_results.h"

#include <algorithm>

#include "base/utf8.h"

namespace tovrane {

std::string NearbyBrowseResults::endpointText(const BrowsedService& service) {
  std::string text;
  for (const char c : service.name) {
    // Escaping keeps a dot inside a name apart from the dots between the parts: "A.B" becomes
    // "A\.B".
    if (c == '.' || c == '\\') text += '\\';
    text += c;
  }
  text += '.';
  text += service.type;
  text += '.';
  text += service.domain;
  // A domain given as "local" or as "local." ends in the same text, so both count as one service.
  if (!text.ends_with('.')) text += '.';
  return text;
}

std::size_t NearbyBrowseResults::indexOf(const std::string& id) const {
  const auto found = std::find_if(services_.begin(), services_.end(),
                                  [&](const Service& service) { return service.id == id; });
  return static_cast<std::size_t>(found - services_.begin());
}

bool NearbyBrowseResults::add(const BrowsedService& sighting) {
  const std::string id = endpointText(sighting);
  const std::size_t index = indexOf(id);
  if (index == services_.size()) {
    services_.push_back(Service{id, sighting.name, {sighting}});
    return true;
  }
  auto& sightings = services_[index].sightings;
  if (std::find(sightings.begin(), sightings.end(), sighting) == sightings.end()) {
    sightings.push_back(sighting);
  }
  return false;
}

bool NearbyBrowseResults::remove(const BrowsedService& sighting) {
  const std::size_t index = indexOf(endpointText(sighting));
  if (index == services_.size()) return false;
  auto& sightings = services_[index].sightings;
  std::erase(sightings, sighting);
  // A service seen on two interfaces survives the loss of one; only losing the second drops it and
  // reports a change.
  if (!sightings.empty()) return false;
  services_.erase(services_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

std::vector<NearbyPhone> NearbyBrowseResults::phones() const {
  struct Sortable {
    std::string key;  // UTF-8 orders bytewise as its code points do
    NearbyPhone phone;
  };
  std::vector<Sortable> sortable;
  sortable.reserve(services_.size());
  for (const Service& service : services_) {
    // The normalised name serves for ordering only; the phone keeps the name as it was announced.
    sortable.push_back({utf8::nfc(service.name), {service.id, service.name}});
  }
  std::stable_sort(sortable.begin(), sortable.end(),
                   [](const Sortable& a, const Sortable& b) { return a.key < b.key; });
  std::vector<NearbyPhone> phones;
  phones.reserve(sortable.size());
  for (Sortable& entry : sortable) phones.push_back(std::move(entry.phone));
  return phones;
}

std::optional<BrowsedService> NearbyBrowseResults::sighting(const std::string& phoneID) const {
  const std::size_t index = indexOf(phoneID);
  if (index == services_.size()) return std::nullopt;
  return services_[index].sightings.front();
}

}  // namespace tovrane
