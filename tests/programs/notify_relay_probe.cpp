// The notification relay as a process of its own, so a test can run it as another user. Given a
// home folder, it prints "listening" once the socket is up (or "not listening"), then one line
// "source|title|body|important" per delivery, until it is killed.
#include <chrono>
#include <cstdio>
#include <string>

#include "base/asio_main_queue.h"
#include "base/clock.h"
#include "notify/notify_helper.h"
#include "notify/socket_notify_relay.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s HOME\n", argv[0]);
    return 2;
  }
  tovrane::AsioMainQueue mainQueue;
  tovrane::SocketNotifyRelay relay(tovrane::NotifyFolder::inHome(argv[1]), mainQueue,
                                   tovrane::SystemClock::shared());
  relay.setDeliver([](const std::string& source, const std::string& title, const std::string& body,
                      bool important) {
    std::printf("%s|%s|%s|%d\n", source.c_str(), title.c_str(), body.c_str(), important ? 1 : 0);
    std::fflush(stdout);
  });
  relay.start();
  if (!relay.waitUntilStarted(std::chrono::seconds(10))) {
    std::puts("not listening");
    return 1;
  }
  std::puts("listening");
  std::fflush(stdout);
  mainQueue.run();
  return 0;
}
