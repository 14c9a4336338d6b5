#include "app/ui/image/ImageFile.h"

#include <cstring>

#include "app/ui/image/ImageLog.h"
#include "platform/files/replace_file.h"

namespace qmx {

bool WritePictureFile(const std::filesystem::path& path,
                      std::initializer_list<std::span<const uint8_t>> parts, std::string& reason) {
  // A hidden staged file beside the picture takes its name once every byte
  // of it is on the disk: an earlier picture of that name stays whole when
  // this one cannot be written, and nothing cut is left.
  os::StagedFile staged(path);
  if (!staged.ok()) {
    reason = staged.Reason();
    return false;
  }
  for (const auto& part : parts) {
    const int error = staged.Write(std::string_view(reinterpret_cast<const char*>(part.data()), part.size()));
    if (error != 0) {
      reason = std::strerror(error);
      return false;
    }
  }
  const os::ReplaceResult result = staged.Commit();
  // A folder that could not be flushed after the rename holds the picture all the same.
  if (result.replaced()) return true;
  reason = std::strerror(result.error);
  return false;
}

void LogPictureSaveError(const char* func, const std::filesystem::path& path, const std::string& reason) {
  ImageLog(kLogError, kImageLogSource,
           FormatImageText("[Error Code: %d] Failed to save the picture file. File: %s. Reason: %s. Func: %s.",
                           kImageErrFileSave, path.c_str(), reason.c_str(), func));
}

}  // namespace qmx
