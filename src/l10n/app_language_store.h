#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "l10n/app_language.h"

namespace tovrane {

class Settings;

// The user's interface-language choice, kept under "appLanguage.v1" and published to the views
// that redraw when it changes. Used on the main thread only.
//
// The mirror store, when there is one, always holds the same code, for a companion program that
// reads the choice from its own store.
class AppLanguageStore {
 public:
  using Observer = std::function<void(AppLanguage)>;
  using ObserverToken = std::uint64_t;

  // Reads the stored choice from the standard store (system when absent or unknown) and copies
  // its code into the mirror; the standard store is not written.
  explicit AppLanguageStore(Settings& standard, Settings* mirror = nullptr);
  AppLanguageStore(const AppLanguageStore&) = delete;
  AppLanguageStore& operator=(const AppLanguageStore&) = delete;

  AppLanguage selection() const { return selection_; }
  // The language the interface shows now: the choice resolved against the system's preferred
  // languages.
  AppLanguage resolved() const;
  // Publishes a new choice to the observers, then stores it in the standard store and then the
  // mirror. Choosing the current value again changes and writes nothing.
  void setSelection(AppLanguage language);

  // The observer is called with every new selection until it is removed.
  ObserverToken addObserver(Observer observer);
  void removeObserver(ObserverToken token);

 private:
  Settings& standard_;
  Settings* mirror_;
  AppLanguage selection_;
  std::map<ObserverToken, Observer> observers_;
  ObserverToken nextToken_ = 1;
};

}  // namespace tovrane
