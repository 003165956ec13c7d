#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace tovrane {

// The keycodes without symbols that typing lends to characters the layout lacks. Each keycode
// has two slots, its plain level and its level with Shift, which carry keysyms independently.
// Clients look a key event's symbol up when they read the event, in the keymap of that moment: a
// slot may carry a new character only once the application has read the keys typed on it
// before (changing the other level of its keycode does not disturb them). Keys are typed in
// batches; a batch that the application was asked to confirm (a ping sent after it) is read once
// confirmed, or `unconfirmed` after its keys if the answer never comes (a hung application); any
// other batch counts as read `settle` after its keys. The least recently used slot that was read
// is reused first; when none was, the character waits.
class SpareKeycodes {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Keycode = std::uint8_t;
  using Keysym = std::uint32_t;

  // One level of a spare keycode.
  struct Slot {
    Keycode keycode = 0;
    bool shifted = false;
    bool operator==(const Slot&) const = default;
  };

  SpareKeycodes(std::chrono::nanoseconds settle, std::chrono::nanoseconds unconfirmed)
      : settle_(settle), unconfirmed_(unconfirmed) {}

  // A slot the pool may lend, and the keysym the keymap has on it now (0: none).
  struct Current {
    Slot slot;
    Keysym carries = 0;
  };
  // The slots the pool may lend, replacing the previous ones. Slots that stay keep the time and
  // batch of their last key.
  void setSlots(const std::vector<Current>& slots);
  // The keycodes of the slots, each once, in the order given.
  std::vector<Keycode> keycodes() const;
  bool has(Keycode keycode) const;
  bool empty() const { return spares_.empty(); }
  std::size_t size() const { return spares_.size(); }

  // The keysym the slot carries now; 0 when none.
  Keysym carries(Slot slot) const;
  // The slot carrying the keysym now, if any.
  std::optional<Slot> carrying(Keysym keysym) const;
  // How many slots could carry a new keysym now, leaving out those carrying one of `kept`.
  std::size_t reusable(TimePoint now, const std::vector<Keysym>& kept = {}) const;
  // A slot for the keysym: one carrying it already, else a free one or the one least recently
  // typed if that was read, not carrying one of `kept`; now recorded as carrying the keysym (the
  // caller changes the keymap to match). Nothing when the keysym must wait.
  std::optional<Slot> lend(Keysym keysym, TimePoint now, const std::vector<Keysym>& kept = {});
  // A key on the slot was typed at `now`, in the batch with this number (0: a batch nobody was
  // asked to confirm). Batch numbers grow.
  void typed(Slot slot, TimePoint now, std::uint64_t batch = 0);
  // The application has read every batch up to this one.
  void confirm(std::uint64_t batch) { confirmed_ = std::max(confirmed_, batch); }
  // How long until lend() can give out a slot that carries another keysym.
  std::chrono::nanoseconds waitForReuse(TimePoint now) const;

  // Slots carrying a keysym, which the keymap must give back; they are free afterwards.
  std::vector<Slot> takeLent();
  // The last key on any slot, for holding lent keycodes until applications have read them.
  std::optional<TimePoint> lastTyped() const;

 private:
  struct Spare {
    Slot slot;
    Keysym keysym = 0;  // 0: free
    std::optional<TimePoint> lastTyped;
    std::uint64_t batch = 0;
  };
  bool read(const Spare& spare, TimePoint now) const;
  bool lendable(const Spare& spare, TimePoint now, const std::vector<Keysym>& kept) const;
  Spare* find(Slot slot);
  const Spare* find(Slot slot) const;

  // How long after its keys a spare is taken as read, without and with a confirmation asked for.
  std::chrono::nanoseconds holdFor(const Spare& spare) const;

  std::chrono::nanoseconds settle_;
  std::chrono::nanoseconds unconfirmed_;
  std::uint64_t confirmed_ = 0;
  std::vector<Spare> spares_;
};

}  // namespace tovrane
