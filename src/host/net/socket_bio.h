#pragma once

// Internal to the TLS transport (it pulls in OpenSSL).

#include <openssl/bio.h>

namespace tovrane {

// A BIO over a non-blocking socket that the caller keeps open and closes. Unlike OpenSSL's own
// socket BIO it writes with MSG_NOSIGNAL, so a phone that resets the connection ends a write with
// an error instead of SIGPIPE, and it remembers the errno of a failed read or write for the
// error text. Null when OpenSSL cannot allocate it.
BIO* newSocketBio(int fd);

// The errno of the BIO's last failed read or write; 0 when none failed.
int socketBioErrno(BIO* bio);

}  // namespace tovrane
