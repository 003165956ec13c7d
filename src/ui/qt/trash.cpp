#include "ui/qt/trash.h"

#include <sys/stat.h>

#include <QFile>

#include "base/xdg_paths.h"

namespace tovrane {

void moveToTrash(const std::vector<std::filesystem::path>& files) {
  // Without $XDG_DATA_HOME Qt 6.4 moves the file into "files/" of the working directory and
  // reports success; the data folder is private to the user.
  const auto data = xdgDataHome();
  std::error_code error;
  if (!data.empty() && !std::filesystem::exists(data, error)) {
    std::filesystem::create_directories(data.parent_path(), error);
    mkdir(data.c_str(), 0700);
  }
  for (const auto& file : files) {
    QFile::moveToTrash(QString::fromStdString(file.string()));
  }
}

}  // namespace tovrane
