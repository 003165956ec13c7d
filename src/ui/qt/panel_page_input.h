#pragma once

#include <filesystem>
#include <vector>

#include "host/host_published_state.h"
#include "l10n/app_language.h"
#include "trust/nearby_discovery.h"
#include "ui/update_section_view.h"

namespace tovrane {

// Everything the two pages show; a page renders from it alone, in place.
struct PanelPageInput {
  HostPublishedState host;
  NearbyDiscoveryState nearby;
  UpdateSectionView updates;
  std::vector<std::filesystem::path> strays;
  AppLanguage language = AppLanguage::en;

  bool operator==(const PanelPageInput&) const = default;
};

}  // namespace tovrane
