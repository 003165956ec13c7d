#include "reach/webrtc/ice_answer_watch.h"

#include <dlfcn.h>
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace tovrane {

namespace {

using Clock = std::chrono::steady_clock;

// Four to six checks in a row unanswered: more than a lossy network drops by chance. A peer's end
// is noticed at the first check after the limit, so within about 31 s.
constexpr auto kIceSilenceLimit = std::chrono::seconds(25);

struct Watched {
  std::function<void()> silent;
  std::optional<Clock::time_point> lastAnswer;
};

std::mutex registryMutex;
std::map<const void*, Watched>& registry() {
  static std::map<const void*, Watched> watched;
  return watched;
}

// libnice reports its checks only in its debug messages, which go to GLib's log under the
// "libnice" domain once its debugging is on. They are passed on to GLib's default handler, which
// prints them only when G_MESSAGES_DEBUG asks for them, as it would have without this.
const void* agentOf(const char* message, const char* event) {
  void* agent = nullptr;
  if (std::strstr(message, event) == nullptr) return nullptr;
  if (std::sscanf(message, "Agent %p", &agent) != 1) return nullptr;
  return agent;
}

void onLibniceMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (message) {
    if (const void* agent = agentOf(message, ": Keepalive for selected pair ")) {
      std::lock_guard lock(registryMutex);
      if (auto found = registry().find(agent); found != registry().end()) {
        found->second.lastAnswer = Clock::now();
      }
    } else if (const void* checked = agentOf(message, ": Keepalive STUN-CC REQ ")) {
      std::function<void()> silent;
      {
        std::lock_guard lock(registryMutex);
        auto found = registry().find(checked);
        if (found != registry().end() && found->second.lastAnswer &&
            Clock::now() - *found->second.lastAnswer > kIceSilenceLimit) {
          silent = std::move(found->second.silent);
          registry().erase(found);
        }
      }
      if (silent) silent();
    }
  }
  g_log_default_handler(domain, level, message, nullptr);
}

bool startListening() {
  void* library = dlopen("libnice.so.10", RTLD_NOW | RTLD_NOLOAD);
  if (!library) return false;
  auto* enable = reinterpret_cast<void (*)(gboolean)>(dlsym(library, "nice_debug_enable"));
  if (enable) {
    g_log_set_handler("libnice", G_LOG_LEVEL_DEBUG, onLibniceMessage, nullptr);
    enable(FALSE);
  }
  dlclose(library);
  return enable != nullptr;
}

}  // namespace

void IceAnswerWatch::watch(const void* agent, std::function<void()> silent) {
  // The agent's library is loaded by now: it made `agent`.
  static const bool listening = startListening();
  if (!listening) return;
  std::lock_guard lock(registryMutex);
  registry()[agent] = Watched{std::move(silent), std::nullopt};
}

void IceAnswerWatch::forget(const void* agent) {
  std::lock_guard lock(registryMutex);
  registry().erase(agent);
}

}  // namespace tovrane
