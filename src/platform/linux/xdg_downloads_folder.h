#pragma once

#include "platform/downloads_folder.h"

namespace tovrane {

// XDG_DOWNLOAD_DIR of `$XDG_CONFIG_HOME/user-dirs.dirs`, else ~/Downloads, read again on every
// call so an edited file counts at once; free space from statvfs.
class XdgDownloadsFolder final : public DownloadsFolder {
 public:
  std::filesystem::path location() const override;
  std::optional<std::uint64_t> availableBytes() const override;
};

}  // namespace tovrane
