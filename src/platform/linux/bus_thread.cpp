/*
 * Runs one loop on a thread that owns the sd-bus connection. Other threads reach it only through a
 * locked queue of work and an eventfd that wakes the loop. A call sent from that work ends in one
 * of two ways: sd-bus delivers a reply or an error to its callback, or the call lands in
 * `unanswered` with an error made here. Either way the handler runs from the loop and not inside
 * call(), so a caller is not re-entered by its own handler.
 */
#include "platform/linux/bus_thread.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace tovrane {

namespace {

constexpr const char* kNoReply = "org.freedesktop.DBus.Error.NoReply";

BusReply errorReply(std::string name, std::string message) {
  return BusReply{nullptr, std::move(name), std::move(message)};
}

// Uses CLOCK_MONOTONIC because sd_bus_get_timeout gives its deadline on that clock. 12 s and
// 345,678,901 ns become 12,345,678.
std::uint64_t monotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1'000;
}

}  // namespace

struct BusThread::Impl {
  // One call in flight: owned by its sd-bus slot, which frees it after the reply ran, or when the
  // connection is freed without a reply.
  struct PendingCall {
    Impl* owner;
    Handler handler;
    bool answered = false;
  };

  Impl(SystemBus::Bus kind, std::string name)
      : kind(kind), threadName(std::move(name)), wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  ~Impl() {
    if (wake >= 0) close(wake);
  }

  void post(Work work) {
    {
      const std::lock_guard lock(mutex);
      if (stopping) return;
      posted.push_back(std::move(work));
    }
    signal();
  }

  // The eventfd keeps its count until it is read, so a signal sent after the loop took its work
  // but before it polls still ends that poll at once. Several signals add up and are cleared by
  // one read.
  void signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wake, &one, sizeof one);
  }

  void stop() {
    {
      const std::lock_guard lock(mutex);
      stopping = true;
    }
    signal();
  }

  bool connect() {
    if (bus != nullptr) return true;
    const int result =
        kind == SystemBus::Bus::system ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
    if (result < 0) {
      bus = nullptr;
      connectError = std::strerror(-result);
      return false;
    }
    return true;
  }

  // Frees the connection; the calls still waiting on it get no reply, so their handlers are
  // answered by the loop instead.
  void disconnect() {
    if (bus == nullptr) return;
    sd_bus_close_unref(bus);
    bus = nullptr;
  }

  void call(const BusMethod& method, const Arguments& arguments, std::chrono::microseconds timeout,
            Handler handler) {
    if (!connect()) {
      unanswered.emplace_back(std::move(handler),
                              errorReply(kNoReply, "no connection to the bus: " + connectError));
      return;
    }
    sd_bus_message* request = nullptr;
    int result = sd_bus_message_new_method_call(bus, &request, method.service, method.path,
                                                method.interface, method.member);
    const SdBusMessagePtr requestOwner(request);
    if (result >= 0 && arguments) result = arguments(request);
    // On the heap because it has to outlive this function. Until the destroy callback is set
    // nothing else frees it, hence the delete on the failure path below.
    auto* pending = new PendingCall{this, std::move(handler)};
    sd_bus_slot* slot = nullptr;
    if (result >= 0) {
      result = sd_bus_call_async(bus, &slot, request, &Impl::onReply, pending,
                                 static_cast<std::uint64_t>(timeout.count()));
    }
    if (result < 0) {
      unanswered.emplace_back(
          std::move(pending->handler),
          errorReply(kNoReply, std::string(method.member) + ": " + std::strerror(-result)));
      delete pending;
      return;
    }
    sd_bus_slot_set_destroy_callback(slot, &Impl::onSlotFreed);
    // The connection owns the slot from here: it goes after the reply, or with the connection.
    sd_bus_slot_set_floating(slot, 1);
    // Drops only the local reference. On a slot that was not made floating, this would cancel the
    // call.
    sd_bus_slot_unref(slot);
  }

  static int onReply(sd_bus_message* message, void* data, sd_bus_error* /*error*/) {
    auto* pending = static_cast<PendingCall*>(data);
    // Tells onSlotFreed, which runs for this slot too, not to queue a second answer.
    pending->answered = true;
    BusReply reply;
    if (sd_bus_message_is_method_error(message, nullptr)) {
      const sd_bus_error* error = sd_bus_message_get_error(message);
      reply.errorName = error != nullptr && error->name != nullptr ? error->name : kNoReply;
      reply.errorMessage = error != nullptr && error->message != nullptr ? error->message : "";
    } else {
      // sd-bus drops its own reference after the callback, so the reply takes one to keep the
      // message.
      reply.message.reset(sd_bus_message_ref(message));
    }
    const Handler handler = std::move(pending->handler);
    handler(std::move(reply));
    return 0;
  }

  // Runs whenever a slot goes, answered or not. An unanswered call gets its error through the
  // queue while the loop is running; during shutdown `running` is false and the handler is dropped
  // with the call.
  static void onSlotFreed(void* data) {
    auto* pending = static_cast<PendingCall*>(data);
    if (!pending->answered && pending->owner->running) {
      pending->owner->unanswered.emplace_back(std::move(pending->handler),
                                              errorReply(kNoReply, "the connection went away"));
    }
    delete pending;
  }

  // Runs what was posted and what sd-bus has to do, then waits for the next of these.
  void run() {
    // Linux refuses thread names longer than 15 characters plus the terminator, so longer ones are
    // cut.
    pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
    for (;;) {
      std::deque<Work> work;
      {
        const std::lock_guard lock(mutex);
        if (stopping) break;
        // Taken out under the lock but run without it, so the work can itself call post(). What it
        // posts waits for the next round.
        work.swap(posted);
      }
      for (auto& task : work) task();
      processBus();
      answerUnanswered();
      // A handler just run may have made a call that failed at once. Polling now could leave that
      // answer undelivered indefinitely, as nothing would signal it.
      if (!unanswered.empty()) continue;
      waitForWork();
    }
    // Has to come before disconnect(), which frees the remaining slots; otherwise onSlotFreed
    // would queue answers for them.
    running = false;
    disconnect();
    unanswered.clear();
  }

  void processBus() {
    if (bus == nullptr) return;
    int result = 0;
    while ((result = sd_bus_process(bus, nullptr)) > 0) {
    }
    // A bus that went away has answered its waiting calls with errors by now; the next call
    // connects again.
    if (result < 0) disconnect();
  }

  void answerUnanswered() {
    // Handlers may call again and append to `unanswered`, which would invalidate the iteration, so
    // the loop works on a list moved out of it.
    auto now = std::exchange(unanswered, {});
    for (auto& [handler, reply] : now) handler(std::move(reply));
  }

  void waitForWork() {
    pollfd fds[2] = {{wake, POLLIN, 0}, {-1, 0, 0}};
    int timeout = -1;
    const int events = bus != nullptr ? sd_bus_get_events(bus) : -1;
    if (events >= 0) {
      fds[1].fd = sd_bus_get_fd(bus);
      fds[1].events = static_cast<short>(events);
      std::uint64_t until = 0;
      if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
        const std::uint64_t now = monotonicMicroseconds();
        // Rounded up to whole milliseconds: 1,500 µs left gives 2 ms. Rounding down would wake the
        // loop before the deadline and have it spin with a timeout of 0.
        timeout = until <= now ? 0 : static_cast<int>((until - now + 999) / 1000);
      }
    }
    if (poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout) > 0 && (fds[0].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const auto read_ = read(wake, &count, sizeof count);
    }
  }

  const SystemBus::Bus kind;
  const std::string threadName;
  const int wake;
  // Guards `posted` and `stopping`, the fields that other threads change.
  std::mutex mutex;
  std::deque<Work> posted;
  bool stopping = false;

  // Bus thread only.
  sd_bus* bus = nullptr;
  std::string connectError;
  bool running = true;
  std::vector<std::pair<Handler, BusReply>> unanswered;
};

BusThread::BusThread(SystemBus::Bus bus, std::string threadName)
    : impl_(std::make_unique<Impl>(bus, std::move(threadName))),
      thread_([impl = impl_.get()] { impl->run(); }) {}

// Joins before `impl_` is destroyed, since the thread uses it through a plain pointer. Must not
// run on the bus thread itself, which cannot join itself.
BusThread::~BusThread() {
  impl_->stop();
  thread_.join();
}

void BusThread::post(Work work) { impl_->post(std::move(work)); }

void BusThread::call(const BusMethod& method, const Arguments& arguments,
                     std::chrono::microseconds timeout, Handler handler) {
  impl_->call(method, arguments, timeout, std::move(handler));
}

}  // namespace tovrane
