#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "host/protocol/inbound_json_parser.h"
#include "host/protocol/inbound_message.h"

namespace tovrane {

class Peer;
class RemoteHost;
struct AuthorizedDevice;

// The front half of the host's line handling: decides, in a fixed order, whether a phone's line
// is ignored, refused, ends the session or the connection, authenticates the connection
// ("hello"), or goes on to the command router. Host queue only; one gate per host, because the
// parser reuses its buffers from line to line.
class MessageGate {
 public:
  // Token failures after which a connection from the internet is closed.
  static constexpr int kMaxInternetAuthFailures = 3;
  static constexpr int kProtocolVersion = 2;
  static constexpr int kFeatureLevel = 8;

  explicit MessageGate(RemoteHost& host);

  // What the router must handle next: an authenticated, fresh, valid command, or a pairing
  // message from a permitted origin. Nothing when the gate dealt with the line itself.
  struct Admitted {
    InboundMessage message;
    bool pairing = false;
  };
  // `readableAfter`: bytes of the line's storage that follow it (see InboundJsonParser::parse).
  std::optional<Admitted> admit(std::string_view line, const std::shared_ptr<Peer>& peer,
                                std::size_t readableAfter = 0);
  // admit() in two steps, for a line parsed elsewhere: the checks due before the parse (false
  // when the gate dealt with the line), then the rest once the message is parsed, the phone's
  // registration checked again since it may have gone meanwhile.
  bool mayParse(const std::shared_ptr<Peer>& peer);
  std::optional<Admitted> admitParsed(std::optional<InboundMessage> message,
                                      const std::shared_ptr<Peer>& peer);

 private:
  bool isRegistered(const std::shared_ptr<Peer>& peer) const;
  // Registered and its session active; an expired session is ended here.
  bool isCurrent(const std::shared_ptr<Peer>& peer);
  std::optional<Admitted> admitMessage(std::optional<InboundMessage> message,
                                       const std::shared_ptr<Peer>& peer);
  void refuseToken(Peer& peer);
  void hello(const InboundMessage& message, const AuthorizedDevice& device,
             const std::shared_ptr<Peer>& peer);
  bool sessionAccepts(const InboundMessage& message, const AuthorizedDevice& device,
                      const Peer& peer, std::int64_t& sequence) const;

  RemoteHost& host_;
  InboundJsonParser parser_;
};

}  // namespace tovrane
