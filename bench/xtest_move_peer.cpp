// The peers of the program's "move" path: each "move" line moves the X pointer by its dx, dy with
// XTEST, reads the pointer back, and is answered with a "cursor" line, as the program does.
//   xtest_move_peer                       lines on standard input, for socat to run for each
//                                         connection: socat's hand-over through a pipe stands
//                                         for the program's hand-over to its GUI thread, so the
//                                         two paths wake as many threads
//   xtest_move_peer PORT CERT KEY         serves TLS on the loopback port itself, all connections
//                                         on one thread: the fewest hops a line can take
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// The answer to one line; empty for anything but a "move".
std::string answer(Display* display, const std::string& line) {
  const auto message = nlohmann::json::parse(line, nullptr, false);
  if (!message.is_object() || message.value("type", "") != "move") return {};
  XTestFakeRelativeMotionEvent(display, static_cast<int>(std::lround(message.value("dx", 0.0))),
                               static_cast<int>(std::lround(message.value("dy", 0.0))),
                               CurrentTime);
  XFlush(display);
  Window root = 0, child = 0;
  int x = 0, y = 0, windowX = 0, windowY = 0;
  unsigned mask = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY,
                &mask);
  return R"({"type":"cursor","x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + "}\n";
}

int serveStandardInput(Display* display) {
  for (std::string line; std::getline(std::cin, line);) {
    const std::string reply = answer(display, line);
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}

int listenOnLoopback(int port) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 64) != 0) {
    return -1;
  }
  return listener;
}

struct Client {
  int fd;
  SSL* ssl;
  std::string pending;
};

int serveTls(Display* display, int port, const char* certificate, const char* key) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_file(context, certificate, SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, key, SSL_FILETYPE_PEM) != 1) {
    return 1;
  }
  const int listener = listenOnLoopback(port);
  if (listener < 0) return 1;
  std::vector<Client> clients;
  for (;;) {
    std::vector<pollfd> ready{{listener, POLLIN, 0}};
    for (const Client& client : clients) ready.push_back({client.fd, POLLIN, 0});
    if (poll(ready.data(), ready.size(), -1) < 0) return 1;
    for (std::size_t i = clients.size(); i-- > 0;) {
      if (ready[i + 1].revents == 0) continue;
      Client& client = clients[i];
      char data[16384];
      const int read = SSL_read(client.ssl, data, sizeof data);
      if (read <= 0) {
        SSL_free(client.ssl);
        close(client.fd);
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      client.pending.append(data, static_cast<std::size_t>(read));
      for (std::size_t end; (end = client.pending.find('\n')) != std::string::npos;) {
        const std::string reply = answer(display, client.pending.substr(0, end));
        client.pending.erase(0, end + 1);
        if (!reply.empty()) SSL_write(client.ssl, reply.data(), static_cast<int>(reply.size()));
      }
    }
    if (ready[0].revents != 0) {
      // The handshake blocks: connections come before the timed moves.
      const int fd = accept(listener, nullptr, nullptr);
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      SSL* ssl = SSL_new(context);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) {
        clients.push_back({fd, ssl, {}});
      } else {
        SSL_free(ssl);
        close(fd);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  if (argc == 4) return serveTls(display, std::atoi(argv[1]), argv[2], argv[3]);
  return serveStandardInput(display);
}
