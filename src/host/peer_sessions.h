#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/deadline_set.h"
#include "base/spare_blocks.h"
#include "host/net/connection.h"
#include "host/peer.h"

namespace tovrane {

class InboundJsonParser;
class RemoteHost;

// The host's table of phone sessions: admits connections, reads their bytes into lines for the
// message gate, ends sessions at their deadlines and tears them down. Host queue only. The
// connection handlers and timers it arms hold the host weakly and the peer weakly or for one
// receive.
class PeerSessions {
 public:
  using PeerPointer = std::shared_ptr<Peer>;
  using Table = std::unordered_map<const Connection*, PeerPointer>;

  explicit PeerSessions(RemoteHost& host);

  const Table& peers() const { return peers_; }
  // The peer of the connection, or null.
  PeerPointer peerFor(const Connection& connection) const;
  // The peer with this inputID whose session is current; null otherwise.
  PeerPointer currentPeerWithInputID(const Uuid& inputID) const;
  bool anyWatchingScreen() const;

  // A new connection from the main listener or, bridged, from the P2P bridge listener: admitted
  // as a peer and read from, or cancelled. When every slot is taken it replaces the eviction
  // candidate, or is cancelled without one.
  void accept(std::shared_ptr<Connection> connection, bool bridged);
  // In the table, not expiring, within its lifetime, and the host certificate still valid.
  bool isActive(const Peer& peer) const;
  // Tells the phone its session or the host certificate expired, then closes the connection.
  void expire(const PeerPointer& peer, bool certificateExpired);
  // The one teardown of a session; the caller cancels the connection. Safe to repeat.
  void remove(const PeerPointer& peer);
  // Cancels the peer's connection and tears its session down.
  void drop(const PeerPointer& peer);
  // Publishes the connected devices' names and the count of phones not yet authenticated, when
  // either differs from what was last published.
  void refreshConnectedDevices();
  // The phone authenticated and may send lines up to its bigger cap: its connection holds a line
  // back until it is whole and hands it over in a block of its own, so the host queue neither
  // copies nor sees its pieces.
  void readBigLinesWhole(const Peer& peer);
  // Cancels every connection; the sessions end as their cancellations are reported.
  void cancelAll();
  // Cuts the phone's buffered lines and hands them to the gate in order, until a big line goes
  // to the parse queue: its end calls this again. Ends the session when the stream ended and
  // no line is due. False once the peer is gone.
  bool handleLines(const PeerPointer& peer);

 private:
  // The peer a new connection replaces when every slot is taken (see RemoteHost::kEvictableAfter);
  // null when there is none.
  PeerPointer evictionCandidate() const;
  // Unauthenticated peers of the main listener counted against `source`.
  std::size_t unauthenticatedFrom(const std::string& source) const;
  void connectionStateChanged(Connection::State state, const std::string& error,
                              const PeerPointer& peer);
  // A callable that runs action(host, peer, its own arguments...) only while both are still
  // there. It holds them weakly: a connection or a timer must not keep its own peer (or the host)
  // alive once the host let go of it.
  template <class Action>
  auto whileAlive(const PeerPointer& peer, Action action);
  // Reads the phone's bytes for as long as its session lasts.
  void armReceive(const PeerPointer& peer);
  // One read: buffered, capped, cut into lines for the gate. False once the peer is gone.
  bool receive(const PeerPointer& peer, std::string data, bool isComplete,
               const std::optional<std::string>& error);
  void startExpiryTask(const PeerPointer& peer, double delaySeconds);
  void waitForExpiry(const PeerPointer& peer, std::chrono::nanoseconds deadline,
                     WallTime certificateEnd);
  void handshakeTimedOut(const PeerPointer& peer);
  // The gate's checks before the parse here, the parse on the parse queue, the rest of the gate
  // and the next lines back here. False when the gate dealt with the line without a parse.
  bool parseOffQueue(LineFramer::DetachedLine line, const PeerPointer& peer);

  // What the panel lists about the sessions; posted to the main queue only when it changes.
  struct ConnectedDevices {
    std::vector<std::string> names;
    int pending = 0;
    bool operator==(const ConnectedDevices&) const = default;
  };

  RemoteHost& host_;
  Table peers_;
  ConnectedDevices published_;
  // Every session's deadlines behind one host-queue timer, so that a connection that comes and
  // goes leaves no timer armed.
  DeadlineSet deadlines_;
  // Big lines' blocks, kept warm from one big line to the next.
  const std::shared_ptr<SpareBlocks> spares_;
  // The parse queue's; it keeps its buffers from line to line.
  const std::shared_ptr<InboundJsonParser> bigLineParser_;
};

}  // namespace tovrane
