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
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <utility>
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
// the queue drops them at once and on the stopping thread.
//
// A strand queue posts one "run the next ready task" handler per task to its strand, which also
// carries the timers' completions. A queue with a loop of its own (its own thread, or the thread
// that runs the main loop) waits on a condition variable instead: a post then wakes the thread
// directly, without an Asio reactor's descriptors and timer updates in between.
struct SerialQueue::Impl : std::enable_shared_from_this<Impl> {
  using Clock = std::chrono::steady_clock;
  using Strand = asio::strand<asio::io_context::executor_type>;

  struct Delayed {
    std::unique_ptr<asio::steady_timer> timer;
    Task task;
  };

  Impl(std::string name, std::shared_ptr<WorkerPool::Impl> workerPool)
      : label(std::move(name)), pool(std::move(workerPool)) {
    if (pool) strand.emplace(asio::make_strand(pool->context));
  }

  void startOwnThread() {
    thread = std::thread([self = shared_from_this()] {
      nameThisThread(self->label);
      self->runLoop();
    });
  }

  // Queues work on the pool unless it has stopped; a queue with its own loop just runs it.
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
      {
        std::lock_guard lock(mutex);
        if (stopped || closed) return;
        ready.push_back(std::move(task));
        if (strand) {
          asio::post(*strand, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->runNextReady();
          });
        }
      }
      if (!strand) wake.notify_one();
    });
  }

  void schedule(std::chrono::nanoseconds delay, Task& task) {
    handOff([&] {
      if (strand) {
        scheduleOnStrand(delay, task);
        return;
      }
      bool earliest = false;
      {
        std::lock_guard lock(mutex);
        if (stopped || closed) return;
        const auto due = Clock::now() + delay;
        earliest = timed.empty() || due < timed.begin()->first;
        // Equal due times keep their posting order.
        timed.emplace(due, std::move(task));
      }
      // Only a new first deadline changes how long the loop may sleep.
      if (earliest) wake.notify_one();
    });
  }

  void scheduleOnStrand(std::chrono::nanoseconds delay, Task& task) {
    std::lock_guard lock(mutex);
    if (stopped || closed) return;
    const auto id = nextDelayedId++;
    auto timer = std::make_unique<asio::steady_timer>(pool->context, delay);
    timer->async_wait(
        asio::bind_executor(*strand, [weak = weak_from_this(), id](const std::error_code& error) {
          if (error) return;  // cancelled: the queue stopped
          if (auto self = weak.lock()) self->runDelayed(id);
        }));
    delayed.emplace(id, Delayed{std::move(timer), std::move(task)});
  }

  // The loop of a queue without a strand: ready tasks in order, delayed ones joining them as
  // they fall due, until the queue stops or stopLoop() is asked.
  void runLoop() {
    std::unique_lock lock(mutex);
    while (!stopped && !loopStopRequested) {
      if (!timed.empty()) moveDueTasksToReadyLocked(Clock::now());
      if (running) {
        // A task runs on the thread that posted it; it wakes the loop when it ends.
        loopAwaitsRunHere = true;
        wake.wait(lock);
        continue;
      }
      if (ready.empty()) {
        if (timed.empty()) {
          wake.wait(lock);
        } else {
          // A copy: the entry may go while the lock is released.
          const Clock::time_point firstDue = timed.begin()->first;
          wake.wait_until(lock, firstDue);
        }
        continue;
      }
      Task task = std::move(ready.front());
      ready.pop_front();
      running = true;
      lock.unlock();
      runTask(task);
      lock.lock();
      running = false;
      idle.notify_all();
    }
    loopStopRequested = false;
  }

  // Runs the task on the calling thread, as this queue's task, when the loop has nothing to do:
  // no hand-over to the queue's thread, whose wake-up can cost more than the task. Refused while
  // a task runs or waits (the order stays), for strand queues, and once the queue closes.
  bool runHereIfIdle(Task& task) {
    if (strand) return false;
    {
      std::lock_guard lock(mutex);
      if (stopped || closed || running || loopStopRequested || !ready.empty()) return false;
      if (!timed.empty() && timed.begin()->first <= Clock::now()) return false;
      running = true;
    }
    // As on the queue's own thread, a task that throws ends the program rather than leave the
    // queue marked busy forever.
    [&]() noexcept { runTask(task); }();
    bool wakeLoop = false;
    {
      std::lock_guard lock(mutex);
      running = false;
      wakeLoop = std::exchange(loopAwaitsRunHere, false) || !ready.empty();
    }
    idle.notify_all();
    if (wakeLoop) wake.notify_one();
    return true;
  }

  void moveDueTasksToReadyLocked(Clock::time_point now) {
    while (!timed.empty() && timed.begin()->first <= now) {
      ready.push_back(std::move(timed.begin()->second));
      timed.erase(timed.begin());
    }
  }

  void stopLoop() {
    {
      std::lock_guard lock(mutex);
      loopStopRequested = true;
    }
    wake.notify_all();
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

  void runTask(Task& task) {
    detail::CurrentQueueScope scope(this);
    task();
    task = nullptr;  // its captures go while the queue still counts as busy
  }

  void execute(Task& task) {
    runTask(task);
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
      // Every ready task runs on the queue's thread: its strand handler is posted already, or
      // the loop takes it next.
      idle.wait_for(lock, limit, [this] { return ready.empty() && !running; });
    }
    shutdown();
  }

  void shutdown() {
    std::deque<Task> droppedReady;
    std::unordered_map<std::uint64_t, Delayed> droppedDelayed;
    std::multimap<Clock::time_point, Task> droppedTimed;
    const bool fromOwnTask = detail::CurrentQueueScope::isCurrent(this);
    {
      std::unique_lock lock(mutex);
      stopped = true;
      droppedReady.swap(ready);
      droppedDelayed.swap(delayed);
      droppedTimed.swap(timed);
      // A task that destroys its own queue cannot wait for itself.
      if (!fromOwnTask) idle.wait(lock, [this] { return !running; });
    }
    wake.notify_all();
    // Destroyed outside the lock: a task's captures may post (and be dropped) as they go.
    droppedDelayed.clear();
    droppedTimed.clear();
    droppedReady.clear();
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // the thread holds the last reference and ends after this task
    } else {
      thread.join();
    }
  }

  const std::string label;
  // Declared before the strand that uses its context, so it outlives it.
  const std::shared_ptr<WorkerPool::Impl> pool;
  std::optional<Strand> strand;  // strand queues only
  std::thread thread;

  std::mutex mutex;
  std::condition_variable idle;
  // The loop's wake-up: a task posted, a new first deadline, a stop.
  std::condition_variable wake;
  std::deque<Task> ready;
  std::unordered_map<std::uint64_t, Delayed> delayed;  // strand queues
  std::multimap<Clock::time_point, Task> timed;        // queues with their own loop
  std::uint64_t nextDelayedId = 0;
  bool stopped = false;
  // Draining: no new tasks, the queued ones still run.
  bool closed = false;
  bool running = false;
  bool loopStopRequested = false;
  // The loop woke while a task ran on the thread that posted it, and waits for its end.
  bool loopAwaitsRunHere = false;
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

void SerialQueue::postOrRunIfIdle(Task task) {
  if (!impl_->runHereIfIdle(task)) impl_->enqueue(task);
}

bool SerialQueue::isCurrent() const { return detail::CurrentQueueScope::isCurrent(impl_.get()); }

const std::string& SerialQueue::label() const { return impl_->label; }

void SerialQueue::drainAndStop(std::chrono::nanoseconds limit) { impl_->drainAndStop(limit); }

void SerialQueue::runLoop() {
  auto self = impl_;  // one of its tasks may destroy the queue
  self->runLoop();
}

void SerialQueue::stopLoop() { impl_->stopLoop(); }

}  // namespace tovrane
