/*
 * Passes the requested addresses and the local IPv4 interfaces to the relay function, then reports
 * the returned count to the phone.
 */
#include "host/commands/wake_relay_command.h"

#include "control/wake_on_lan_interfaces.h"
#include "host/protocol/command_fields.h"
#include "host/remote_host.h"

namespace tovrane {

void WakeRelayCommand::handle(const std::weak_ptr<RemoteHost>& host,
                              const NetworkInterfaces& interfaces,
                              const WakeRelayFunction& relay, const InboundMessage& message,
                              const std::shared_ptr<Peer>& peer) {
  // Without a relay function the count is 0, and the reply still goes out.
  const int count = relay ? relay(stringsField(message, "macs"), stringField(message, "ip"),
                                  WakeOnLAN::ipv4Interfaces(interfaces.interfaces()))
                          : 0;
  // Locked only after the relay returned, so a slow relay does not prolong the host's life.
  if (auto held = host.lock()) {
    held->onQueue([count, peer](RemoteHost& h) {
      h.eventLog().record(kRelayed, kRelayedWindow);
      h.send({{"type", "wakeSent"}, {"count", count}}, *peer);
    });
  }
}

}  // namespace tovrane
