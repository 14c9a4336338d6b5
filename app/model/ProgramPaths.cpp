/*
 * Derives the program's folders from the program folder and, at start-up, readies the per-user
 * folders and reports how the cache folder was chosen. SetAppDir sets every path from appDir and
 * sends written data and settings to per-user folders when os::ChooseWritableFolders finds appDir
 * unwritable. PreparePerUserFolders reads those fields, so it must run after SetAppDir: it clears
 * leftovers, makes the folders and seeds the settings file and example projects. Each failure is
 * posted to the log and turns its result to 0.
 */
#include "app/model/ProgramPaths.h"

#include "app/model/AppOptions.h"
#include "app/model/Logging.h"
#include "app/model/Services.h"
#include "common/Utility.h"
#include "platform/files/replace_file.h"
#include "platform/os/user_folders.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace qmx {

ProgramPaths& Paths() { return Services().paths; }

void ProgramPaths::SetAppDir(const std::string& dir) {
  appDir = dir;
  while (appDir.size() > 1 && appDir.back() == '/') appDir.pop_back();
  const os::WritableFolders writable = os::ChooseWritableFolders(appDir);
  perUser = writable.perUser;
  // When the program folder is writable, both written folders are appDir itself.
  dataDir = perUser ? writable.data.string() : appDir;
  configDir = perUser ? writable.config.string() : appDir;
  projectsDir = dataDir + "/Projects";
  tmpDir = dataDir + "/~tmp";
  imageDir = appDir + "/Image";
  startUpDir = appDir + "/StartUpOffline";
}

std::string ProgramPaths::SettingsFile() const { return configDir + "/" + kConfigFileName; }

std::string ProgramPaths::ShippedSettingsFile() const { return appDir + "/" + kConfigFileName; }

namespace {

// The example projects of the program folder, into a Projects folder the user
// has only now been given; a folder the user has already is left alone, so
// examples the user deleted stay deleted.
int SeedProjects(const ProgramPaths& paths) {
  std::error_code ec;
  if (fs::exists(paths.projectsDir, ec)) return 0;
  fs::create_directories(paths.projectsDir, ec);
  // An error is returned negated so the caller can tell it from a count of copies;
  // PreparePerUserFolders negates it back for strerror.
  if (ec) return -ec.value();
  int copied = 0;
  // The loop ends at the first iteration error, and a shipped folder that cannot be opened gives 0
  // copies rather than an error.
  for (fs::directory_iterator it(paths.ShippedProjectsDir(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    // Only a SeedFile result of 1 counts as a copy; other results are neither counted nor
    // reported.
    if (os::SeedFile(it->path(), fs::path(paths.projectsDir) / it->path().filename()) == 1) ++copied;
  }
  return copied;
}

void ReportFolderFailure(const std::string& what, const std::string& path, int error) {
  PostLog(kLogError, kLogSource,
          StrFormat("[Error] Cannot make the per-user %s %s: %s.", what.c_str(), path.c_str(), std::strerror(error)));
}

}  // namespace

int PreparePerUserFolders(const ProgramPaths& paths) {
  // What saves and first starts killed before their end (SIGKILL, a power
  // cut) left in the folders the program writes.
  for (const std::string& folder : {paths.configDir, paths.projectsDir}) os::RemoveLeftovers(folder);
  // Leftovers are removed even for a writable program folder, since configDir and projectsDir are
  // then appDir's own folders.
  if (!paths.perUser) return 1;
  PostLog(kLogGeneral, kLogSource,
          StrFormat("[Info] The program folder %s is not writable: log files and work files are kept in %s, "
                    "the settings in %s.",
                    paths.appDir.c_str(), paths.dataDir.c_str(), paths.configDir.c_str()));
  // A failure clears ready but does not stop the remaining steps, so each failing folder is
  // reported.
  int ready = 1;
  for (const std::string& folder : {paths.dataDir, paths.configDir}) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      ReportFolderFailure("folder", folder, ec.value());
      ready = 0;
    }
  }
  // As in SeedProjects, 1 means copied and a negative value is a negated error number; other
  // values post nothing.
  const int seeded = os::SeedFile(paths.ShippedSettingsFile(), paths.SettingsFile());
  if (seeded == 1) {
    PostLog(kLogGeneral, kLogSource,
            StrFormat("[Info] The settings file %s was made from %s.", paths.SettingsFile().c_str(),
                      paths.ShippedSettingsFile().c_str()));
  } else if (seeded < 0) {
    ReportFolderFailure("settings file", paths.SettingsFile(), -seeded);
    ready = 0;
  }
  const int projects = SeedProjects(paths);
  if (projects > 0) {
    PostLog(kLogGeneral, kLogSource,
            StrFormat("[Info] %d example projects were copied into %s.", projects, paths.projectsDir.c_str()));
  } else if (projects < 0) {
    ReportFolderFailure("project folder", paths.projectsDir, -projects);
    ready = 0;
  }
  return ready;
}

void ReportCacheFolderChoice() {
  const os::CacheFolderChoice choice = os::ChooseUserCacheFolder();
  // Nothing is posted when the first candidate folder was taken.
  if (!choice.fellBack()) return;
  std::string line = "[Warning]";
  // Every tried base except the last was passed over; the last is the one taken. For example, with
  // two tried, this writes one "not used" sentence and the next step writes one more.
  for (size_t i = 0; i + 1 < choice.tried.size(); ++i) {
    line += StrFormat(" The cache folder %s is not used, since %s.",
                      (choice.tried[i].base / os::kUserFolderName).string().c_str(), choice.tried[i].refusal.c_str());
  }
  const os::CacheBase& taken = choice.tried.back();
  // An empty refusal means the taken base qualified; otherwise it is used despite its refusal.
  if (taken.refusal.empty()) {
    line += StrFormat(" The cache folder %s is used instead.", choice.folder.string().c_str());
  } else {
    line += StrFormat(" The cache folder %s is used all the same, although %s.", choice.folder.string().c_str(),
                      taken.refusal.c_str());
  }
  PostLog(kLogError, kLogSource, line);
}

}  // namespace qmx
