/*
 * Holds one name that can be replaced while other threads read it: both sides take the same lock,
 * and a reader gets its own copy.
 */
#pragma once

#include <mutex>
#include <string>
#include <utility>

#include "platform/computer_name.h"

namespace tovrane {

// A computer name that tests set. Thread-safe.
class FakeComputerName final : public ComputerName {
 public:
  explicit FakeComputerName(std::string name = "Test Computer") : name_(std::move(name)) {}

  std::string localizedName() const override {
    std::lock_guard lock(mutex_);
    return name_;
  }
  void setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
  }

 private:
  // Mutable so that the const getter can lock it.
  mutable std::mutex mutex_;
  std::string name_;
};

}  // namespace tovrane
