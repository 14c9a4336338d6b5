// Operating-system services the suite needs, in place of the original
// platform: single-instance lock, program launch, shared-library loading,
// tick count and sleep, the program folder, case-insensitive file look-up and
// the embedded version block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qmx::os {

// ---- single instance ---------------------------------------------------------
// A lock named system-wide (per user) by a text such as "Ferrowyn.exe". The
// lock files live in a folder only the user may create names in, so no
// other user can take or block the lock, and in one folder per user
// whatever the environment says, so that every start of the user's finds
// the others: the user's lock folder (MakeUserLockFolder, user_folders.h:
// below the user's own home folder, made with mode 0700). A start also looks
// at the lock file in the folder's other places, so that a copy that took a
// later place (the first could not be used when it started) is found after
// the first is mended. $QMX_LOCK_DIR names another folder. A lock file is opened without following a symbolic
// link and must be a file of the user's own. The lock is held until the
// object is destroyed or the process ends.
class NamedMutex {
public:
  NamedMutex() = default;
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // 1: created and now held; 0: another process already holds it;
  // negative: -errno when the lock file cannot be made or used (-ELOOP: a
  // symbolic link; -EPERM: another user's file).
  int Create(const std::string& name);
  void Release();
  bool held() const { return fd_ >= 0; }
  // The lock file the last Create made or tried.
  const std::filesystem::path& path() const { return path_; }
  // The first place of the user's lock folder when the last Create passed
  // it over for another, and why; empty when it did not.
  const std::filesystem::path& passedOver() const { return passedOver_; }
  const std::string& passedOverReason() const { return passedOverReason_; }
  // The last Create could take no place of the user's lock folder at all;
  // passedOver() and passedOverReason() then say why the first could not.
  bool noPlace() const { return noPlace_; }
  // The lock file of `name` as Create chooses it, its folder made as
  // Create makes it.
  static std::filesystem::path LockPath(const std::string& name);

private:
  int fd_ = -1;
  std::filesystem::path path_;
  std::filesystem::path passedOver_;
  std::string passedOverReason_;
  bool noPlace_ = false;
};

// ---- clock ---------------------------------------------------------------------
// Milliseconds of a monotonic clock, wrapping like a 32-bit tick counter.
uint32_t GetTickCount();
void SleepMs(unsigned milliseconds);

// ---- program folder and files ----------------------------------------------------
// The full path of the running executable and its folder.
std::filesystem::path ExecutablePath();
std::filesystem::path ProgramFolder();
// Makes ProgramFolder answer another folder (tests run the program's code from
// a copy of the staged folder); an empty path restores the real one.
void OverrideProgramFolder(const std::filesystem::path& folder);
// `folder/name` when it exists; else the first entry of the folder whose name
// equals `name` ignoring case; else nullopt.
std::optional<std::filesystem::path> FindFileNoCase(const std::filesystem::path& folder, const std::string& name);
// Resolves every component of a relative path case-insensitively below a folder.
std::optional<std::filesystem::path> ResolvePathNoCase(const std::filesystem::path& folder,
                                                       const std::filesystem::path& relative);

// ---- program launch ------------------------------------------------------------------
// Windows program names that the suite's texts use map to their counterparts:
// "X.exe" -> "X" in the program folder (or its Tools sub-folder as named),
// "notepad.exe" -> the desktop's text viewer.
struct LaunchRequest {
  std::string file;                 // program or document, as the caller names it
  std::vector<std::string> args;    // arguments, passed without a shell
  std::string workingDirectory;     // empty: inherit
  // Told the started program's exit code when it ends (128 + the signal's
  // number when a signal ended it), once, on the thread that waits for it;
  // never told when the program could not be started. Empty: nobody waits
  // to hear.
  std::function<void(int exitCode)> exited = {};
};

// Maps a program text to the program actually started (argv[0] and the
// arguments that go before the caller's).
std::vector<std::string> MapProgram(const std::string& file);

// The file name of a program named by its Windows name ("X.exe" -> "X").
std::string MapProgramFileName(const std::string& name);

// The file name of the program that LaunchProgram starts for `file`
// ("notepad.exe" -> "xdg-open" or the text viewer found), for messages that
// say which program could not be run.
std::string LaunchedProgramName(const std::string& file);

// Starts the program without waiting. 1 on success, -errno on failure.
int LaunchProgram(const LaunchRequest& request);

// Tests replace the launcher to see what would be started; returns the previous one.
using Launcher = std::function<int(const LaunchRequest&)>;
Launcher SetLauncher(Launcher launcher);

// ---- shared libraries -----------------------------------------------------------------
// Why the library file at `path` must not be handed to dlopen: its ELF
// header, program header table, a segment of it or its section header table
// ends beyond the end of the file (a copy cut short), or it is no regular
// file. Empty when it may, also for what dlopen refuses by itself (no file,
// no ELF file of this machine).
std::string LibraryFileRefusal(const std::filesystem::path& path);

// A library named "X.dll" (any case of the extension) is loaded as "X.so".
class Module {
public:
  Module() = default;
  ~Module();
  Module(Module&& other) noexcept;
  Module& operator=(Module&& other) noexcept;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Loads the library; false with LastError() set when it cannot. A file
  // whose ELF tables do not fit inside it (cut short) is refused before it is
  // mapped, as Damaged(), with LastError() saying where it ends.
  bool Load(const std::filesystem::path& path);
  // The last Load refused the file itself as damaged.
  bool Damaged() const { return damaged_; }
  void* GetProc(const char* name) const;
  void Free();
  bool loaded() const { return handle_ != nullptr; }
  const std::string& LastError() const { return error_; }
  // The file the last successful Load opened (empty while nothing is loaded).
  const std::filesystem::path& LoadedPath() const { return path_; }
  static std::filesystem::path MapLibraryName(const std::filesystem::path& path);
  // The file Load opens for `path`: the mapped name, or the entry of its
  // folder that matches it without regard to case when the name itself is
  // missing.
  static std::filesystem::path ResolvePath(const std::filesystem::path& path);

private:
  void* handle_ = nullptr;
  bool damaged_ = false;
  std::string error_;
  std::filesystem::path path_;
};

// ---- version block ----------------------------------------------------------------------
// The version block the build embeds into every program and library.
struct VersionBlock {
  uint32_t fixed[13] = {};                       // the 52-byte fixed record
  std::vector<uint32_t> translations;            // language (low word), code page (high word)
  std::map<std::string, std::string> strings;    // "\StringFileInfo\040904B0\Key" -> value
};
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BDu;

// Reads the block from the file at `path`; nullopt when the file cannot be
// read or holds no valid block.
std::optional<VersionBlock> ReadVersionBlock(const std::filesystem::path& path);

}  // namespace qmx::os
