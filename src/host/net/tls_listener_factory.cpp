#include "host/net/tls_listener_factory.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <asio/ssl/context.hpp>

#include "base/network_thread.h"
#include "host/net/tls_listener.h"
#include "trust/host_identity.h"

namespace tovrane {

namespace {

// The reason of the most recent OpenSSL error, or fallback when the library recorded none.
std::string openSslErrorText(const char* fallback) {
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

TlsListenerFactory::TlsListenerFactory(TaskQueue& hostQueue)
    : hostQueue_(hostQueue), network_(std::make_shared<NetworkThread>("tovrane.net")) {}

TlsListenerFactory::~TlsListenerFactory() { stop(); }

void TlsListenerFactory::stop() {
  // Stopped while this reference still holds the thread object: the work it destroys may hold
  // the last other references.
  network_->stop();
}

std::unique_ptr<Listener> TlsListenerFactory::makeListener(const HostIdentity& identity,
                                                           const ListenerOptions& options,
                                                           std::string& error) {
  std::shared_ptr<asio::ssl::context> tls;
  try {
    tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  } catch (const std::exception& failure) {
    error = failure.what();
    return nullptr;
  }
  SSL_CTX* context = tls->native_handle();
  ERR_clear_error();
  if (SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION) != 1) {
    error = openSslErrorText("TLS 1.3 is not available");
    return nullptr;
  }
  if (!identity.installInto(context)) {
    error = openSslErrorText("the TLS identity was refused");
    return nullptr;
  }
  return std::make_unique<TlsListener>(network_, hostQueue_, std::move(tls), options);
}

}  // namespace tovrane
