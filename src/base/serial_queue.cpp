#include "base/serial_queue.h"

#include <pthread.h>

#include <algorithm>
#include <asio/bind_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tovrane {

namespace {

using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

// True on a WorkerPool's threads, where a blocking runSync onto a strand could starve the pool.
thread_local bool onPoolThread = false;

void nameThisThread(const std::string& name) {
  // Linux keeps at most 15 characters of a thread name.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace

struct WorkerPool::Impl {
  asio::io_context context;
  std::optional<WorkGuard> work{std::in_place, context.get_executor()};
  std::vector<std::thread> threads;
  // Held shared while a task is handed to the context and exclusively by stop(), so every task
  // either lands before stop() drains the context or is refused.
  std::shared_mutex acceptMutex;
  bool accepting = true;
  std::atomic<bool> stopped{false};
  std::mutex stopMutex;

  // Runs handOff (which queues work on the context) unless the pool has stopped.
  template <class HandOff>
  void handOffUnlessStopped(HandOff&& handOff) {
    std::shared_lock lock(acceptMutex);
    if (accepting) handOff();
  }

  void stop() {
    assert(!onPoolThread && "a pool cannot stop from one of its own threads");
    std::lock_guard serialize(stopMutex);
    {
      std::unique_lock lock(acceptMutex);
      if (!accepting) return;
      accepting = false;
      stopped = true;
    }
    work.reset();
    context.stop();
    for (auto& thread : threads) thread.join();
    threads.clear();
    // Every queued handler now only drops its task; running them here wakes any runSync
    // waiting on one instead of leaving it blocked until the pool is destroyed.
    context.restart();
    context.poll();
  }
};

WorkerPool::WorkerPool(unsigned threads) : impl_(std::make_shared<Impl>()) {
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) {
    impl_->threads.emplace_back([impl = impl_.get()] {
      onPoolThread = true;
      nameThisThread("tovrane-pool");
      impl->context.run();
    });
  }
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::post(Task task) {
  impl_->handOffUnlessStopped([&] {
    asio::post(impl_->context, [impl = impl_.get(), task = std::move(task)] {
      if (!impl->stopped) task();
    });
  });
}

void WorkerPool::stop() { impl_->stop(); }

WorkerPool::Impl& WorkerPool::impl() { return *impl_; }

// Tasks wait in `ready` and `delayed`, owned here rather than inside Asio handlers, so stopping
// the queue drops them at once and on the stopping thread. The strand only orders one "run the
// next ready task" handler per post and carries the timers' completions.
struct SerialQueue::Impl : std::enable_shared_from_this<Impl> {
  struct Delayed {
    std::unique_ptr<asio::steady_timer> timer;
    Task task;
  };

  Impl(std::string name, std::shared_ptr<WorkerPool::Impl> workerPool)
      : label(std::move(name)),
        pool(std::move(workerPool)),
        ownContext(pool ? nullptr : std::make_unique<asio::io_context>()),
        context(pool ? pool->context : *ownContext),
        strand(asio::make_strand(context)) {
    if (ownContext) work.emplace(context.get_executor());
  }

  void startOwnThread() {
    thread = std::thread([self = shared_from_this()] {
      nameThisThread(self->label);
      self->context.run();
    });
  }

  // Queues work on the context unless the pool (when there is one) has stopped.
  template <class HandOff>
  void handOff(HandOff&& queueWork) {
    if (pool) {
      pool->handOffUnlessStopped(queueWork);
    } else {
      queueWork();
    }
  }

  void enqueue(Task& task) {
    handOff([&] {
      std::lock_guard lock(mutex);
      if (stopped || closed) return;
      ready.push_back(std::move(task));
      asio::post(strand, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->runNextReady();
      });
    });
  }

  void schedule(std::chrono::nanoseconds delay, Task& task) {
    handOff([&] {
      std::lock_guard lock(mutex);
      if (stopped || closed) return;
      const auto id = nextDelayedId++;
      auto timer = std::make_unique<asio::steady_timer>(context, delay);
      timer->async_wait(
          asio::bind_executor(strand, [weak = weak_from_this(), id](const std::error_code& error) {
            if (error) return;  // cancelled: the queue stopped
            if (auto self = weak.lock()) self->runDelayed(id);
          }));
      delayed.emplace(id, Delayed{std::move(timer), std::move(task)});
    });
  }

  void runNextReady() {
    Task task;
    {
      std::lock_guard lock(mutex);
      if (ready.empty()) return;
      task = std::move(ready.front());
      ready.pop_front();
      if (!startRunningLocked()) return;
    }
    execute(task);
  }

  void runDelayed(std::uint64_t id) {
    Delayed entry;
    {
      std::lock_guard lock(mutex);
      const auto found = delayed.find(id);
      if (found == delayed.end()) return;
      entry = std::move(found->second);
      delayed.erase(found);
      if (!startRunningLocked()) return;
    }
    execute(entry.task);
  }

  bool startRunningLocked() {
    if (stopped || (pool && pool->stopped)) return false;
    running = true;
    return true;
  }

  void execute(Task& task) {
    {
      detail::CurrentQueueScope scope(this);
      task();
      task = nullptr;  // its captures go while the queue still counts as busy
    }
    {
      std::lock_guard lock(mutex);
      running = false;
    }
    idle.notify_all();
  }

  void drainAndStop(std::chrono::nanoseconds limit) {
    if (!detail::CurrentQueueScope::isCurrent(this)) {
      std::unique_lock lock(mutex);
      closed = true;
      // Each ready task has its strand handler posted already; they run on the queue's thread.
      idle.wait_for(lock, limit, [this] { return ready.empty() && !running; });
    }
    shutdown();
  }

  void shutdown() {
    std::deque<Task> droppedReady;
    std::unordered_map<std::uint64_t, Delayed> droppedDelayed;
    const bool fromOwnTask = detail::CurrentQueueScope::isCurrent(this);
    {
      std::unique_lock lock(mutex);
      stopped = true;
      droppedReady.swap(ready);
      droppedDelayed.swap(delayed);
      // A task that destroys its own queue cannot wait for itself.
      if (!fromOwnTask) idle.wait(lock, [this] { return !running; });
    }
    // Destroyed outside the lock: a task's captures may post (and be dropped) as they go.
    droppedDelayed.clear();
    droppedReady.clear();
    if (!ownContext) return;
    work.reset();
    context.stop();
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // the thread holds the last reference and ends after this task
    } else {
      thread.join();
    }
  }

  const std::string label;
  // Declared before the Asio objects that use its context, so it outlives them.
  const std::shared_ptr<WorkerPool::Impl> pool;
  const std::unique_ptr<asio::io_context> ownContext;
  asio::io_context& context;
  std::optional<WorkGuard> work;
  asio::strand<asio::io_context::executor_type> strand;
  std::thread thread;

  std::mutex mutex;
  std::condition_variable idle;
  std::deque<Task> ready;
  std::unordered_map<std::uint64_t, Delayed> delayed;
  std::uint64_t nextDelayedId = 0;
  bool stopped = false;
  // Draining: no new tasks, the queued ones still run.
  bool closed = false;
  bool running = false;
};

SerialQueue::SerialQueue(std::string label)
    : impl_(std::make_shared<Impl>(std::move(label), nullptr)) {
  impl_->startOwnThread();
}

SerialQueue::SerialQueue(std::string label, WorkerPool& pool)
    : impl_(std::make_shared<Impl>(std::move(label), pool.impl_)) {}

SerialQueue::SerialQueue(std::string label, CallerRunsLoop)
    : impl_(std::make_shared<Impl>(std::move(label), nullptr)) {}

SerialQueue::~SerialQueue() { impl_->shutdown(); }

void SerialQueue::post(Task task) { impl_->enqueue(task); }

void SerialQueue::postAfter(std::chrono::nanoseconds delay, Task task) {
  // Already due: keep it in line with plain posts.
  if (delay <= std::chrono::nanoseconds::zero()) {
    impl_->enqueue(task);
  } else {
    impl_->schedule(delay, task);
  }
}

void SerialQueue::runSync(Task task) {
  if (isCurrent()) {
    task();
    return;
  }
  assert(!(impl_->pool && onPoolThread) &&
         "runSync onto a strand from a pool thread can deadlock the pool");
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // The task alone owns the promise: if the queue drops it (it stopped), the promise breaks and
  // this returns instead of waiting forever.
  post([&task, done = std::move(done)] {
    task();
    done->set_value();
  });
  finished.wait();
}

bool SerialQueue::isCurrent() const { return detail::CurrentQueueScope::isCurrent(impl_.get()); }

const std::string& SerialQueue::label() const { return impl_->label; }

void SerialQueue::drainAndStop(std::chrono::nanoseconds limit) { impl_->drainAndStop(limit); }

void SerialQueue::runLoop() {
  auto self = impl_;  // one of its tasks may destroy the queue
  self->context.run();
  self->context.restart();
}

void SerialQueue::stopLoop() { impl_->context.stop(); }

}  // namespace tovrane
