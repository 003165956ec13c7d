#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tovrane::test {

// What a capture delivers on its own thread, with a way to wait for it.
template <class T>
class Arrivals {
 public:
  void add(T item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    arrived_.notify_all();
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  bool waitForMoreThan(std::size_t count,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return items_.size() > count; });
  }
  T last() {
    std::lock_guard lock(mutex_);
    return items_.back();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<T> items_;
};

}  // namespace tovrane::test
