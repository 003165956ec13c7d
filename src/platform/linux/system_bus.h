#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct sd_bus;
struct sd_bus_message;

namespace tovrane {

struct SdBusUnref {
  void operator()(sd_bus* bus) const;
  void operator()(sd_bus_message* message) const;
};
using SdBusMessagePtr = std::unique_ptr<sd_bus_message, SdBusUnref>;

struct BusMethod {
  const char* service;
  const char* path;
  const char* interface;
  const char* member;
};

// A private connection to the system bus for a few blocking calls, found the way sd-bus finds it
// ($DBUS_SYSTEM_BUS_ADDRESS, else the standard socket); or, made with Bus::session, to the
// user's session bus ($DBUS_SESSION_BUS_ADDRESS). One thread at a time.
class SystemBus {
 public:
  enum class Bus { system, session };

  // Long enough for a bus-activated service to start; short enough that the caller, often the
  // thread that owns the desktop, is not frozen by a hung service.
  static constexpr std::chrono::milliseconds kCallTimeout{5000};

  explicit SystemBus(Bus bus = Bus::system);
  ~SystemBus();
  SystemBus(const SystemBus&) = delete;
  SystemBus& operator=(const SystemBus&) = delete;

  // False when there is no bus to talk to; error() says why.
  bool connected() const { return bus_ != nullptr; }
  const std::string& error() const { return error_; }
  // The connection itself, for matches and an event loop of the caller's.
  sd_bus* get() const { return bus_.get(); }

  // Calls a method; `appendArguments` (may be empty) adds the arguments and returns an sd-bus
  // result code. The reply, or nothing with error() set.
  SdBusMessagePtr call(const BusMethod& method,
                       const std::function<int(sd_bus_message*)>& appendArguments = {},
                       std::chrono::milliseconds timeout = kCallTimeout);
  // The message text of the error the last failed call got back from the bus ("" when it had
  // none, or the call failed before an answer).
  const std::string& replyErrorMessage() const { return replyErrorMessage_; }

  // A string property through org.freedesktop.DBus.Properties.Get; nothing with error() set.
  std::optional<std::string> stringProperty(const char* service, const char* path,
                                            const char* interface, const char* property);
  // The same for a Boolean property.
  std::optional<bool> boolProperty(const char* service, const char* path, const char* interface,
                                   const char* property);

 private:
  std::unique_ptr<sd_bus, SdBusUnref> bus_;
  std::string error_;
  std::string replyErrorMessage_;
};

}  // namespace tovrane
