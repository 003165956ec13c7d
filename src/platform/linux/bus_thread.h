#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/linux/system_bus.h"

namespace tovrane {

// The answer to one asynchronous call: the method's reply, or the error's name and message. A
// call that got no answer in time, or whose connection went, has the error
// "org.freedesktop.DBus.Error.NoReply".
struct BusReply {
  SdBusMessagePtr message;
  std::string errorName;
  std::string errorMessage;

  bool ok() const { return message != nullptr; }
};

// A private connection to a bus, served by a thread of its own: calls are sent without waiting,
// and their answers handled on that thread as they come, so a service that hangs holds up only
// its own calls, and no other thread waits on it. sd-bus is not thread-safe, so the connection is
// touched on this thread alone. It connects at the first call, and again after the bus went away.
class BusThread {
 public:
  using Work = std::function<void()>;
  using Handler = std::function<void(BusReply reply)>;
  using Arguments = std::function<int(sd_bus_message*)>;

  BusThread(SystemBus::Bus bus, std::string threadName);
  // Stops the thread: what is still posted, and the handlers of calls still waiting, are dropped
  // without running.
  ~BusThread();
  BusThread(const BusThread&) = delete;
  BusThread& operator=(const BusThread&) = delete;

  // Any thread: runs the work on the bus thread, in the order posted.
  void post(Work work);

  // Bus thread: sends a call; `arguments` (may be empty) appends its arguments and returns an
  // sd-bus result code. The handler runs later on the bus thread, once, with the answer (an error
  // without an answer within `timeout`).
  void call(const BusMethod& method, const Arguments& arguments, std::chrono::microseconds timeout,
            Handler handler);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
};

}  // namespace tovrane
