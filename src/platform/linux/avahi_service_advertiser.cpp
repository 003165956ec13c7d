/*
 * Announces one service on the local network through Avahi and reports the name it ended up with.
 * advertise and withdraw go through replace, which clears the old entry group and calls publish;
 * publish also runs when the client becomes ready and after a name collision. The outcome of a
 * commit arrives in onGroupState, and a success is posted to the task queue. A generation counter,
 * shared with those posted callbacks, cancels the ones that belong to an earlier advertisement.
 */
#include "platform/linux/avahi_service_advertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <atomic>
#include <cstdio>
#include <optional>

#include "base/task_queue.h"

namespace tovrane {

namespace {

void logProblem(const char* what, int error) {
  std::fprintf(stderr, "tovrane: Bonjour advertisement: %s (%s)\n", what, avahi_strerror(error));
}

}  // namespace

// Fields below `poll` are touched under Avahi's poll lock: the poll thread holds it while it runs
// callbacks, the other methods take it.
struct AvahiServiceAdvertiser::Impl {
  explicit Impl(TaskQueue& queue) : queue(queue) {}

  TaskQueue& queue;
  // Bumped whenever the advertisement changes, so posted callbacks of an older one are dropped.
  const std::shared_ptr<std::atomic<std::uint64_t>> generation =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;

  AvahiEntryGroup* group = nullptr;
  // Empty while nothing is to be advertised, which makes publish return at once.
  std::optional<AdvertisedService> wanted;
  // Starts as the requested name and moves away from it with each rename.
  std::string currentName;
  RegisteredHandler onRegistered;

  static void clientChanged(AvahiClient* client, AvahiClientState state, void* self) {
    static_cast<Impl*>(self)->onClientState(client, state);
  }
  static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
    static_cast<Impl*>(self)->onGroupState(group, state);
  }

  // Avahi also calls this from inside avahi_client_new, before the `client` field is set, so it
  // works on the client it is given.
  void onClientState(AvahiClient* changed, AvahiClientState state) {
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        publish(changed);
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The host name is being (re)registered; services follow once it runs again.
        if (group != nullptr) avahi_entry_group_reset(group);
        break;
      case AVAHI_CLIENT_FAILURE:
        logProblem("the Avahi daemon went away", avahi_client_errno(changed));
        break;
      case AVAHI_CLIENT_CONNECTING:
        break;
    }
  }

  void onGroupState(AvahiEntryGroup* changed, AvahiEntryGroupState state) {
    switch (state) {
      case AVAHI_ENTRY_GROUP_ESTABLISHED:
        reportRegistered();
        break;
      case AVAHI_ENTRY_GROUP_COLLISION:
        // Someone else on the network holds the name: take the next alternative and retry.
        rename();
        // publish skips a group that still has entries, so without this reset the new name would
        // not be registered.
        avahi_entry_group_reset(changed);
        publish(avahi_entry_group_get_client(changed));
        break;
      case AVAHI_ENTRY_GROUP_FAILURE:
        logProblem("registration failed",
                   avahi_client_errno(avahi_entry_group_get_client(changed)));
        break;
      case AVAHI_ENTRY_GROUP_UNCOMMITED:
      case AVAHI_ENTRY_GROUP_REGISTERING:
        break;
    }
  }

  void rename() {
    char* alternative = avahi_alternative_service_name(currentName.c_str());
    // Builds on the current name, so repeated collisions move on: "Desk" becomes "Desk #2", then
    // "Desk #3".
    currentName = alternative;
    avahi_free(alternative);
  }

  void publish(AvahiClient* running) {
    // The service may be wanted before the client runs, or the client may run first. Whichever
    // comes second gets past this test.
    if (!wanted || avahi_client_get_state(running) != AVAHI_CLIENT_S_RUNNING) return;
    if (group == nullptr) {
      group = avahi_entry_group_new(running, &Impl::groupChanged, this);
      if (group == nullptr) {
        logProblem("cannot create an entry group", avahi_client_errno(running));
        return;
      }
    }
    if (!avahi_entry_group_is_empty(group)) return;
    AvahiStringList* txt = nullptr;
    // add_pair puts each pair at the front of the list, so walking backwards keeps the order: for
    // a, b it adds b, then a, giving a, b.
    for (auto entry = wanted->txt.rbegin(); entry != wanted->txt.rend(); ++entry) {
      txt = avahi_string_list_add_pair(txt, entry->first.c_str(), entry->second.c_str());
    }
    int result = AVAHI_OK;
    for (;;) {
      result = avahi_entry_group_add_service_strlst(
          group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), currentName.c_str(),
          wanted->type.c_str(), nullptr, nullptr, wanted->port, txt);
      if (result != AVAHI_ERR_COLLISION) break;
      rename();  // a local service already has the name
    }
    avahi_string_list_free(txt);
    // Adding only fills the group; the commit starts the registration, whose result comes later in
    // onGroupState.
    if (result == AVAHI_OK) result = avahi_entry_group_commit(group);
    if (result != AVAHI_OK) logProblem("cannot register the service", result);
  }

  void reportRegistered() {
    if (!onRegistered) return;
    // Captures copies and the shared counter instead of `this`, so the task can still check its
    // generation after the advertiser is gone.
    queue.post([handler = onRegistered, name = currentName, generation = generation,
                expected = generation->load()] {
      if (generation->load() == expected) handler(name);
    });
  }

  // Replaces what is advertised; the caller holds the poll lock.
  void replace(std::optional<AdvertisedService> service, RegisteredHandler handler) {
    // Comes first, so a callback already posted for the old advertisement finds a different number
    // and is dropped.
    ++*generation;
    if (group != nullptr) avahi_entry_group_reset(group);
    currentName = service ? service->name : std::string();
    wanted = std::move(service);
    onRegistered = std::move(handler);
    publish(client);
  }
};

AvahiServiceAdvertiser::AvahiServiceAdvertiser(TaskQueue& queue)
    : impl_(std::make_unique<Impl>(queue)) {
  impl_->poll = avahi_threaded_poll_new();
  if (impl_->poll == nullptr) {
    logProblem("cannot start the Avahi client thread", AVAHI_ERR_NO_MEMORY);
    return;
  }
  int error = AVAHI_OK;
  // No AVAHI_CLIENT_NO_FAIL: a missing daemon fails here at once instead of being waited for.
  impl_->client = avahi_client_new(avahi_threaded_poll_get(impl_->poll), AvahiClientFlags(0),
                                   &Impl::clientChanged, impl_.get(), &error);
  if (impl_->client == nullptr) {
    logProblem("the Avahi daemon is not available, the service is not announced", error);
    avahi_threaded_poll_free(impl_->poll);
    impl_->poll = nullptr;
    return;
  }
  // Started only after the client exists, so the constructor can set the fields without the poll
  // lock. On failure the client is freed before the poll it runs on.
  if (avahi_threaded_poll_start(impl_->poll) < 0) {
    logProblem("cannot start the Avahi client thread", AVAHI_ERR_FAILURE);
    avahi_client_free(impl_->client);
    avahi_threaded_poll_free(impl_->poll);
    impl_->client = nullptr;
    impl_->poll = nullptr;
  }
}

AvahiServiceAdvertiser::~AvahiServiceAdvertiser() {
  ++*impl_->generation;
  if (impl_->poll == nullptr) return;
  // Once the poll thread has stopped, no Avahi callback can run, so the client can be freed
  // without the lock.
  avahi_threaded_poll_stop(impl_->poll);
  avahi_client_free(impl_->client);  // frees the entry group, withdrawing the service
  avahi_threaded_poll_free(impl_->poll);
}

// The pointer is set in the constructor and not changed afterwards, so reading it needs no lock.
bool AvahiServiceAdvertiser::available() const { return impl_->client != nullptr; }

void AvahiServiceAdvertiser::advertise(AdvertisedService service, RegisteredHandler onRegistered) {
  if (!available()) return;
  avahi_threaded_poll_lock(impl_->poll);
  impl_->replace(std::move(service), std::move(onRegistered));
  avahi_threaded_poll_unlock(impl_->poll);
}

void AvahiServiceAdvertiser::withdraw() {
  if (!available()) return;
  avahi_threaded_poll_lock(impl_->poll);
  // Resetting the group withdraws the service; client and group stay for a later advertise.
  impl_->replace(std::nullopt, nullptr);
  avahi_threaded_poll_unlock(impl_->poll);
}

}  // namespace tovrane
