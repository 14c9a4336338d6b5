#include "platform/files/safe_save.h"

#include "common/Utility.h"
#include "common/WholeFile.h"
#include "platform/files/backup_record.h"
#include "platform/files/in_place.h"
#include "platform/files/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace qmx::os {
namespace fs = std::filesystem;

namespace {

using Failure = SaveOutcome::Failure;

SaveOutcome Failed(Failure failure, std::string path, int error, std::string cause = {}) {
  SaveOutcome outcome;
  outcome.failure = failure;
  outcome.path = std::move(path);
  outcome.error = error;
  outcome.cause = std::move(cause);
  return outcome;
}

// Closes a descriptor when it goes.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

std::string PathDigest(const std::string& path) {
  return StrFormat("%016llx", static_cast<unsigned long long>(Fnv1a64(path)));
}

// The file's name cut to at most `limit` bytes, never inside a character.
std::string ShortName(const std::string& name, size_t limit) {
  if (name.size() <= limit) return name;
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

// A place in the policy's private folder is made the user's alone first: 0,
// or the errno.
int PreparePlace(const fs::path& place, const SavePolicy& policy) {
  if (policy.privateFolder.empty() || FolderOf(place) != policy.privateFolder || !policy.makePrivate) return 0;
  return -policy.makePrivate(policy.privateFolder);
}

// Once a save holds the file, no backup may stand for an older one. One
// that cannot be removed still does not stand in: the file is no cut of
// its save any more. A backup of another user's (in a place beside a
// shared file) is theirs.
void RemoveBackups(const std::vector<std::string>& backups) {
  for (const std::string& backup : backups) {
    struct stat st {};
    if (::lstat(backup.c_str(), &st) == 0 && st.st_uid == ::geteuid()) ::unlink(backup.c_str());
  }
}

// Appends what `fd` holds, from its start, to the staged file: 0, or the
// errno.
int CopyFrom(int fd, StagedFile& staged) {
  char buffer[64 * 1024];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : 0;
    if (const int error = staged.Write(std::string_view(buffer, static_cast<size_t>(n)))) return error;
    at += n;
  }
}

// A copy of `fd` staged as `first` in its folder, linked under the first
// free of its names: the path, or empty with the errno (EEXIST: every name
// taken).
std::string StageCopy(int fd, const fs::path& first, mode_t mode, int* error) {
  StagedFile staged(first, StagedFile::Purpose::kNewName);
  if (!staged.ok()) {
    *error = staged.error();
    return {};
  }
  if (::fchmod(staged.fd(), mode) != 0 || (*error = CopyFrom(fd, staged)) != 0) {
    if (*error == 0) *error = errno;
    return {};
  }
  constexpr int kNames = 100;
  for (int n = 1; n <= kNames; ++n) {
    const std::string name = n == 1 ? first.filename().string() : first.filename().string() + "." + std::to_string(n);
    const ReplaceResult linked = staged.CommitNew(name);
    if (linked.replaced()) return (FolderOf(first) / name).string();
    *error = linked.error;
    if (linked.error != EEXIST) break;
  }
  return {};
}

// The file in the save's way, read once.
struct Found {
  bool exists = false;
  struct stat st {};
  bool read = false;  // `bytes` holds it whole
  std::string bytes;
  FileState state;
};

Found Look(const fs::path& target, const FileLock* lock, std::uint64_t limit) {
  Found found;
  found.exists = ::stat(target.c_str(), &found.st) == 0;
  if (!found.exists || !lock || !lock->ok()) return found;
  ::fstat(lock->fd(), &found.st);
  if (!lock->readable() || static_cast<std::uint64_t>(found.st.st_size) > limit) return found;
  found.read = ReadWholeDescriptor(lock->fd(), target.string(), limit, found.bytes) == 1;
  if (found.read) found.state = FileState::Of(found.st, found.bytes);
  return found;
}

// What the file in the way is, against the file as the program last read
// or wrote it; and the backup of the program's own cut save it is, if so.
struct Judgement {
  SaveOutcome::Kept keep = SaveOutcome::Kept::kNone;
  std::string cause;
  std::optional<StandIn> ownCut;
};

Judgement Judge(const fs::path& target, const Found& found, const FileState& asRead, const SavePolicy& policy) {
  Judgement judged;
  if (!found.read) return judged;
  const bool asKnown = asRead.known && found.state.SameBytes(asRead);
  // As the program last read or wrote it, and whole then: nothing to parse.
  if (asKnown && asRead.whole) return judged;
  const bool changed = asRead.known && !asKnown;
  if (!changed && policy.loads && policy.loads(found.bytes, &judged.cause)) return judged;
  judged.ownCut = CutOfOwnSave(RealPath(target.string()), found.st, found.bytes, policy);
  if (judged.ownCut) return judged;
  judged.keep = changed ? SaveOutcome::Kept::kChanged : SaveOutcome::Kept::kBroken;
  return judged;
}

// The backup's bytes staged in the first place that takes them: the place,
// or the failure (the first place's, when none took them).
SaveOutcome WriteBackup(std::string_view bytes, const SavePolicy& policy, std::string* place) {
  SaveOutcome first = Failed(Failure::kOpen, policy.backups.empty() ? std::string() : policy.backups.front(), ENOENT);
  bool failed = false;
  for (const std::string& candidate : policy.backups) {
    int error = PreparePlace(candidate, policy);
    std::optional<StagedFile> staged;
    if (error == 0) {
      staged.emplace(candidate);
      error = staged->ok() ? 0 : staged->error();
    }
    if (error != 0) {
      if (!failed) first = Failed(Failure::kOpen, candidate, error);
      failed = true;
      continue;
    }
    if (::fchmod(staged->fd(), 0600) != 0) error = errno;
    if (error == 0) error = staged->Write(bytes);
    const ReplaceResult result = error == 0 ? staged->Commit() : ReplaceResult{ReplaceStep::kWrite, error, {}, {}};
    // A backup made now must be found after a power failure too.
    if (!result.ok()) {
      if (result.replaced()) ::unlink(candidate.c_str());
      return Failed(Failure::kWrite, candidate, result.error);
    }
    *place = candidate;
    return {};
  }
  return first;
}

// The road in place: the backup whole first, then the file without being
// cut first. A cut of the program's own earlier save in place gets that
// save completed first, under its own backup, which stands in for the file
// at every moment of it.
SaveOutcome RewriteInPlaceWithBackup(const std::string& path, const fs::path& target, const FileLock* lock,
                                     Found found, const std::optional<StandIn>& ownCut, std::string_view bytes,
                                     const SavePolicy& policy) {
  int fd = lock && lock->ok() ? lock->fd() : -1;
  int opened = -1;
  if (fd < 0) {
    opened = ::open(target.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (opened < 0 && errno == EACCES) opened = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (opened < 0) return Failed(Failure::kOpen, path, errno);
    fd = opened;
  }
  const FdCloser close{opened};
  OldFile old{static_cast<std::uint64_t>(found.st.st_size), found.read, std::move(found.bytes)};
  if (ownCut) {
    bool touched = false;
    if (const int error = RewriteInPlace(fd, ownCut->text, &touched); error != 0) {
      SaveOutcome failed = Failed(Failure::kWrite, path, error);
      if (touched) failed.wholeCopy = ownCut->backup;
      return failed;
    }
    old = OldFile{ownCut->text.size(), true, ownCut->text};
  }
  struct stat st {};
  ::fstat(fd, &st);
  if (!found.exists) old.size = static_cast<std::uint64_t>(st.st_size);
  std::string backup;
  if (SaveOutcome failed = WriteBackup(BackupBytes(st, RealPath(target.string()), bytes, old), policy, &backup);
      !failed.ok()) {
    return failed;
  }
  bool touched = false;
  if (const int error = RewriteInPlace(fd, bytes, &touched); error != 0) {
    SaveOutcome failed = Failed(Failure::kWrite, path, error);
    // Cut part-way, the file is a cut of this save, and the backup holds
    // it whole; refused before any byte changed (a disk without room), the
    // file is as it was and needs no backup.
    if (touched) failed.wholeCopy = backup;
    else ::unlink(backup.c_str());
    return failed;
  }
  RemoveBackups(policy.backups);
  SaveOutcome saved;
  if (::fstat(fd, &st) == 0) saved.written = FileState::Of(st, bytes);
  return saved;
}

// The usual road: a new file takes the old one's place.
SaveOutcome Replace(const fs::path& target, std::string_view bytes, ReplaceResult* result) {
  StagedFile staged(target);
  if (!staged.ok()) {
    *result = staged.Commit();
    return {};
  }
  SaveOutcome saved;
  if (const int error = staged.Write(bytes)) {
    *result = {ReplaceStep::kWrite, error, staged.target(), {}};
    return saved;
  }
  struct stat st {};
  if (::fstat(staged.fd(), &st) == 0) saved.written = FileState::Of(st, bytes);
  *result = staged.Commit();
  return saved;
}

}  // namespace

std::string SaveOutcome::Cause() const {
  if (!cause.empty()) return cause;
  return error != 0 ? std::strerror(error) : std::string();
}

SaveOutcome WriteSafely(const std::string& path, std::string_view bytes, const SavePolicy& policy,
                        const FileState& asRead) {
  const fs::path target = FollowLinks(path);
  if (const int refused = WriteRefusal(target); refused != 0) return Failed(Failure::kOpen, path, refused);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  // A device or a pipe is written into: nothing to lock, look at or fall
  // back on.
  const bool special = exists && !S_ISREG(old.st_mode);
  const bool looked = policy.loadLimit > 0 && !special;

  // One save at a time; a reader waits for it.
  std::optional<FileLock> lock;
  if (looked && exists) {
    lock.emplace(target, FileLock::Kind::kExclusive, policy.wait);
    if (lock->busy()) return Failed(Failure::kOpen, path, EBUSY, kBeingSaved);
    if (!lock->ok() && lock->error() != ENOENT) return Failed(Failure::kOpen, path, lock->error());
  }
  const Found found = looked ? Look(target, lock ? &*lock : nullptr, policy.loadLimit) : Found{};
  const Judgement judged = looked ? Judge(target, found, asRead, policy) : Judgement{};

  // What is no save of the program's own as it knows it (someone else's
  // save since, a hand edit, another program's cut write) is kept before
  // anything writes over it or takes its place.
  SaveOutcome kept;
  if (judged.keep != SaveOutcome::Kept::kNone) {
    int error = 0;
    const char* suffix = judged.keep == SaveOutcome::Kept::kChanged ? kChangedSuffix : kBrokenSuffix;
    kept.keptAside = KeepAside(target.string(), suffix, policy, &error);
    if (kept.keptAside.empty()) {
      return Failed(Failure::kWrite, path, error,
                    StrFormat("The file in its place %s and cannot be kept aside: %s",
                              judged.keep == SaveOutcome::Kept::kChanged ? "was written by someone else since"
                                                                         : "does not load",
                              std::strerror(error)));
    }
    kept.kept = judged.keep;
    kept.keptCause = judged.cause;
  }
  auto with = [&kept](SaveOutcome outcome) {
    outcome.kept = kept.kept;
    outcome.keptAside = kept.keptAside;
    outcome.keptCause = kept.keptCause;
    return outcome;
  };
  // A link whose folder is not there names where it leads.
  auto notThere = [&](int error, std::string cause) {
    SaveOutcome outcome = Failed(Failure::kOpen, path, error, std::move(cause));
    if (error == ENOENT && target != fs::path(path)) {
      outcome.cause = StrFormat("%s: the link leads to %s", std::strerror(error), target.c_str());
    }
    return with(outcome);
  };
  auto inPlace = [&] {
    SaveOutcome outcome =
        RewriteInPlaceWithBackup(path, target, lock ? &*lock : nullptr, found, judged.ownCut, bytes, policy);
    if (outcome.failure == Failure::kOpen && outcome.path == path) return notThere(outcome.error, {});
    return with(outcome);
  };

  const bool never = special || policy.inPlace == SavePolicy::InPlace::kNever;
  ReplaceResult result;
  SaveOutcome saved = Replace(target, bytes, &result);
  if (result.replaced()) RemoveBackups(policy.backups);
  const bool anyRefusal = !never && policy.inPlace == SavePolicy::InPlace::kWhenNotReplaceable;
  switch (result.failed) {
    case ReplaceStep::kNone:
      return with(saved);
    case ReplaceStep::kCreate:
      if (!never && (anyRefusal || (exists && (result.error == EACCES || result.error == EPERM)))) return inPlace();
      return notThere(result.error, result.cause);
    case ReplaceStep::kRename:
      if (anyRefusal) return inPlace();
      return with(Failed(Failure::kWrite, path, result.error));
    case ReplaceStep::kWrite:
      return with(Failed(Failure::kWrite, path, result.error));
    case ReplaceStep::kSyncFolder:
      if (policy.folderSync == SavePolicy::FolderSync::kIsNoFailure) return with(saved);
      return with(Failed(Failure::kWrite, FolderOf(result.target).string(), result.error));
  }
  return with(Failed(Failure::kWrite, path, EIO));
}

std::string KeepAside(const std::string& file, const char* suffix, const SavePolicy& policy, int* error) {
  const fs::path source = FollowLinks(file);
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    *error = errno;
    if (fd >= 0) ::close(fd);
    return {};
  }
  const FdCloser close{fd};
  // Beside the file, under its own name.
  std::string kept = StageCopy(fd, source.string() + suffix, st.st_mode & 0666, error);
  if (!kept.empty()) return kept;
  // In the user's private folder, under a short name of its own.
  const int failed = *error;
  if (policy.privateFolder.empty()) return {};
  if (const int made = policy.makePrivate ? policy.makePrivate(policy.privateFolder) : 0; made != 0) {
    *error = failed != 0 && failed != EEXIST ? failed : -made;
    return {};
  }
  const std::string real = RealPath(source.string());
  const fs::path stem = policy.privateFolder / (ShortName(fs::path(real).filename().string(), 100) + "." +
                                                PathDigest(real) + suffix);
  return StageCopy(fd, stem, 0600, error);
}

std::string BackupPathIn(const fs::path& folder, const std::string& file) {
  const fs::path real = RealPath(file);
  return (folder / (ShortName(real.filename().string(), 100) + "." + PathDigest(real.string()) + ".bak")).string();
}

std::string RealPath(const std::string& file) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(FollowLinks(file), ec);
  const fs::path real = fs::weakly_canonical(absolute, ec);
  return (ec ? absolute.lexically_normal() : real).string();
}

int ReadRefusal(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

}  // namespace qmx::os
