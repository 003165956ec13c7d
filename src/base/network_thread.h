#pragma once

// Pulls in Asio: include it only from the .cpp files of socket code.

#include <asio/io_context.hpp>
#include <functional>
#include <mutex>
#include <thread>

namespace tovrane {

// A thread that runs sockets on its own io_context. Listeners and connections keep it alive
// through a shared_ptr, so a socket never outlives the context that owns its reactor
// registration.
class NetworkThread {
 public:
  // name is the thread's name as the system shows it (at most 15 characters).
  explicit NetworkThread(const char* name);
  ~NetworkThread();
  NetworkThread(const NetworkThread&) = delete;
  NetworkThread& operator=(const NetworkThread&) = delete;

  asio::io_context& context() { return context_; }

  // Runs task on the network thread; dropped once stop() has begun.
  void post(std::function<void()> task);
  // Whether the caller is this network thread.
  bool isCurrent() const;

  // Runs the tasks posted before the call, then stops the thread and destroys the work still
  // pending on it. Pending operations own the listeners and connections they serve; destroying
  // them breaks those ownership cycles, so nothing is kept alive by a loop that no longer runs.
  // Idempotent; never call it from the network thread.
  void stop();

 private:
  // io_context::shutdown() destroys queued handlers; the context itself stays usable for the
  // sockets that are still being destroyed by their owners afterwards.
  class Context : public asio::io_context {
   public:
    void destroyQueuedWork() { shutdown(); }
  };

  Context context_;
  std::mutex mutex_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace tovrane
