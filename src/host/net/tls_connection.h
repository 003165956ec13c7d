#pragma once

#include <cstddef>
#include <memory>

#include "host/net/connection.h"

namespace tovrane {

class TlsConnectionCore;

// A phone connection over TLS 1.3, as the TLS listener hands it over: accepted but not yet
// handshaken, so the host can refuse it without reading a byte. Dropping the last reference
// closes it as cancel() does, without calling its handlers any more.
class TlsConnection final : public Connection {
 public:
  // Bytes that may wait behind the send being written. Well above the largest single reply (a
  // 6 MB clipboard picture is 8.4 MB in Base64) and a stream's frames in flight, so only a phone
  // that stopped reading reaches it; the connection then fails with kTooSlowError.
  static constexpr std::size_t kMaxUnsentBehind = 16 * 1024 * 1024;

  explicit TlsConnection(std::shared_ptr<TlsConnectionCore> core);
  ~TlsConnection() override;
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;

  std::optional<RemoteEndpoint> remoteEndpoint() const override;
  void start(StateHandler handler) override;
  void receive(std::size_t minBytes, std::size_t maxBytes, ReceiveHandler handler) override;
  void receiveStream(std::size_t maxBytes, StreamHandler handler) override;
  void holdPartialLines(std::size_t upTo, std::weak_ptr<SpareBlocks> blocks) override;
  void send(std::string bytes, SendCompletion completion) override;
  SendBacklog sendBacklog() const override;
  void cancel() override;

 private:
  std::shared_ptr<TlsConnectionCore> core_;
};

}  // namespace tovrane
