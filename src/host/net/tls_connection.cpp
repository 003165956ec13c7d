/*
 * Forwards the connection's calls to a shared core, which can outlive this wrapper because its
 * queued work and socket waits hold references to it.
 */
#include "host/net/tls_connection.h"

#include "host/net/tls_connection_core.h"

namespace tovrane {

TlsConnection::TlsConnection(std::shared_ptr<TlsConnectionCore> core) : core_(std::move(core)) {}

// Releasing core_ alone would not close the connection while such references exist, so the core is
// told to silence its handlers and to begin closing on the network thread.
TlsConnection::~TlsConnection() { core_->abandon(); }

std::optional<RemoteEndpoint> TlsConnection::remoteEndpoint() const {
  return core_->remoteEndpoint();
}

void TlsConnection::start(StateHandler handler) { core_->start(std::move(handler)); }

void TlsConnection::receive(std::size_t minBytes, std::size_t maxBytes, ReceiveHandler handler) {
  core_->receive(minBytes, maxBytes, std::move(handler));
}

void TlsConnection::receiveStream(std::size_t maxBytes, StreamHandler handler) {
  core_->receiveStream(maxBytes, std::move(handler));
}

void TlsConnection::holdPartialLines(std::size_t upTo, std::weak_ptr<SpareBlocks> blocks) {
  core_->holdPartialLines(upTo, std::move(blocks));
}

void TlsConnection::send(std::string bytes, SendCompletion completion) {
  core_->send(std::move(bytes), std::move(completion));
}

SendBacklog TlsConnection::sendBacklog() const { return core_->sendBacklog(); }

void TlsConnection::cancel() { core_->cancel(); }

}  // namespace tovrane
