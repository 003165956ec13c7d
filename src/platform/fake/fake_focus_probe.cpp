/*
 * Answers focus probes from values a test prepared and records what was asked. A probe gets the
 * element and the first candidate ID that is known, either at once or, while deferred, when
 * runPending replays the queue.
 */
#include "platform/fake/fake_focus_probe.h"

#include <algorithm>

namespace tovrane {

std::optional<std::string> FakeFocusedElement::text(long start, long end) {
  textReads.emplace_back(start, end);
  const long size = static_cast<long>(characters.size());
  // The end is exclusive: with three characters, 1 to 3 gives the last two, 1 to 4 gives nothing,
  // and 2 to 2 gives an empty string.
  if (start < 0 || end < start || end > size) return std::nullopt;
  std::string joined;
  for (long i = start; i < end; ++i) joined += characters[static_cast<std::size_t>(i)];
  return joined;
}

std::optional<std::string> FakeFocusedElement::fontSize(long offset) {
  fontSizeReads.push_back(offset);
  if (!fontSizeOffsets.empty() && !fontSizeOffsets.contains(offset)) return std::nullopt;
  return fontSize_;
}

void FakeFocusedElement::setText(const std::string& utf8) {
  characters.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte tells the length of the sequence: 0xC3 lies below 0xE0, so it takes 2 bytes.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    characters.push_back(utf8.substr(i, length));
    i += length;
  }
}

void FakeFocusProbe::run(std::vector<std::string> appIDCandidates, Work work) {
  if (deferred) {
    pending_.emplace_back(std::move(appIDCandidates), std::move(work));
    return;
  }
  candidates.push_back(appIDCandidates);
  std::optional<std::string> known;
  for (const auto& id : appIDCandidates) {
    if (knownAppIDs.contains(id)) {
      known = id;
      break;
    }
  }
  work(element, known);
}

void FakeFocusProbe::runPending() {
  auto pending = std::move(pending_);
  pending_.clear();
  // Must be cleared before the replay, or run would queue the probes again.
  deferred = false;
  for (auto& [ids, work] : pending) run(std::move(ids), std::move(work));
}

}  // namespace tovrane
