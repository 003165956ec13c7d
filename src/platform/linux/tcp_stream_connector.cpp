#include "platform/linux/tcp_stream_connector.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <atomic>

#include "base/network_thread.h"
#include "base/task_queue.h"

namespace tovrane {

class TcpStreamConnector::Connection final : public StreamConnection {
 public:
  Connection(std::shared_ptr<NetworkThread> network, TaskQueue& queue)
      : core_(std::make_shared<Core>(std::move(network), queue)) {}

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
          return;
        }
        // Each send is a whole message of the caller's (a phone's TLS record on the P2P
        // bridge): held back for an earlier one's acknowledgement, a burst of small ones waits on
        // the peer's delayed acknowledgement.
        std::error_code ignored;
        core->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        core->report(handlers.ready);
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
  struct Core {
    Core(std::shared_ptr<NetworkThread> network, TaskQueue& queue)
        : network(std::move(network)), queue(queue), socket(this->network->context()) {}

    // Posts a callback to the owner's queue; it runs only while the handle exists.
    template <typename Handler, typename... Arguments>
    void report(const Handler& handler, Arguments... arguments) {
      queue.post([alive = alive, handler, arguments...] {
        if (alive->load()) handler(arguments...);
      });
    }

    std::shared_ptr<NetworkThread> network;
    TaskQueue& queue;
    asio::ip::tcp::socket socket;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
  };

  std::shared_ptr<Core> core_;
};

TcpStreamConnector::TcpStreamConnector(TaskQueue& queue)
    : queue_(queue), network_(std::make_shared<NetworkThread>("tovrane.tcp")) {}

TcpStreamConnector::~TcpStreamConnector() { network_->stop(); }

std::unique_ptr<StreamConnection> TcpStreamConnector::connect(const SocketAddress& to,
                                                              Handlers handlers) {
  auto connection = std::make_unique<Connection>(network_, queue_);
  connection->start(to, std::move(handlers));
  return connection;
}

}  // namespace tovrane
