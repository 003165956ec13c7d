#include "control/text_typist.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "control/utf16_chunks.h"

namespace tovrane {

namespace {

// A wait the injector asks for is at least this long, so a retry never spins.
constexpr std::chrono::milliseconds kMinimumRetry{1};
// How much of the text after a piece the injector sees, to set up keys for several pieces at once.
constexpr std::size_t kLookahead = 1024;

// CR LF becomes a lone CR: one line break, wherever the pieces are cut.
std::u16string joinCrLf(std::u16string units) {
  std::u16string joined;
  joined.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    joined += units[i];
    if (units[i] == u'\r' && i + 1 < units.size() && units[i + 1] == u'\n') ++i;
  }
  return joined;
}

}  // namespace

struct TextTypist::State : std::enable_shared_from_this<State> {
  struct Text {
    std::string deviceID;
    std::u16string units;  // the whole text, which the pieces cut up
    std::vector<std::u16string> pieces;
    std::size_t piece = 0;
    std::size_t pieceStart = 0;  // where the current piece starts in `units`
    std::size_t typed = 0;       // code units of the current piece already typed

    bool done() const { return piece == pieces.size(); }
  };

  State(InputInjector& i, TaskQueue& q, const Clock& c) : injector(i), mainQueue(q), clock(c) {}

  void schedule(std::chrono::nanoseconds delay) {
    if (scheduled || texts.empty()) return;
    scheduled = true;
    auto slice = [weak = weak_from_this()] {
      if (const auto state = weak.lock()) state->slice();
    };
    if (delay > std::chrono::nanoseconds::zero()) {
      mainQueue.postAfter(delay, std::move(slice));
    } else {
      mainQueue.post(std::move(slice));
    }
  }

  // Types until the budget is spent or the injector asks for a wait, then lets the queue run.
  void slice() {
    scheduled = false;
    const std::chrono::nanoseconds start = clock.uptime();
    while (!texts.empty()) {
      Text& text = texts.front();
      if (text.done()) {
        texts.pop_front();
        continue;
      }
      const std::u16string_view rest =
          std::u16string_view(text.pieces[text.piece]).substr(text.typed);
      const std::u16string_view following =
          std::u16string_view(text.units)
              .substr(text.pieceStart + text.pieces[text.piece].size(), kLookahead);
      const TypedText typed = injector.typeText(rest, following);
      text.typed += std::min(typed.units, rest.size());
      if (text.typed < text.pieces[text.piece].size()) {
        return schedule(std::max<std::chrono::nanoseconds>(typed.retryAfter, kMinimumRetry));
      }
      text.pieceStart += text.pieces[text.piece].size();
      ++text.piece;
      text.typed = 0;
      if (clock.uptime() - start >= kSliceBudget) return schedule({});
    }
  }

  InputInjector& injector;
  TaskQueue& mainQueue;
  const Clock& clock;
  std::deque<Text> texts;
  bool scheduled = false;
};

TextTypist::TextTypist(InputInjector& injector, TaskQueue& mainQueue, const Clock& clock)
    : state_(std::make_shared<State>(injector, mainQueue, clock)) {}

TextTypist::~TextTypist() = default;

void TextTypist::type(const std::string& deviceID, std::string_view text) {
  std::u16string units = joinCrLf(utf16Units(text));
  std::vector<std::u16string> pieces = utf16Chunks(units);
  if (pieces.empty()) return;
  state_->texts.push_back({deviceID, std::move(units), std::move(pieces)});
  state_->schedule({});
}

void TextTypist::forgetDevice(const std::string& deviceID) {
  std::erase_if(state_->texts, [&](const State::Text& text) { return text.deviceID == deviceID; });
}

void TextTypist::stop() { state_->texts.clear(); }

bool TextTypist::idle() const { return state_->texts.empty(); }

}  // namespace tovrane
