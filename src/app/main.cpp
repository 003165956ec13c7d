// Until the host server exists this program only proves the build: it says what it is and exits.
#include <cstdio>

int main() {
  std::puts("tovrane: the host server is not built yet; nothing to serve.");
  return 0;
}
