/*
 * Opens one D-Bus connection and makes blocking method calls on it; the property readers are built
 * on call(). Failures are reported by an empty result, with the reason in error_. A success does
 * not clear error_, so it is meaningful only after a failure, while replyErrorMessage_ is reset at
 * the start of each call.
 */
#include "platform/linux/system_bus.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>

namespace tovrane {
namespace {

// Prefers the D-Bus error's name and message; without one, `result` is a negative errno value,
// hence the sign change.
std::string describe(int result, const sd_bus_error& error) {
  if (sd_bus_error_is_set(&error)) {
    return std::string(error.name) + (error.message ? std::string(": ") + error.message : "");
  }
  return std::strerror(-result);
}

}  // namespace

// Messages still queued are sent before the connection closes.
void SdBusUnref::operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
void SdBusUnref::operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }

// A failed open does not throw: bus_ stays null, and later calls return nothing while error_ keeps
// the reason given here.
SystemBus::SystemBus(Bus kind) {
  sd_bus* bus = nullptr;
  const int result = kind == Bus::system ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
  if (result < 0) {
    error_ = std::string(kind == Bus::system ? "no system bus: " : "no session bus: ") +
             std::strerror(-result);
    return;
  }
  bus_.reset(bus);
}

SystemBus::~SystemBus() = default;

SdBusMessagePtr SystemBus::call(const BusMethod& method,
                                const std::function<int(sd_bus_message*)>& appendArguments,
                                std::chrono::milliseconds timeout) {
  replyErrorMessage_.clear();
  if (!bus_) return nullptr;
  sd_bus_message* request = nullptr;
  int result = sd_bus_message_new_method_call(bus_.get(), &request, method.service, method.path,
                                              method.interface, method.member);
  // Takes ownership before the result is checked, so that the request is released on every path,
  // including a failed append. sd_bus_call does not take it over.
  SdBusMessagePtr requestOwner(request);
  if (result >= 0 && appendArguments) result = appendArguments(request);
  if (result < 0) {
    error_ = std::string(method.member) + ": " + std::strerror(-result);
    return nullptr;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // sd-bus counts in microseconds: 1000 ms becomes 1,000,000.
  const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  result =
      sd_bus_call(bus_.get(), request, static_cast<std::uint64_t>(microseconds), &error, &reply);
  if (result < 0) {
    error_ = std::string(method.member) + ": " + describe(result, error);
    // Copied before the error is freed, as the text belongs to it.
    if (sd_bus_error_is_set(&error) && error.message != nullptr) replyErrorMessage_ = error.message;
    sd_bus_error_free(&error);
    return nullptr;
  }
  return SdBusMessagePtr(reply);
}

std::optional<std::string> SystemBus::stringProperty(const char* service, const char* path,
                                                     const char* interface, const char* property) {
  const SdBusMessagePtr reply =
      call({service, path, "org.freedesktop.DBus.Properties", "Get"}, [&](sd_bus_message* request) {
        return sd_bus_message_append(request, "ss", interface, property);
      });
  if (!reply) return std::nullopt;
  const char* value = nullptr;
  // Get wraps the value in a variant, hence "v" and then its content type. The string points into
  // the reply, so it is copied before the reply is released.
  const int result = sd_bus_message_read(reply.get(), "v", "s", &value);
  if (result < 0) {
    error_ = std::string(property) + ": " + std::strerror(-result);
    return std::nullopt;
  }
  return std::string(value);
}

std::optional<bool> SystemBus::boolProperty(const char* service, const char* path,
                                            const char* interface, const char* property) {
  const SdBusMessagePtr reply =
      call({service, path, "org.freedesktop.DBus.Properties", "Get"}, [&](sd_bus_message* request) {
        return sd_bus_message_append(request, "ss", interface, property);
      });
  if (!reply) return std::nullopt;
  // sd-bus writes a "b" value as an int, so a bool would be too small to receive it.
  int value = 0;
  const int result = sd_bus_message_read(reply.get(), "v", "b", &value);
  if (result < 0) {
    error_ = std::string(property) + ": " + std::strerror(-result);
    return std::nullopt;
  }
  return value != 0;
}

}  // namespace tovrane
