#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrane::test {

// Calls of several fakes in the order they happened, for tests that check an order across
// services (teardown, wiring). Entries read "subject.call(arguments)".
class CallLog {
 public:
  void add(std::string entry);
  std::vector<std::string> entries() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// How a recorded argument is written.
std::string describeArgument(std::string_view text);
std::string describeArgument(const std::vector<std::string>& texts);
template <std::same_as<bool> B>
std::string describeArgument(B value) {
  return value ? "true" : "false";
}
template <std::integral T>
requires(!std::same_as<T, bool>) std::string describeArgument(T value) {
  return std::to_string(value);
}
std::string describeArgument(double value);
template <class T>
std::string describeArgument(const std::optional<T>& value) {
  return value ? describeArgument(*value) : "none";
}

// The recording half of every neighbour fake: the operations that act are kept in order as
// "name(argument, ...)"; plain reads are not recorded. Safe from any thread.
class CallRecorder {
 public:
  explicit CallRecorder(std::string subject);

  // Also writes every call into `log`, prefixed with this fake's subject.
  void shareLog(std::shared_ptr<CallLog> log);
  std::vector<std::string> calls() const;
  // How many calls of the operation `name` were made.
  std::size_t count(std::string_view name) const;
  void clearCalls();

 protected:
  template <class... Arguments>
  void record(std::string_view name, const Arguments&... arguments) {
    std::string entry(name);
    entry += '(';
    std::string_view separator;
    ((entry += separator, entry += describeArgument(arguments), separator = ", "), ...);
    entry += ')';
    add(std::move(entry));
  }

 private:
  void add(std::string entry);

  const std::string subject_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::shared_ptr<CallLog> shared_;
};

}  // namespace tovrane::test
