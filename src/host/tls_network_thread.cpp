/*
 * Runs one asio context on a dedicated thread: the constructor starts it, post() queues work on
 * it, and stop(), which the destructor also calls, ends it.
 */
#include "host/tls_network_thread.h"

#include <pthread.h>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <cstdio>
#include <exception>

namespace tovrane {

TlsNetworkThread::TlsNetworkThread() {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "tovrane.net");
    // Without this guard run() would return as soon as the queue is empty, and the thread would
    // end.
    auto work = asio::make_work_guard(context_);
    for (;;) {
      try {
        context_.run();
        return;
      } catch (const std::exception& error) {
        // Handlers catch their own errors; this only keeps the thread alive if one slipped.
        std::fprintf(stderr, "tovrane: network thread: %s\n", error.what());
      }
    }
  });
}

TlsNetworkThread::~TlsNetworkThread() { stop(); }

void TlsNetworkThread::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  asio::post(context_, std::move(task));
}

void TlsNetworkThread::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  context_.stop();
  if (thread_.joinable()) thread_.join();
  // Comes after the join, so no handler is still running when the queued ones are destroyed.
  context_.destroyQueuedWork();
}

}  // namespace tovrane
