#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace tovrane {

// The keycodes without symbols that typing lends to characters the layout lacks. Clients look a
// key event's symbol up when they read the event, in the keymap of that moment: a keycode may
// carry a new character only once the application has read the keys typed on it before. Keys
// are typed in batches; a batch that the application was asked to confirm (a ping sent after
// it) is read once confirmed, or `unconfirmed` after its keys if the answer never comes (a hung
// application); any other batch counts as read `settle` after its keys. The least recently used
// keycode that was read is reused first; when none was, the character waits.
class SpareKeycodes {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Keycode = std::uint8_t;
  using Keysym = std::uint32_t;

  SpareKeycodes(std::chrono::nanoseconds settle, std::chrono::nanoseconds unconfirmed)
      : settle_(settle), unconfirmed_(unconfirmed) {}

  // A keycode the pool may lend, and the keysym the keymap has on it now (0: none).
  struct Current {
    Keycode keycode = 0;
    Keysym carries = 0;
  };
  // The keycodes the pool may lend, replacing the previous ones. Keycodes that stay keep the
  // time and batch of their last key.
  void setKeycodes(const std::vector<Current>& keycodes);
  std::vector<Keycode> keycodes() const;
  bool has(Keycode keycode) const;
  bool empty() const { return spares_.empty(); }

  // The keysym the keycode carries now; 0 when none.
  Keysym carries(Keycode keycode) const;
  // The keycode carrying the keysym now, if any.
  std::optional<Keycode> carrying(Keysym keysym) const;
  // A keycode for the keysym: one carrying it already, else a free one or the one least
  // recently typed if that was at least `settle` ago, now recorded as carrying the keysym (the
  // caller changes the keymap to match). Nothing when the keysym must wait.
  std::optional<Keycode> lend(Keysym keysym, TimePoint now);
  // A key on the keycode was typed at `now`, in the batch with this number (0: a batch nobody
  // was asked to confirm). Batch numbers grow.
  void typed(Keycode keycode, TimePoint now, std::uint64_t batch = 0);
  // The application has read every batch up to this one.
  void confirm(std::uint64_t batch) { confirmed_ = std::max(confirmed_, batch); }
  // How long until lend() can give out a keycode that carries another keysym.
  std::chrono::nanoseconds waitForReuse(TimePoint now) const;

  // Keycodes carrying a keysym, which the keymap must give back; they are free afterwards.
  std::vector<Keycode> takeLent();
  // The last key on any keycode, for holding lent keycodes until applications have read them.
  std::optional<TimePoint> lastTyped() const;

 private:
  struct Spare {
    Keycode keycode = 0;
    Keysym keysym = 0;  // 0: free
    std::optional<TimePoint> lastTyped;
    std::uint64_t batch = 0;
  };
  bool read(const Spare& spare, TimePoint now) const;
  Spare* find(Keycode keycode);
  const Spare* find(Keycode keycode) const;

  // How long after its keys a spare is taken as read, without and with a confirmation asked for.
  std::chrono::nanoseconds holdFor(const Spare& spare) const;

  std::chrono::nanoseconds settle_;
  std::chrono::nanoseconds unconfirmed_;
  std::uint64_t confirmed_ = 0;
  std::vector<Spare> spares_;
};

}  // namespace tovrane
