#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/task_queue.h"
#include "platform/input_injector.h"

namespace tovrane {

// The phones' "text", typed on the desktop a slice at a time: each slice is one main-queue task
// of at most about kSliceBudget, so other phones' moves, the panel and the pairing window run in
// between, and a long text never freezes the desktop. Texts are typed whole, one after another
// in the order they came, whichever phone sent them, so two texts never mix in one field. A text
// that was accepted is typed to the end, also when its phone disconnects meanwhile (typing is
// paced by the receiving application and may outlast the connection); it stops only when its
// device is revoked, remote access goes off, or the typist goes. Text
// travels in pieces of at most 20 UTF-16 code units that never split a character; CR LF is one
// line break, also where it straddles two pieces. Main queue only.
class TextTypist {
 public:
  static constexpr std::chrono::milliseconds kSliceBudget{5};

  TextTypist(InputInjector& injector, TaskQueue& mainQueue, const Clock& clock);
  // Typing stops; slices still queued do nothing.
  ~TextTypist();
  TextTypist(const TextTypist&) = delete;
  TextTypist& operator=(const TextTypist&) = delete;

  // Queues the text (UTF-8) of the paired device behind what is still being typed.
  void type(const std::string& deviceID, std::string_view text);
  // The device was revoked: the rest of its text, and its texts not yet begun, are not typed.
  void forgetDevice(const std::string& deviceID);
  // Remote access went off: nothing more of any text is typed.
  void stop();
  // Nothing left to type.
  bool idle() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tovrane
