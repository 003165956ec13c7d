#include "platform/linux/tcp_stream_connector.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>

#include "base/network_thread.h"
#include "base/task_queue.h"

namespace tovrane {

class TcpStreamConnector::Connection final : public StreamConnection {
 public:
  Connection(std::shared_ptr<NetworkThread> network, TaskQueue* queue)
      : core_(std::make_shared<Core>(std::move(network), queue)) {}

  ~Connection() override {
    core_->alive->store(false);
    core_->network->post([core = core_] { core->close(); });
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
          return;
        }
        // Each send is a whole message of the caller's (a phone's TLS record on the P2P
        // bridge): held back for an earlier one's acknowledgement, a burst of small ones waits on
        // the peer's delayed acknowledgement.
        std::error_code ignored;
        core->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        {
          std::lock_guard lock(core->writeMutex);
          core->open = core->socket.is_open();
        }
        core->report(handlers.ready);
      });
    });
  }

  void send(std::string bytes, SendHandler done) override {
    const auto& core = core_;
    std::unique_lock lock(core->writeMutex);
    if (core->writes.empty() && core->open) {
      // Written at once on the caller's thread: a loopback socket seldom refuses bytes, and the
      // hand-over to the network thread would cost a thread wake-up on every message.
      const ssize_t written = ::send(core->socket.native_handle(), bytes.data(), bytes.size(),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
      if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        lock.unlock();
        return core->report(done, false);
      }
      if (written == static_cast<ssize_t>(bytes.size())) {
        lock.unlock();
        return core->report(done, true);
      }
      bytes.erase(0, written > 0 ? static_cast<std::size_t>(written) : 0);
    }
    // The rest waits behind earlier bytes, written one buffer at a time on the network thread.
    core->writes.push_back(Core::Write{std::make_shared<std::string>(std::move(bytes)), std::move(done)});
    if (core->writes.size() > 1) return;
    lock.unlock();
    core->network->post([core] { core->writeFront(); });
  }

  void receive(std::size_t maxBytes, ReceiveHandler done) override {
    auto data = std::make_shared<std::string>(maxBytes, '\0');
    core_->network->post([core = core_, data, done = std::move(done)] {
      core->socket.async_read_some(asio::buffer(*data),
                                   [core, data, done](const std::error_code& error, std::size_t n) {
                                     data->resize(n);
                                     const bool ended = error == asio::error::eof;
                                     core->report(done, std::move(*data), ended, error && !ended);
                                   });
    });
  }

 private:
  struct Core : std::enable_shared_from_this<Core> {
    Core(std::shared_ptr<NetworkThread> network, TaskQueue* queue)
        : network(std::move(network)), queue(queue), socket(this->network->context()) {}

    // Posts a callback to the owner's queue, or to the network thread; it runs only while the
    // handle exists.
    template <typename Handler, typename... Arguments>
    void report(const Handler& handler, Arguments... arguments) {
      auto call = [alive = alive, handler, arguments...] {
        if (alive->load()) handler(arguments...);
      };
      if (queue) {
        queue->post(std::move(call));
      } else {
        network->post(std::move(call));
      }
    }

    // On the network thread: writes the oldest waiting buffer, then the next.
    void writeFront() {
      std::shared_ptr<std::string> bytes;
      {
        std::lock_guard lock(writeMutex);
        if (writes.empty()) return;
        bytes = writes.front().bytes;
      }
      asio::async_write(socket, asio::buffer(*bytes),
                        [self = shared_from_this(), bytes](const std::error_code& error,
                                                           std::size_t) {
                          SendHandler done;
                          bool more = false;
                          {
                            std::lock_guard lock(self->writeMutex);
                            if (self->writes.empty()) return;
                            done = std::move(self->writes.front().done);
                            self->writes.pop_front();
                            more = !self->writes.empty();
                          }
                          self->report(done, !error);
                          if (more) self->writeFront();
                        });
    }

    // On the network thread. Under the lock, so no caller's write meets a closed (or reused)
    // descriptor.
    void close() {
      std::lock_guard lock(writeMutex);
      open = false;
      std::error_code ignored;
      socket.close(ignored);
    }

    struct Write {
      std::shared_ptr<std::string> bytes;
      SendHandler done;
    };

    std::shared_ptr<NetworkThread> network;
    TaskQueue* const queue;
    asio::ip::tcp::socket socket;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    // Sends may come from any thread. Bytes that could not be written at once wait here in
    // order; while any wait, later sends queue behind them.
    std::mutex writeMutex;
    std::deque<Write> writes;
    bool open = false;
  };

  std::shared_ptr<Core> core_;
};

TcpStreamConnector::TcpStreamConnector(TaskQueue& queue)
    : queue_(&queue), network_(std::make_shared<NetworkThread>("tovrane.tcp")) {}

TcpStreamConnector::TcpStreamConnector()
    : queue_(nullptr), network_(std::make_shared<NetworkThread>("tovrane.tcp")) {}

TcpStreamConnector::~TcpStreamConnector() { network_->stop(); }

std::unique_ptr<StreamConnection> TcpStreamConnector::connect(const SocketAddress& to,
                                                              Handlers handlers) {
  auto connection = std::make_unique<Connection>(network_, queue_);
  connection->start(to, std::move(handlers));
  return connection;
}

}  // namespace tovrane
