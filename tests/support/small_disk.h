// Small disks of a test's own: a tmpfs, or an ext2 image (a file system
// that reserves no room: fallocate answers EOPNOTSUPP), mounted in a mount
// namespace of the calling thread's own, which it, the threads it starts
// later and the programs they run see, and the rest of the machine does
// not. For the writers' full-disk tests. Need root; see ok() and why().
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace qmx::test {

// Moves the calling thread into a mount namespace of its own, whose mounts
// reach no other namespace. Empty, or why not.
inline std::string OwnMountNamespace() {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("private mounts: ") + std::strerror(errno);
  return {};
}

// Free bytes of the disk `folder` lies on: a file that is removed but still
// open keeps its own.
inline uint64_t FreeBytes(const std::filesystem::path& folder) {
  struct statvfs s {};
  return ::statvfs(folder.c_str(), &s) == 0 ? uint64_t(s.f_bfree) * s.f_frsize : 0;
}

// A disk of `bytes` (whole pages) on `folder`, mounted in a mount namespace
// of the calling thread's own: it, the threads it starts later and the
// programs they run see the small disk, the rest of the machine does not.
// An ext2 disk is an image beside the folder, with no blocks kept for root.
// Needs root; see ok() and why().
class SmallDisk {
public:
  enum class FileSystem { kTmpfs, kExt2 };
  SmallDisk(const std::filesystem::path& folder, uint64_t bytes, FileSystem kind = FileSystem::kTmpfs)
      : folder_(folder) {
    why_ = OwnMountNamespace();
    if (!why_.empty()) return;
    std::filesystem::create_directories(folder);
    if (kind == FileSystem::kExt2) {
      MountExt2(bytes);
      return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      why_ = std::string("mount tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    std::error_code ec;
    if (!image_.empty()) std::filesystem::remove(image_, ec);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool ok() const { return mounted_; }
  const std::string& why() const { return why_; }
  uint64_t Free() const { return FreeBytes(folder_); }

private:
  // The programs run in this thread's namespace: the mount is its own.
  void MountExt2(uint64_t bytes) {
    image_ = folder_.string() + ".ext2";
    const std::string make = "truncate -s " + std::to_string(bytes) + " '" + image_.string() +
                             "' && mkfs.ext2 -q -F -m 0 '" + image_.string() + "' 2>&1 >/dev/null";
    const std::string mount = "mount -o loop '" + image_.string() + "' '" + folder_.string() + "' 2>&1";
    if (std::system(make.c_str()) != 0) {
      why_ = "mkfs.ext2 failed";
      return;
    }
    if (std::system(mount.c_str()) != 0) {
      why_ = "mount -o loop failed";
      return;
    }
    mounted_ = true;
    ::chmod(folder_.c_str(), 0755);
  }

  std::filesystem::path folder_;
  std::filesystem::path image_;
  std::string why_;
  bool mounted_ = false;
};

// A tmpfs of `bytes` on /tmp, mounted in a mount namespace of the calling
// thread's own as SmallDisk does, with `keep` (a test's folder, which may
// lie in the real /tmp) bound at its own path so that it still shows the
// disk it lies on: everything else written into /tmp from this thread goes
// to the small disk. Needs root; see ok() and why().
class SmallTmp {
public:
  SmallTmp(const std::filesystem::path& keep, uint64_t bytes) : keep_(keep) { Mount(bytes); }
  ~SmallTmp() {
    if (bound_) ::umount2(keep_.c_str(), MNT_DETACH);
    if (mounted_) ::umount2("/tmp", MNT_DETACH);
  }
  SmallTmp(const SmallTmp&) = delete;
  SmallTmp& operator=(const SmallTmp&) = delete;

  bool ok() const { return mounted_ && why_.empty(); }
  const std::string& why() const { return why_; }
  uint64_t Free() const { return FreeBytes("/tmp"); }

private:
  void Mount(uint64_t bytes) {
    why_ = OwnMountNamespace();
    if (!why_.empty()) return;
    // Held open across the mount that hides it (a mount of this namespace
    // now, so that it may be bound again).
    const int folder = ::open(keep_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
      why_ = "open " + keep_.string() + ": " + std::strerror(errno);
      return;
    }
    Cover(folder, bytes);
    ::close(folder);
  }
  void Cover(int folder, uint64_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=1777";
    if (::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      why_ = std::string("mount tmpfs on /tmp: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
    const std::string relative = keep_.lexically_relative("/tmp").string();
    if (relative.empty() || relative.starts_with("..")) return;  // not under /tmp: seen as it is
    std::error_code ec;
    std::filesystem::create_directories(keep_, ec);
    const std::string source = "/proc/self/fd/" + std::to_string(folder);
    if (::mount(source.c_str(), keep_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      why_ = "bind " + keep_.string() + ": " + std::strerror(errno);
      return;
    }
    bound_ = true;
  }

  std::filesystem::path keep_;
  std::string why_;
  bool mounted_ = false;
  bool bound_ = false;
};

}  // namespace qmx::test
