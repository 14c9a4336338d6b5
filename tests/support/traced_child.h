// A child process that a test kills at one of its system calls, each round
// at the next, so that every step of what the child does (the cut of a
// file, a write, a sync, a rename) is hit once: the tests of saves that must
// leave a readable file wherever they are cut off.
#pragma once

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qmx::test {

// The exit status of a child that cannot be traced here.
inline constexpr int kUntraceable = 126;

// Forks a child that drops to `asUser` (its group too) when given, stops
// itself under the tracer and, once let go, exits with what `body` answers.
inline pid_t StartTracedChild(std::optional<uid_t> asUser, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (asUser && (::setgid(*asUser) != 0 || ::setuid(*asUser) != 0)) ::_exit(127);
  if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kUntraceable);
  ::raise(SIGSTOP);
  ::_exit(body());
}

// What a tracer does with a system call its child is about to make.
enum class SyscallAction {
  kGoOn,
  kKill,  // the child is killed before the call is made
  kFail,  // the call is not made and answers the given errno
};

// One system call the child is about to make: its number and arguments.
struct SyscallEntry {
  pid_t pid = 0;
  long number = -1;
  unsigned long long args[6] = {};
};

// Whether system calls can be stopped, looked at and failed here.
inline constexpr bool kSyscallsCanBeInjected =
#if defined(__x86_64__)
    true;
#else
    false;
#endif

// The path that descriptor `fd` of process `pid` names, or empty.
inline std::string PathOfDescriptor(pid_t pid, unsigned long long fd) {
  char link[PATH_MAX] = {};
  const std::string proc = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
  return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

// Whether the call writes into the file `path` (write, pwrite64, writev,
// pwritev), through any descriptor of it.
inline bool WritesInto(const SyscallEntry& call, const std::string& path) {
#if defined(__x86_64__)
  const bool write = call.number == SYS_write || call.number == SYS_pwrite64 || call.number == SYS_writev ||
                     call.number == SYS_pwritev;
  return write && PathOfDescriptor(call.pid, call.args[0]) == path;
#else
  (void)call;
  (void)path;
  return false;
#endif
}

// Whether the call removes the file `path` (unlink, unlinkat), as given.
inline bool Unlinks(const SyscallEntry& call, const std::string& path) {
#if defined(__x86_64__)
  // The tracer may read its stopped child's memory.
  auto text = [&call](unsigned long long address) {
    std::ifstream memory("/proc/" + std::to_string(call.pid) + "/mem", std::ios::binary);
    std::string out;
    if (memory.seekg(static_cast<std::streamoff>(address))) std::getline(memory, out, '\0');
    return out;
  };
  if (call.number == SYS_unlink) return text(call.args[0]) == path;
  if (call.number == SYS_unlinkat) return text(call.args[1]) == path;
#else
  (void)call;
  (void)path;
#endif
  return false;
}

// In a child stopped at a system call: at its entry, the call skipped (an
// invalid number); at its exit, its answer set to -error.
inline bool SetSyscallRegister(pid_t pid, bool entry, int error) {
#if defined(__x86_64__)
  user_regs_struct regs {};
  if (::ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) return false;
  (entry ? regs.orig_rax : regs.rax) = static_cast<unsigned long long>(entry ? -1 : -error);
  return ::ptrace(PTRACE_SETREGS, pid, nullptr, &regs) == 0;
#else
  (void)pid, (void)entry, (void)error;
  return false;
#endif
}

// Runs a child that StartTracedChild started (it may go on into another
// program, setpriv and what it runs) to its end, asking `decide` at the
// entry of each system call: go on, kill the child there, or fail the call
// with `failError` (where kSyscallsCanBeInjected). Its exit status (-1 when
// it ended otherwise, the kill included; -2 when it cannot be traced);
// `acted` tells whether `decide` ever answered other than kGoOn.
inline int RunTracedChildDeciding(pid_t pid, const std::function<SyscallAction(const SyscallEntry&)>& decide,
                                  int failError, bool* acted) {
  if (acted) *acted = false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kUntraceable) return -2;
  if (!WIFSTOPPED(status)) return -1;
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC);
  bool failing = false;  // the call of the last entry is being failed
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr) != 0) return -1;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -1;
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
    __ptrace_syscall_info info {};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) return -1;
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) {
      if (failing && !SetSyscallRegister(pid, false, failError)) return -1;
      failing = false;
      continue;
    }
    SyscallEntry call{pid, static_cast<long>(info.entry.nr), {}};
    for (int i = 0; i < 6; ++i) call.args[i] = info.entry.args[i];
    const SyscallAction action = decide(call);
    if (action != SyscallAction::kGoOn && acted) *acted = true;
    if (action == SyscallAction::kKill) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    if (action == SyscallAction::kFail) {
      // No call: an invalid number is skipped, and its answer set at the exit.
      if (!SetSyscallRegister(pid, true, failError)) return -1;
      failing = true;
    }
  }
}

// Runs the child to its end, or kills it before its killAt-th system call
// (0: none). The calls counted; -1 when the child failed (it ended with
// another status than 0), -2 when it cannot be traced.
inline int RunTracedChild(pid_t pid, int killAt) {
  int calls = 0;
  bool killed = false;
  const int status = RunTracedChildDeciding(
      pid, [&](const SyscallEntry&) { return ++calls == killAt ? SyscallAction::kKill : SyscallAction::kGoOn; }, 0,
      &killed);
  if (status == -2) return -2;
  return killed || status == 0 ? calls : -1;
}

// Forks a child that is traced from its start and then runs the program
// `argv` (a full path first), with `env` added to its environment and its
// standard output into the file `output` when given.
inline pid_t StartTracedProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                                const std::string& output = {}) {
  return StartTracedChild(std::nullopt, [&] {
    const int fd = output.empty() ? 1 : ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 1) < 0) return 127;
    for (const std::string& variable : env) ::putenv(const_cast<char*>(variable.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    return 127;
  });
}

}  // namespace qmx::test
