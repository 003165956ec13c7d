/*
 * Lets OpenSSL read and write a socket descriptor through send() and recv(). newSocketBio()
 * attaches a heap-allocated state to the BIO, the callbacks reach it through the BIO's data
 * pointer, and socketDestroy() deletes it. A transient errno turns into a retry flag, while
 * another one is stored for socketBioErrno().
 */
#include "host/net/socket_bio.h"

#include <sys/socket.h>

#include <cerrno>

namespace tovrane {

namespace {

struct SocketState {
  int fd;
  bool endOfStream = false;
  int lastErrno = 0;
};

SocketState& stateOf(BIO* bio) { return *static_cast<SocketState*>(BIO_get_data(bio)); }

bool isTransient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

int socketWrite(BIO* bio, const char* data, std::size_t size, std::size_t* written) {
  // SSL_get_error() reads these flags to tell a blocked call from a failed one, so a flag left
  // from an earlier call would mislead it.
  BIO_clear_retry_flags(bio);
  SocketState& state = stateOf(bio);
  const ssize_t sent = ::send(state.fd, data, size, MSG_NOSIGNAL);
  if (sent >= 0) {
    *written = static_cast<std::size_t>(sent);
    return 1;
  }
  if (isTransient(errno)) {
    BIO_set_retry_write(bio);
  } else {
    state.lastErrno = errno;
  }
  return 0;
}

int socketRead(BIO* bio, char* data, std::size_t size, std::size_t* read) {
  BIO_clear_retry_flags(bio);
  SocketState& state = stateOf(bio);
  const ssize_t received = ::recv(state.fd, data, size, 0);
  if (received > 0) {
    *read = static_cast<std::size_t>(received);
    return 1;
  }
  if (received == 0) {
    // Neither a retry flag nor an errno is set here; OpenSSL learns of the end through
    // BIO_CTRL_EOF.
    state.endOfStream = true;
  } else if (isTransient(errno)) {
    BIO_set_retry_read(bio);
  } else {
    state.lastErrno = errno;
  }
  return 0;
}

long socketControl(BIO* bio, int command, long, void*) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;  // nothing is buffered here
    case BIO_CTRL_EOF:
      return stateOf(bio).endOfStream ? 1 : 0;
    default:
      return 0;
  }
}

int socketCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

int socketDestroy(BIO* bio) {
  // The descriptor stays open, since its owner closes it.
  delete static_cast<SocketState*>(BIO_get_data(bio));
  BIO_set_data(bio, nullptr);
  return 1;
}

const BIO_METHOD* socketMethod() {
  // Built once, on first use, and shared by the BIOs of all connections; a null result is kept
  // too.
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tovrane socket");
    if (made == nullptr) return made;
    BIO_meth_set_write_ex(made, socketWrite);
    BIO_meth_set_read_ex(made, socketRead);
    BIO_meth_set_ctrl(made, socketControl);
    BIO_meth_set_create(made, socketCreate);
    BIO_meth_set_destroy(made, socketDestroy);
    return made;
  }();
  return method;
}

}  // namespace

BIO* newSocketBio(int fd) {
  const BIO_METHOD* method = socketMethod();
  if (method == nullptr) return nullptr;
  BIO* bio = BIO_new(method);
  if (bio != nullptr) BIO_set_data(bio, new SocketState{fd});
  return bio;
}

int socketBioErrno(BIO* bio) { return bio == nullptr ? 0 : stateOf(bio).lastErrno; }

}  // namespace tovrane
