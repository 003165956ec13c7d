/*
 * Counts the cores in the affinity mask and starts one endless shell loop for each.
 */
#include "support/busy_cores.h"

#include <sched.h>

#include <algorithm>
#include <string>

namespace tovrane::test {

int usableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  // When the mask cannot be read, one core is assumed, so busyCores() still starts a loop.
  if (sched_getaffinity(0, sizeof(cores), &cores) != 0) return 1;
  return std::max(CPU_COUNT(&cores), 1);
}

std::vector<std::unique_ptr<SpawnedProcess>> busyCores() {
  std::vector<std::unique_ptr<SpawnedProcess>> loops;
  for (int i = 0; i < usableCores(); ++i) {
    loops.push_back(std::make_unique<SpawnedProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "while :; do :; done"}));
  }
  return loops;
}

}  // namespace tovrane::test
