/*
 * Starts a host with two paired devices and drives it through fake connections. Tests build a
 * command with the first device's token, deliver it as a line on the host queue, and read what
 * came back after a mark, the count of messages sent before. The reply helpers filter out messages
 * the host pushes unasked.
 */
#include "gate_fixture.h"

namespace tovrane::test {

void GateFixture::SetUp() {
  device = seedPairedDevice(secrets);
  otherDevice = seedPairedDevice(secrets, "0F1E2D3C-4B5A-4697-8877-665544332211", "Másik telefon");
  // Internet connections are admitted only with direct access on.
  settings.setValue("directAccessEnabled", true);
  // Comes last so that the host starts with both devices and the setting already stored.
  startHost();
}

void GateFixture::deliver(FakeConnection& connection, const std::string& bytes) {
  hostQueue.runSync([&] { connection.deliver(bytes); });
  runUntilIdle();
}

void GateFixture::sendJson(FakeConnection& connection, const nlohmann::json& message) {
  // The newline ends the message; the host splits the received bytes into lines.
  deliver(connection, message.dump() + "\n");
}

std::string GateFixture::hello(FakeConnection& connection) {
  // Taken before sending, so a "ready" from an earlier hello on this connection is not mistaken
  // for this one's.
  const std::size_t mark = connection.sentMessages().size();
  sendJson(connection, {{"type", "hello"}, {"token", device.token}, {"clientID", device.id}});
  for (const auto& reply : repliesSince(connection, mark)) {
    if (reply.value("type", "") == "ready") return reply.value("sessionID", "");
  }
  return {};
}

nlohmann::json GateFixture::command(nlohmann::json message, const std::string& sessionID,
                                    nlohmann::json sequence) const {
  message["token"] = device.token;
  message["sessionID"] = sessionID;
  message["requestSequence"] = std::move(sequence);
  return message;
}

GateFixture::Phone GateFixture::authenticatedPhone(const std::string& address) {
  Phone phone;
  phone.connection = connect(address);
  phone.session = hello(*phone.connection);
  return phone;
}

void GateFixture::send(Phone& phone, nlohmann::json message) {
  // Incremented before use, so the first command carries 1. The counter advances even if the host
  // refuses the command.
  sendJson(*phone.connection, command(std::move(message), phone.session, ++phone.sequence));
}

std::vector<nlohmann::json> GateFixture::repliesSince(const FakeConnection& connection,
                                                      std::size_t mark) {
  auto replies = volumeRepliesSince(connection, mark);
  std::erase_if(replies, [](const auto& reply) { return reply.value("type", "") == "volumeState"; });
  return replies;
}

std::vector<nlohmann::json> GateFixture::volumeRepliesSince(const FakeConnection& connection,
                                                            std::size_t mark) {
  const auto all = connection.sentMessages();
  std::vector<nlohmann::json> replies;
  // The mark is a count, so it is also the index of the first newer message.
  for (std::size_t i = mark; i < all.size(); ++i) {
    const auto type = all[i].value("type", "");
    if (type != "connectionInfo") replies.push_back(all[i]);
  }
  return replies;
}

}  // namespace tovrane::test
