#include "platform/linux/tcp_stream_connector.h"

#include <pthread.h>

#include <asio/connect.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/task_queue.h"

namespace tovrane {

// The thread that runs the sockets. Connections keep it (and so the io_context their sockets are
// registered with) alive; stopping it destroys the work still queued, which releases the
// connections that work held.
struct TcpStreamConnector::Network {
  class Context : public asio::io_context {
   public:
    void destroyQueuedWork() { shutdown(); }
  };

  explicit Network(TaskQueue& queue) : queue(queue) {
    thread = std::thread([this] {
      pthread_setname_np(pthread_self(), "tovrane.tcp");
      auto work = asio::make_work_guard(context);
      for (;;) {
        try {
          context.run();
          return;
        } catch (const std::exception& error) {
          // Handlers catch their own errors; this only keeps the thread alive if one slipped.
          std::fprintf(stderr, "tovrane: TCP connector thread: %s\n", error.what());
        }
      }
    });
  }

  // Runs task on the network thread; dropped once stop() has begun.
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex);
    if (stopped) return;
    asio::post(context, std::move(task));
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      if (stopped) return;
      stopped = true;
    }
    context.stop();
    if (thread.joinable()) thread.join();
    context.destroyQueuedWork();
  }

  TaskQueue& queue;
  Context context;
  std::mutex mutex;
  bool stopped = false;
  std::thread thread;
};

class TcpStreamConnector::Connection final : public StreamConnection {
 public:
  explicit Connection(std::shared_ptr<Network> network)
      : core_(std::make_shared<Core>(std::move(network))) {}

  ~Connection() override {
    core_->alive->store(false);
    core_->network->post([core = core_] {
      std::error_code ignored;
      core->socket.close(ignored);
    });
  }

  void start(const SocketAddress& to, Handlers handlers) {
    std::error_code error;
    asio::ip::address address = asio::ip::make_address(to.address, error);
    if (error) {
      core_->report(handlers.failed, "not an IP address: " + to.address);
      return;
    }
    if (address.is_v6() && to.scopeId != 0) {
      auto v6 = address.to_v6();
      v6.scope_id(to.scopeId);
      address = v6;
    }
    const asio::ip::tcp::endpoint endpoint(address, to.port);
    core_->network->post([core = core_, endpoint, handlers = std::move(handlers)] {
      core->socket.async_connect(endpoint, [core, handlers](const std::error_code& error) {
        if (error) {
          core->report(handlers.failed, error.message());
        } else {
          core->report(handlers.ready);
        }
      });
    });
  }

  void send(std::string bytes, SendHandler done) override {
    auto data = std::make_shared<std::string>(std::move(bytes));
    core_->network->post([core = core_, data, done = std::move(done)] {
      asio::async_write(core->socket, asio::buffer(*data),
                        [core, data, done](const std::error_code& error, std::size_t) {
                          core->report(done, !error);
                        });
    });
  }

 private:
  struct Core {
    explicit Core(std::shared_ptr<Network> network)
        : network(std::move(network)), socket(this->network->context) {}

    // Posts a callback to the owner's queue; it runs only while the handle exists.
    template <typename Handler, typename... Arguments>
    void report(const Handler& handler, Arguments... arguments) {
      network->queue.post([alive = alive, handler, arguments...] {
        if (alive->load()) handler(arguments...);
      });
    }

    std::shared_ptr<Network> network;
    asio::ip::tcp::socket socket;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
  };

  std::shared_ptr<Core> core_;
};

TcpStreamConnector::TcpStreamConnector(TaskQueue& queue)
    : network_(std::make_shared<Network>(queue)) {}

TcpStreamConnector::~TcpStreamConnector() { network_->stop(); }

std::unique_ptr<StreamConnection> TcpStreamConnector::connect(const SocketAddress& to,
                                                              Handlers handlers) {
  auto connection = std::make_unique<Connection>(network_);
  connection->start(to, std::move(handlers));
  return connection;
}

}  // namespace tovrane
