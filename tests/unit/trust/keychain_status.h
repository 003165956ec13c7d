#pragma once

#include <cstdint>

#include "platform/secret_store.h"
#include "trust/secure_store.h"

namespace tovrane::test {

// The status of the SecureStore::Failure that action throws; kSuccess when it throws none.
template <typename Action>
std::int32_t keychainStatusOf(Action&& action) {
  try {
    action();
    return secret_status::kSuccess;
  } catch (const SecureStore::Failure& failure) {
    return failure.status();
  }
}

}  // namespace tovrane::test
