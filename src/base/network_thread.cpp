#include "base/network_thread.h"

#include <pthread.h>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <cstdio>
#include <exception>

namespace tovrane {

namespace {
thread_local const NetworkThread* currentNetworkThread = nullptr;
}  // namespace

NetworkThread::NetworkThread(const char* name) {
  thread_ = std::thread([this, name] {
    pthread_setname_np(pthread_self(), name);
    currentNetworkThread = this;
    auto work = asio::make_work_guard(context_);
    for (;;) {
      try {
        context_.run();
        return;
      } catch (const std::exception& error) {
        // Handlers catch their own errors; this only keeps the thread alive if one slipped.
        std::fprintf(stderr, "tovrane: %s thread: %s\n", name, error.what());
      }
    }
  });
}

NetworkThread::~NetworkThread() { stop(); }

void NetworkThread::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  asio::post(context_, std::move(task));
}

bool NetworkThread::isCurrent() const { return currentNetworkThread == this; }

void NetworkThread::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    // Queued behind everything posted so far: a connection's cancel handed over just before
    // the stop still runs, and hands its phone's pending receive back to the host queue.
    asio::post(context_, [this] { context_.stop(); });
  }
  if (thread_.joinable()) thread_.join();
  context_.destroyQueuedWork();
}

}  // namespace tovrane
