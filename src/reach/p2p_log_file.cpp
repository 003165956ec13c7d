#include "reach/p2p_log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <mutex>
#include <string>

#include "base/xdg_paths.h"

namespace tovrane {

std::filesystem::path p2pLogPath() {
  const auto state = xdgStateHome();
  if (state.empty()) return {};
  return state / "tovrane" / "Tovrane-p2p.log";
}

void appendP2PLogLine(const std::filesystem::path& file, std::string_view text, WallTime now) {
  if (file.empty()) return;
  // One writer at a time, so the size check and the append of one line go together.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ignored);
  const auto size = std::filesystem::file_size(file, ignored);
  if (!ignored && size > kLongestP2PLogFile) std::filesystem::remove(file, ignored);

  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string line = std::string(stamp) + " " + std::string(text) + "\n";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // O_APPEND writes the line in one piece at the end, whoever else appends.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(fd);
}

}  // namespace tovrane
