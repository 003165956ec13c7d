#include "host/net/tls_listener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>

#include "base/network_thread.h"
#include "base/task_queue.h"
#include "host/net/tls_connection.h"
#include "host/net/tls_connection_core.h"

namespace tovrane {

namespace {

// After an accept error such as running out of file descriptors, accepting again at once would
// spin on the same error.
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

// A phone that leaves the network without closing sends nothing more, not even a reset. Data it
// does not acknowledge ends the connection after kUnacknowledgedLimit; an idle connection is
// probed after kIdleBeforeProbes, and with the limit in force the first unanswered probe ends
// it about kProbeInterval later. Without these TCP would take about 15 minutes.
constexpr int kUnacknowledgedLimitMs = 30'000;
constexpr int kIdleBeforeProbesSeconds = 30;
constexpr int kProbeIntervalSeconds = 10;
constexpr int kProbeCount = 3;

void detectVanishedPeer(int socket) {
  const int on = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &kIdleBeforeProbesSeconds,
               sizeof kIdleBeforeProbesSeconds);
  ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &kProbeIntervalSeconds,
               sizeof kProbeIntervalSeconds);
  ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &kProbeCount, sizeof kProbeCount);
  ::setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUnacknowledgedLimitMs,
               sizeof kUnacknowledgedLimitMs);
}

}  // namespace

class TlsListener::Core : public std::enable_shared_from_this<Core> {
 public:
  Core(std::shared_ptr<NetworkThread> network, TaskQueue& hostQueue,
       std::shared_ptr<asio::ssl::context> tls, const ListenerOptions& options)
      : network_(std::move(network)),
        hostQueue_(hostQueue),
        tls_(std::move(tls)),
        options_(options),
        acceptor_(network_->context()),
        retryTimer_(network_->context()) {}

  void start(ConnectionHandler onConnection, StateHandler onState) {
    network_->post([self = shared_from_this(), onConnection = std::move(onConnection),
                    onState = std::move(onState)]() mutable {
      self->onStart(std::move(onConnection), std::move(onState));
    });
  }

  void cancel(bool keepHandlers) {
    if (cancelRequested_.exchange(true) && keepHandlers) return;
    network_->post([self = shared_from_this(), keepHandlers] {
      if (!keepHandlers) self->dropHandlers();
      self->onCancel();
    });
  }

  std::optional<std::uint16_t> port() const {
    const int port = port_.load();
    if (port < 0) return std::nullopt;
    return static_cast<std::uint16_t>(port);
  }

 private:
  enum class Phase { idle, listening, failed, cancelled };

  void onStart(ConnectionHandler onConnection, StateHandler onState) {
    if (phase_ != Phase::idle) return;
    onConnection_ = std::move(onConnection);
    onState_ = std::move(onState);
    asio::error_code error = open();
    if (error) {
      acceptor_.close(error);
      phase_ = Phase::failed;
      report(State::failed, errorText_);
      dropHandlers();
      return;
    }
    phase_ = Phase::listening;
    report(State::ready);
    accept();
  }

  // Opens, binds and listens; on failure errorText_ holds the system's description.
  asio::error_code open() {
    using asio::ip::tcp;
    asio::error_code error;
    if (options_.loopbackOnly) {
      error = bindAndListen(tcp::endpoint(asio::ip::address_v4::loopback(), options_.port));
    } else {
      error = bindAndListen(tcp::endpoint(asio::ip::address_v6::any(), options_.port));
      if (error == asio::error::address_family_not_supported ||
          error == std::errc::address_not_available) {
        // A machine without IPv6 (disabled in the kernel, or no IPv6 address at all).
        asio::error_code ignored;
        acceptor_.close(ignored);
        error = bindAndListen(tcp::endpoint(asio::ip::address_v4::any(), options_.port));
      }
    }
    if (error) return error;
    const tcp::endpoint local = acceptor_.local_endpoint(error);
    if (error) {
      errorText_ = error.message();
      return error;
    }
    port_ = local.port();
    return {};
  }

  asio::error_code bindAndListen(const asio::ip::tcp::endpoint& endpoint) {
    asio::error_code error;
    acceptor_.open(endpoint.protocol(), error);
    if (!error && endpoint.address().is_v6()) {
      // One socket for both IP versions: IPv4 peers arrive as IPv4-mapped addresses.
      acceptor_.set_option(asio::ip::v6_only(false), error);
    }
    if (!error && options_.reuseAddress) {
      // SO_REUSEADDR only: SO_REUSEPORT would let a second process share the port.
      acceptor_.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error) errorText_ = error.message();
    return error;
  }

  void accept() {
    acceptor_.async_accept(
        [self = shared_from_this()](const asio::error_code& error, asio::ip::tcp::socket socket) {
          self->onAccept(error, std::move(socket));
        });
  }

  void onAccept(const asio::error_code& error, asio::ip::tcp::socket socket) {
    if (phase_ != Phase::listening) return;
    if (error == asio::error::connection_aborted) {
      accept();
      return;
    }
    if (error) {
      retryTimer_.expires_after(kAcceptRetryDelay);
      retryTimer_.async_wait([self = shared_from_this()](const asio::error_code& waitError) {
        if (!waitError && self->phase_ == Phase::listening) self->accept();
      });
      return;
    }
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    // The bridge's connections come from this computer; their links notice a vanished phone.
    if (!options_.loopbackOnly) detectVanishedPeer(socket.native_handle());
    auto connection = std::make_shared<TlsConnection>(std::make_shared<TlsConnectionCore>(
        network_, hostQueue_, tls_, std::move(socket), options_.handshakeDeadline));
    if (onConnection_) {
      // Run here when the host queue is idle, as a phone's small reads are: its thread's wake-up
      // would cost more than the admission.
      hostQueue_.postOrRunIfIdle(
          [handler = onConnection_, connection = std::move(connection)] { handler(connection); });
    }
    accept();
  }

  void onCancel() {
    if (phase_ == Phase::failed || phase_ == Phase::cancelled) return;
    phase_ = Phase::cancelled;
    asio::error_code ignored;
    acceptor_.close(ignored);
    retryTimer_.cancel();
    report(State::cancelled);
    dropHandlers();
  }

  void report(State state, const std::string& error = {}) {
    if (!onState_) return;
    hostQueue_.post([handler = onState_, state, error] { handler(state, error); });
  }

  // The handlers may hold their owner, which holds this listener.
  void dropHandlers() {
    onConnection_ = nullptr;
    onState_ = nullptr;
  }

  const std::shared_ptr<NetworkThread> network_;
  TaskQueue& hostQueue_;
  const std::shared_ptr<asio::ssl::context> tls_;
  const ListenerOptions options_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer retryTimer_;
  std::atomic<int> port_{-1};
  std::atomic<bool> cancelRequested_{false};

  // Network thread only.
  Phase phase_ = Phase::idle;
  std::string errorText_;
  ConnectionHandler onConnection_;
  StateHandler onState_;
};

TlsListener::TlsListener(std::shared_ptr<NetworkThread> network, TaskQueue& hostQueue,
                         std::shared_ptr<asio::ssl::context> tls, const ListenerOptions& options)
    : core_(std::make_shared<Core>(std::move(network), hostQueue, std::move(tls), options)) {}

TlsListener::~TlsListener() { core_->cancel(/*keepHandlers=*/false); }

void TlsListener::start(ConnectionHandler onConnection, StateHandler onState) {
  core_->start(std::move(onConnection), std::move(onState));
}

std::optional<std::uint16_t> TlsListener::port() const { return core_->port(); }

void TlsListener::cancel() { core_->cancel(/*keepHandlers=*/true); }

}  // namespace tovrane
