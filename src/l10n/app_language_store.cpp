#include "l10n/app_language_store.h"

#include <string>
#include <vector>

#include "platform/settings.h"

namespace tovrane {
namespace {

void store(Settings& settings, AppLanguage language) {
  settings.setValue(kAppLanguageSettingKey, std::string(code(language)));
}

}  // namespace

AppLanguageStore::AppLanguageStore(Settings& standard, Settings* mirror)
    : standard_(standard), mirror_(mirror), selection_(currentAppLanguage(standard)) {
  if (mirror_ != nullptr) store(*mirror_, selection_);
}

void AppLanguageStore::setSelection(AppLanguage language) {
  if (language == selection_) return;
  selection_ = language;
  // An observer may add or remove observers while it is told; tell the ones present now.
  std::vector<Observer> observers;
  observers.reserve(observers_.size());
  for (const auto& [token, observer] : observers_) observers.push_back(observer);
  for (const Observer& observer : observers) observer(language);
  // An observer that chose again has already stored its own choice.
  if (selection_ != language) return;
  store(standard_, language);
  if (mirror_ != nullptr) store(*mirror_, language);
}

AppLanguageStore::ObserverToken AppLanguageStore::addObserver(Observer observer) {
  const ObserverToken token = nextToken_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void AppLanguageStore::removeObserver(ObserverToken token) { observers_.erase(token); }

AppLanguage AppLanguageStore::resolved() const {
  return resolveAppLanguage(selection_, systemPreferredLanguages());
}

}  // namespace tovrane
