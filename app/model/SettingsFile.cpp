// Saving the settings file so that a readable copy of it exists at every
// moment, and reading it with the copies that stand in for a broken one.
#include "app/model/AppOptions.h"

#include "app/model/Logging.h"
#include "app/model/ReaderConventions.h"
#include "app/model/ProgramPaths.h"
#include "app/model/SaveFile.h"
#include "common/Utility.h"
#include "common/WholeFile.h"
#include "platform/files/replace_file.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

using qmx::os::FileState;

void ReportSaved(const std::string& path) {
  PostLog(qmx::kLogGeneral, qmx::kLogSource, StrFormat("Save configuration is completed. Path: %s", path.c_str()));
}

// How the settings file is saved: the new text goes to a staged file of the
// program's own name beside the file (what interrupted saves of processes
// that are gone left goes first), and only a complete, flushed file
// replaces it. An installed program's folder may refuse new files while the
// settings file itself stays writable, a settings file mounted on its own
// cannot be replaced, and a new file may not keep who may write a shared
// one: then the file is rewritten where it is, beside its backup. The
// rename is durable only once the folder is, so a folder that cannot be
// flushed fails the save.
qmx::os::SavePolicy SettingsSavePolicy(const std::string& path) {
  return qmx::ReadBackPolicy(path, qmx::os::SavePolicy::InPlace::kWhenNotReplaceable, SettingsBackupPaths(path),
                             qmx::reader::kDefinitionFileLimit, qmx::os::SavePolicy::FolderSync::kFailsTheSave);
}

void PostRecovery(const std::string& text) { PostLog(qmx::kLogError, qmx::kLogSource, text); }

// The backup's text written back over the broken settings file (`broken`
// as it was read), as a save writes it, so that the settings do not rest on
// the backup alone (which may lie in the cache folder, a folder users and
// cleaners empty). A file that is no cut of the backup's save is kept aside
// first.
qmx::os::SaveOutcome WriteBackBackup(const std::string& path, const std::string& text, const FileState& broken) {
  return qmx::os::WriteSafely(path, text, SettingsSavePolicy(path), broken);
}

// The settings read from the backup's text: through the file it was written
// back to, else from the backup, the file remembered broken as it was read.
int ReadWrittenBack(const std::string& path, const qmx::os::SaveOutcome& written, const std::string& backup,
                    const FileState& broken, AppOptions& options, ConfigExtras& extras) {
  const int read = ParseConfigFile(written.ok() ? path : backup, options, extras);
  if (!written.ok()) extras.file = broken;
  return read;
}

// A broken settings file read from the backup of the save it is a cut of,
// written back where it can be; one line and one box say so and which save
// it was. What ParseConfigFile answers, or -1 when no backup stands in.
int ReadFromBackup(const std::string& path, const std::string& cause, const FileState& broken, AppOptions& options,
                   ConfigExtras& extras) {
  const std::optional<qmx::os::StandIn> standIn = qmx::os::FindStandIn(path, SettingsSavePolicy(path));
  if (!standIn) return -1;
  std::string line = StrFormat("[Warning] The settings file %s cannot be read (%s). Its backup %s is read instead",
                               path.c_str(), cause.c_str(), standIn->backup.c_str());
  std::string box = StrFormat("The settings file %s cannot be read (%s).\nThe settings of its last save, on %s, are "
                              "read from its backup %s",
                              path.c_str(), cause.c_str(), qmx::SaveTimeText(standIn->saved).c_str(),
                              standIn->backup.c_str());
  const qmx::os::SaveOutcome written = WriteBackBackup(path, standIn->text, broken);
  if (written.ok()) {
    line += " and written back to the settings file.";
    box += " and written back to the settings file.";
  } else {
    line += StrFormat("; it cannot be written back to the settings file (%s).", written.Cause().c_str());
    box += StrFormat(";\nthey cannot be written back to the settings file (%s).", written.Cause().c_str());
  }
  PostRecovery(line);
  qmx::ShowBox(box, qmx::kBoxIconWarning);
  // The backup is gone once the file was replaced by its text.
  return ReadWrittenBack(path, written, standIn->backup, broken, options, extras);
}

// A broken settings file that no backup is shown to stand in for (a hand
// edit, another program's or user's cut write), with a backup that reads:
// the box offers the settings of that backup's save, with its date. Taken,
// they are written back once the broken file was kept aside; one line says
// where. What ParseConfigFile answers, or -1 when nothing is offered or the
// user declines.
int OfferBackup(const std::string& path, const std::string& cause, const FileState& broken, AppOptions& options,
                ConfigExtras& extras) {
  const std::optional<qmx::os::StandIn> offer = qmx::os::FindBackupToOffer(path, SettingsSavePolicy(path));
  if (!offer) return -1;
  const std::string when = qmx::SaveTimeText(offer->saved);
  const int answer = qmx::ShowBox(
      StrFormat("The settings file %s cannot be read (%s).\nIts backup %s holds the settings saved on %s, but the "
                "file has been written since that save, so they may be older than its last settings.\nRead the "
                "settings of %s? The file is kept aside first.",
                path.c_str(), cause.c_str(), offer->backup.c_str(), when.c_str(), when.c_str()),
      qmx::kBoxYesNo | qmx::kBoxIconWarning);
  if (answer != qmx::kBoxIdYes) return -1;
  const qmx::os::SaveOutcome written = WriteBackBackup(path, offer->text, broken);
  std::string line = StrFormat("[Warning] The settings file %s cannot be read (%s).", path.c_str(), cause.c_str());
  if (!written.keptAside.empty()) line += StrFormat(" It is kept as %s.", written.keptAside.c_str());
  line += StrFormat(" The settings of its backup %s, saved on %s, are read instead", offer->backup.c_str(),
                    when.c_str());
  line += written.ok() ? std::string(" and written back to the settings file.")
                       : StrFormat("; they cannot be written back to the settings file (%s).",
                                   written.Cause().c_str());
  PostRecovery(line);
  return ReadWrittenBack(path, written, offer->backup, broken, options, extras);
}

// The broken per-user file kept aside (never over a file of the kept name)
// and the shipped one copied in its place; false (nothing changed) when
// that cannot be done.
bool ReplaceByShipped(const qmx::ProgramPaths& paths, const std::string& cause) {
  const std::string path = paths.SettingsFile();
  int error = 0;
  const std::string kept = qmx::os::KeepAside(path, qmx::os::kBrokenSuffix, SettingsSavePolicy(path), &error);
  if (kept.empty()) return false;
  std::string shipped;
  if (ReadWholeFile(paths.ShippedSettingsFile(), qmx::reader::kDefinitionFileLimit, shipped) != 1 ||
      !qmx::os::ReplaceFile(path, shipped).replaced()) {
    ::unlink(kept.c_str());
    return false;
  }
  PostRecovery(StrFormat("[Warning] The settings file %s cannot be read (%s). It is kept as %s, and the shipped "
                         "settings file %s takes its place.",
                         path.c_str(), cause.c_str(), kept.c_str(), paths.ShippedSettingsFile().c_str()));
  return true;
}

}  // namespace

std::vector<std::string> SettingsBackupPaths(const std::string& settingsPath) {
  const fs::path path(settingsPath);
  // Hidden, and a name of the program's own.
  std::string name(1, '.');
  name += path.filename().string();
  name += ".qmx-backup";
  return {(qmx::os::FolderOf(path) / name).string(), qmx::CacheBackupPath(settingsPath)};
}

int SaveConfigFile(const std::string& programFolder, const AppOptions& options, const ConfigExtras& extras,
                   qmx::os::FileState* file) {
  const std::string path = (fs::path(programFolder) / qmx::kConfigFileName).string();
  const std::string bytes = FormatConfigFile(options, extras);
  if (qmx::SaveFile(path, bytes, SettingsSavePolicy(path), file) != 1) return 0;
  ReportSaved(path);
  return 1;
}

int ReadSettingsFile(const qmx::ProgramPaths& paths, AppOptions& options, ConfigExtras& extras) {
  const std::string path = paths.SettingsFile();
  std::error_code ec;
  // A missing file is no broken one, nor is one that may not be read: each
  // is reported as it always was, with the system's reason.
  if (fs::exists(path, ec) && qmx::os::ReadRefusal(path) == 0) {
    const qmx::os::LockedRead read = qmx::ReadUserFile(path, qmx::reader::kDefinitionFileLimit);
    // A file under another's save is never broken: it is being saved.
    if (read.busy) {
      qmx::reader::LogStartParsing(path);
      qmx::reader::ReportLoadFailure(path, read.reason);
      return 0;
    }
    std::string cause = read.reason;
    if (read.result != 1 || !qmx::TextLoadsAsXml(read.bytes, path, &cause)) {
      FileState broken = read.state;
      broken.whole = false;
      if (const int got = ReadFromBackup(path, cause, broken, options, extras); got >= 0) return got;
      if (const int got = OfferBackup(path, cause, broken, options, extras); got >= 0) return got;
      if (paths.perUser) ReplaceByShipped(paths, cause);
    }
  }
  return ParseConfigFile(path, options, extras);
}
