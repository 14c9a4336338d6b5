// What the report tests look at the written files with: the independent
// readers run through the shell, the names in a folder, and a small disk of
// the test's own that a report fills.
#pragma once

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"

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

using qmx::test::FilesIn;

// What an independent reader makes of a report file: the PDF's page count,
// the workbook's sheet count; "" when it cannot read it.
inline std::string ReadBack(const std::filesystem::path& file, bool excel) {
  if (excel)
    return Shell("/usr/bin/python3 -c \"import openpyxl,sys; print(len(openpyxl.load_workbook(sys.argv[1]).sheetnames))\" " +
                 Quote(file) + " 2>/dev/null");
  std::smatch m;
  const std::string info = Shell("pdfinfo " + Quote(file) + " 2>&1");
  return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) && info.find("Error") == std::string::npos
             ? m[1].str()
             : std::string();
}

// The small disks of the test's own (tests/support/small_disk.h).
using qmx::test::SmallDisk;
using qmx::test::SmallTmp;

}  // namespace qmx::rendaval::test
