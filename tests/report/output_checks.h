// What the report tests look at the written files with: the independent
// readers run through the shell, the names in a folder, and a small disk of
// the test's own that a report fills.
#pragma once

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/small_disk.h"

namespace qmx::rendaval::test {

// The standard output of a shell command.
inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// A path as one word of a shell command, whatever it holds.
inline std::string Quote(const std::filesystem::path& path) {
  std::string quoted = "'";
  for (const char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::set<std::string> FilesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The small disks of the test's own (tests/support/small_disk.h).
using qmx::test::SmallDisk;
using qmx::test::SmallTmp;

}  // namespace qmx::rendaval::test
