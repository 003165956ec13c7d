/*
 * Wraps dlopen and dlsym, reporting failures on stderr and leaving the caller to carry on without
 * the library.
 */
#include "base/loaded_library.h"

#include <dlfcn.h>

#include <cstdio>

namespace tovrane {

std::optional<LoadedLibrary> LoadedLibrary::open(const std::string& soname) {
  // RTLD_NOW resolves the library's own references here, so an unresolved function fails the open
  // and not some later call.
  void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "tovrane: %s cannot be loaded: %s\n", soname.c_str(), dlerror());
    return std::nullopt;
  }
  return LoadedLibrary(soname, handle);
}

void* LoadedLibrary::symbol(const char* name) const {
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr) {
    std::fprintf(stderr, "tovrane: %s has no %s\n", soname_.c_str(), name);
  }
  return address;
}

}  // namespace tovrane
