#pragma once

#include <memory>
#include <vector>

#include "support/spawned_process.h"

namespace tovrane::test {

// The cores this process may run on (its affinity), at least 1.
int usableCores();

// Busy loops at normal priority, one for each usable core: a computer that other programs keep
// busy. They end when the objects go.
std::vector<std::unique_ptr<SpawnedProcess>> busyCores();

}  // namespace tovrane::test
