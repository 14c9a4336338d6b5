/*
 * Fills the os::SavePolicy values of the program's files and wraps os::WriteSafely and
 * os::ReadLocked with the program's reports and waits. ReadBackPolicy ties the policy's load test
 * to TextLoadsAsXml and its waits to WaitForFile, so a save judges an existing file's text with
 * the same XML parser that reads it. SaveFile turns an outcome into warnings, failure reports and
 * a 1/0 result. WaitForFile goes through Services() when a wait is installed, else sleeps.
 */
#include "app/model/SaveFile.h"

#include "app/model/Logging.h"
#include "app/model/SaveFailures.h"
#include "app/model/Services.h"
#include "common/Utility.h"
#include "platform/os/user_folders.h"
#include "platform/xml/xml.h"

#include <unistd.h>

#include <utility>

namespace qmx {

os::SavePolicy ReadBackPolicy(const std::string& path, os::SavePolicy::InPlace inPlace,
                              std::vector<std::string> backups, std::uint64_t loadLimit,
                              os::SavePolicy::FolderSync folderSync) {
  os::SavePolicy policy;
  policy.inPlace = inPlace;
  policy.backups = std::move(backups);
  policy.privateFolder = os::UserCacheFolder();
  policy.makePrivate = [](const std::filesystem::path& folder) { return os::MakePrivateFolder(folder); };
  policy.loadLimit = loadLimit;
  // `path` is captured by value because the lambda lives on in the returned policy after this call
  // ends, when a reference to the parameter would dangle.
  policy.loads = [path](std::string_view text, std::string* cause) { return TextLoadsAsXml(text, path, cause); };
  policy.folderSync = folderSync;
  policy.wait = WaitForFile;
  return policy;
}

// Only these two members are set; every other member keeps what a default-constructed
// os::SavePolicy holds.
os::SavePolicy ExportSavePolicy() {
  os::SavePolicy policy;
  policy.inPlace = os::SavePolicy::InPlace::kNever;
  policy.folderSync = os::SavePolicy::FolderSync::kIsNoFailure;
  return policy;
}

int SaveFile(const std::string& path, std::string_view bytes, const os::SavePolicy& policy, os::FileState* file) {
  using Kept = os::SaveOutcome::Kept;
  using Failure = os::SaveOutcome::Failure;
  // Without a caller's `file`, a default-constructed FileState stands for the file.
  const os::SaveOutcome outcome = os::WriteSafely(path, bytes, policy, file ? *file : os::FileState{});
  // The kept-aside warnings come before the failure switch, so a file kept aside and a failed
  // write are both reported, the warning first. A broken file is only logged, while one changed by
  // someone else also gets a box.
  if (outcome.kept == Kept::kBroken) {
    PostLog(kLogError, kLogSource,
            StrFormat("[Warning] The file %s does not load (%s). It is kept as %s before the save writes over it.",
                      path.c_str(), outcome.keptCause.c_str(), outcome.keptAside.c_str()));
  } else if (outcome.kept == Kept::kChanged) {
    const std::string text = StrFormat("The file %s was written by another user or program since it was read. "
                                       "That version is kept as %s before this save writes over it.",
                                       path.c_str(), outcome.keptAside.c_str());
    PostLog(kLogError, kLogSource, "[Warning] " + text);
    ShowBox(text, kBoxIconWarning);
  }
  switch (outcome.failure) {
    case Failure::kNone:
      // `file` changes only on success; after a failure it keeps the state the caller last had.
      if (file) *file = outcome.written;
      return 1;
    case Failure::kOpen:
      ReportOpenForSaveFailure(outcome.path, outcome.Cause());
      return 0;
    case Failure::kWrite:
      ReportSaveFailure(outcome.path, outcome.Cause(), outcome.wholeCopy);
      return 0;
  }
  // Reached only when `failure` holds a value outside the three cases; it counts as not saved.
  return 0;
}

os::LockedRead ReadUserFile(const std::string& path, std::uint64_t limit) {
  return os::ReadLocked(path, limit, WaitForFile);
}

void WaitForFile(int ms) {
  // When the service is empty the thread sleeps, for example 50 ms as usleep(50000).
  if (const auto& wait = Services().waitForFile) wait(ms);
  else ::usleep(static_cast<useconds_t>(ms) * 1000);
}

std::string CacheBackupPath(const std::string& file) { return os::BackupPathIn(os::UserCacheFolder(), file); }

std::string SaveTimeText(const std::timespec& saved) {
  std::tm local {};
  const std::time_t seconds = saved.tv_sec;
  // When the seconds cannot be converted to local time, "?" stands in for the date.
  if (::localtime_r(&seconds, &local) == nullptr) return "?";
  char text[32] = {};
  // The format yields 19 characters plus the terminator, which fits in the 32-byte buffer.
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

bool TextLoadsAsXml(std::string_view text, const std::string& name, std::string* cause) {
  try {
    (void)xml::Document::LoadRead(std::string(text), name);
    return true;
  } catch (const xml::XmlError& e) {
    if (cause) {
      *cause = e.what();
      while (!cause->empty() && (cause->back() == '\n' || cause->back() == '\r')) cause->pop_back();
    }
    return false;
  }
}

}  // namespace qmx
