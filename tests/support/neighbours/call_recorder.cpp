/*
 * Formats and stores calls for the fakes. record() builds the text, and CallRecorder::add() keeps
 * it in the fake's own list, then passes it with the subject in front to the shared log, if one is
 * set. Each object guards its data with its own mutex, and readers get copies.
 */
#include "support/neighbours/call_recorder.h"

#include <algorithm>
#include <sstream>

namespace tovrane::test {

void CallLog::add(std::string entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

std::vector<std::string> CallLog::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void CallLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::string describeArgument(std::string_view text) { return std::string(text); }

std::string describeArgument(const std::vector<std::string>& texts) {
  std::string result = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) result += ", ";
    result += texts[i];
  }
  return result + "]";
}

// Default stream formatting keeps six significant digits: 0.5 reads "0.5", and 0.12345678 reads
// "0.123457".
std::string describeArgument(double value) {
  std::ostringstream stream;
  stream << value;
  return stream.str();
}

CallRecorder::CallRecorder(std::string subject) : subject_(std::move(subject)) {}

void CallRecorder::shareLog(std::shared_ptr<CallLog> log) {
  std::lock_guard lock(mutex_);
  shared_ = std::move(log);
}

std::vector<std::string> CallRecorder::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// The '(' right after the name makes the match exact: "set" does not count "setBitrate(5)".
std::size_t CallRecorder::count(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return std::count_if(calls_.begin(), calls_.end(), [&](const std::string& call) {
    return call.size() > name.size() && call.starts_with(name) && call[name.size()] == '(';
  });
}

void CallRecorder::clearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void CallRecorder::add(std::string entry) {
  std::shared_ptr<CallLog> shared;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(entry);
    // The pointer is copied so that the log is called after this mutex is released. The two locks
    // are never held together.
    shared = shared_;
  }
  if (shared) shared->add(subject_ + "." + entry);
}

}  // namespace tovrane::test
