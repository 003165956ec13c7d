/*
 * Builds the version line, replacing each missing value on its own, so a known version still shows
 * without a build.
 */
#include "ui/panel_facts.h"

#include "ui/ui_texts.h"

namespace tovrane {

std::string versionLine(const PanelFacts& facts, AppLanguage language) {
  const auto orDash = [](const std::string& value) { return value.empty() ? "–" : value; };
  return uiFormat(ui_text::kVersionLine, language, {orDash(facts.version), orDash(facts.build)});
}

}  // namespace tovrane
