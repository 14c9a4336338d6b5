// Reading back a packed workbook before it may take its target's place.
//
// libxlsxwriter writes each part of a workbook (a sheet, the shared
// strings) to a temporary file without looking at what its writes return,
// and packs whatever the file then holds: a part that a full disk cut short
// is packed as if it were whole, with a CRC of its cut bytes. So the package
// is read back here: each zip entry inflated and held against its CRC and
// size, and each XML part parsed to its end (libxml2's push parser, without
// building a tree), so that a cut part is found however the zip agrees with
// itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qmx::report {

struct PackageCheck {
  bool whole = false;
  // The part that is not whole ("xl/worksheets/sheet1.xml"), empty when the
  // zip's own structure is what is broken.
  std::string part;
  // What is wrong with it, in a few words ("no element found").
  std::string why;
  // The bytes that part inflated to (what its temporary file held).
  std::uint64_t partBytes = 0;
};

// Checks the zip package `zip`: its directory, every entry's data, CRC and
// size, every part named *.xml or *.rels parsed as XML, and `sheets`
// worksheet parts ("xl/worksheets/sheet<n>.xml", n from 1) among them.
PackageCheck CheckPackage(std::string_view zip, int sheets);

// Whether `folder` holds `bytes` more: a nameless file there is written that
// far and dropped. 0, or the errno of the write that failed ("No space left
// on device" where a part was cut for want of room).
int ProbeRoom(const std::filesystem::path& folder, std::uint64_t bytes);

}  // namespace qmx::report
