#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tovrane {

// A shared library opened when it is first needed rather than at start. The handle is kept for
// the process's life: codec libraries start threads and register exit handlers, so unloading
// one is not safe.
class LoadedLibrary {
 public:
  // Nothing when the library cannot be opened; the loader's reason goes to stderr.
  static std::optional<LoadedLibrary> open(const std::string& soname);

  // Points `function` at the library's function of that name; false, with a line on stderr,
  // when the library has none.
  template <typename Function>
  bool find(const char* name, Function*& function) const {
    function = reinterpret_cast<Function*>(symbol(name));
    return function != nullptr;
  }

 private:
  LoadedLibrary(std::string soname, void* handle) : soname_(std::move(soname)), handle_(handle) {}
  void* symbol(const char* name) const;

  std::string soname_;
  void* handle_;
};

}  // namespace tovrane
