// A packed workbook read back before it is committed: packages made here
// part by part (a part cut short with the CRC of its cut bytes, as
// libxlsxwriter packs a temporary file that a full disk cut, a wrong CRC,
// cut compressed data, a missing sheet), one that libxlsxwriter packed, and
// a workbook whose temporary files do not fit on the target's disk while
// its package would.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/report/report_render.h"
#include "platform/report/xlsx_package.h"
#include "tests/report/output_checks.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using qmx::report::CheckPackage;
using qmx::report::PackageCheck;
using qmx::rendaval::test::FilesIn;
using qmx::rendaval::test::Quote;
using qmx::rendaval::test::Shell;

namespace {

// One member of a package that Zip builds: bytes holds the unpacked contents, and the CRC is
// always taken over these bytes, so a case that shortens them gets a CRC that matches the
// shortened bytes; deflate false stores them as they are.
struct Part {
  std::string name;
  std::string bytes;
  bool deflate = true;
  int crcDelta = 0;          // added to the CRC written for it
  size_t packedCut = 0;      // compressed bytes dropped from its end
};

// Zip fields are little-endian: the low byte goes first, so 0x0201 becomes the bytes 01 02.
void Put16(std::string& out, unsigned v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Raw deflate with negative window bits and no zlib header or trailer, as zip method 8 holds it;
// the buffer is sized by deflateBound so that one Z_FINISH call can finish, and total_out trims it
// to what was written.
std::string Deflate(const std::string& bytes) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A zip package as a packer writes one: local headers with the data, then
// the directory and its end record.
std::string Zip(const std::vector<Part>& parts) {
  std::string out, directory;
  for (const Part& p : parts) {
    std::string data = p.deflate ? Deflate(p.bytes) : p.bytes;
    // The cut comes after compression, and both headers give the size of the cut data, so the
    // entry is consistent but its deflate stream stops early.
    data.resize(data.size() - p.packedCut);
    // The sum is taken before the cast, so a crcDelta past the top wraps within 32 bits.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(p.bytes.data()),
                                                     static_cast<uInt>(p.bytes.size())) +
                                               p.crcDelta);
    // Where this local header starts; the directory entry points back to it.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const unsigned method = p.deflate ? 8 : 0;
    Put32(out, 0x04034b50);
    // Version needed 20, flags 0, the method (8 deflate, 0 stored), then a zero time and date.
    for (unsigned v : {20u, 0u, method, 0u, 0u}) Put16(out, v);
    Put32(out, crc);
    // Compressed size first, then unpacked size, in both the local header and the directory entry.
    Put32(out, static_cast<uint32_t>(data.size()));
    Put32(out, static_cast<uint32_t>(p.bytes.size()));
    Put16(out, static_cast<unsigned>(p.name.size()));
    Put16(out, 0);
    out += p.name + data;
    Put32(directory, 0x02014b50);
    // Version made by and version needed, then flags, method, time and date as in the local
    // header.
    for (unsigned v : {20u, 20u, 0u, method, 0u, 0u}) Put16(directory, v);
    Put32(directory, crc);
    Put32(directory, static_cast<uint32_t>(data.size()));
    Put32(directory, static_cast<uint32_t>(p.bytes.size()));
    // Name length, then zero extra-field length, comment length, disk number and internal
    // attributes; zero external attributes follow.
    for (unsigned v : {static_cast<unsigned>(p.name.size()), 0u, 0u, 0u, 0u}) Put16(directory, v);
    Put32(directory, 0);
    Put32(directory, offset);
    directory += p.name;
  }
  const uint32_t directoryAt = static_cast<uint32_t>(out.size());
  out += directory;
  // The end record gives the entry count twice (this disk and in all), the directory's size and
  // offset, and a zero comment length; it takes the last 22 bytes, so the "package cut" case,
  // which drops 10, leaves it incomplete.
  Put32(out, 0x06054b50);
  for (unsigned v : {0u, 0u, static_cast<unsigned>(parts.size()), static_cast<unsigned>(parts.size())})
    Put16(out, v);
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, directoryAt);
  Put16(out, 0);
  return out;
}

// One cell per row, rows 1 to `rows`, so 2000 rows come to tens of kilobytes and the 20000-byte
// cut below falls inside the rows.
std::string SheetXml(int rows) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet><sheetData>";
  for (int r = 1; r <= rows; ++r)
    xml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>" +
           std::to_string(r) + "</v></c></row>";
  return xml + "</sheetData></worksheet>";
}

// The cases change parts by position: 1 is the relations, 2 the workbook and 3 the sheet, so this
// order must hold.
std::vector<Part> WholeParts() {
  return {{"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
          {"_rels/.rels", "<Relationships/>"},
          {"xl/workbook.xml", "<workbook><sheets/></workbook>"},
          {"xl/worksheets/sheet1.xml", SheetXml(2000)},
          {"xl/media/image1.png", std::string("\x89PNG\r\n\x1a\n not parsed", 20), false}};
}

TEST(XlsxPackage, EveryPartIsReadBackBeforeTheWorkbookCounts) {
  const std::string sheet = SheetXml(2000);
  struct Case {
    const char* name;
    std::function<void(std::vector<Part>&)> change;
    int sheets;
    std::optional<std::string> package;  // none: the parts as changed
    bool whole;
    std::string part;
    std::string why;  // a piece of the reason
    uint64_t partBytes;
  };
  // The expected partBytes is the length of the bytes packed for the part: 20000 and 100 for the
  // cut sheets, 15 for "<Relationships>" and the whole sheet's size for the wrong CRC; 0 leaves it
  // unchecked. "second sheet missing" asks for 2 sheets where the parts hold one.
  std::vector<Case> cases = {
      {"whole, a picture not parsed", [](auto&) {}, 1, std::nullopt, true, "", "", 0},
      {"sheet cut by a full disk, its CRC that of the cut bytes",
       [&](auto& p) { p[3].bytes = sheet.substr(0, 20000); }, 1, std::nullopt, false, "xl/worksheets/sheet1.xml", "", 20000},
      {"sheet stored cut", [&](auto& p) { p[3].bytes = sheet.substr(0, 100), p[3].deflate = false; }, 1, std::nullopt, false,
       "xl/worksheets/sheet1.xml", "", 100},
      {"relations not XML", [](auto& p) { p[1].bytes = "<Relationships>"; }, 1, std::nullopt, false, "_rels/.rels", "", 15},
      {"CRC wrong", [](auto& p) { p[3].crcDelta = 1; }, 1, std::nullopt, false, "xl/worksheets/sheet1.xml", "CRC",
       sheet.size()},
      {"compressed data cut", [](auto& p) { p[3].packedCut = 40; }, 1, std::nullopt, false, "xl/worksheets/sheet1.xml",
       "compressed data", 0},
      {"second sheet missing", [](auto&) {}, 2, std::nullopt, false, "xl/worksheets/sheet2.xml", "missing", 0},
      {"workbook part missing", [](auto& p) { p.erase(p.begin() + 2); }, 0, std::nullopt, false, "xl/workbook.xml", "missing",
       0},
  };
  // Built from the untouched parts, these two cases give CheckPackage bytes of their own instead
  // of a package built from changed parts.
  const std::string whole = Zip(WholeParts());
  cases.push_back({"package cut", [](auto&) {}, 1, whole.substr(0, whole.size() - 10), false, "", "no directory", 0});
  cases.push_back({"package empty", [](auto&) {}, 1, std::string(), false, "", "cut short", 0});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Part> parts = WholeParts();
    c.change(parts);
    // A set package stands in place of the parts, so the change function of these cases does
    // nothing.
    const std::string zip = c.package ? *c.package : Zip(parts);
    const PackageCheck check = CheckPackage(zip, c.sheets);
    EXPECT_EQ(check.whole, c.whole);
    EXPECT_EQ(check.part, c.part);
    // An expected reason that is empty is found at position 0 of any string, so these cases accept
    // any reason, including the whole package's empty one.
    EXPECT_NE(check.why.find(c.why), std::string::npos) << check.why;
    if (!c.whole && c.partBytes != 0) {
      EXPECT_EQ(check.partBytes, c.partBytes);
    }
    // Every failing case must give some reason, even where the expected piece is empty.
    if (!c.whole) {
      EXPECT_FALSE(check.why.empty());
    }
  }
}

// A synthetic workbook whose one sheet unpacks to several megabytes and
// packs to a tenth of that.
qmx::report::Workbook BigWorkbook() {
  // 40000 rows: a number in column 1, DI on odd rows and DO on even ones, and "channel r%64" in
  // column 3; for row 40000, 40000 % 64 = 0, which gives the "channel 0" that openpyxl must read
  // back.
  qmx::report::Workbook workbook;
  workbook.columnWidths = {8, 12, 30};
  qmx::report::Sheet sheet;
  sheet.name = "Address Map";
  for (int r = 1; r <= 40000; ++r) {
    sheet.Set(r, 1).text = std::to_string(r);
    sheet.Set(r, 1).number = true;
    sheet.Set(r, 2).text = r % 2 ? "DI" : "DO";
    sheet.Set(r, 3).text = "channel " + std::to_string(r % 64);
  }
  workbook.sheets.push_back(std::move(sheet));
  return workbook;
}

TEST(XlsxPackage, AWorkbookIsCommittedOnlyWhenItsTemporaryFilesFit) {
  qmx::test::TempDir dir("xlsx");
  const qmx::report::Workbook workbook = BigWorkbook();
  const fs::path roomy = dir / "roomy.xlsx";
  std::string why;
  ASSERT_TRUE(qmx::report::WriteXlsx(workbook, roomy.string(), &why)) << why;
  const std::string bytes = qmx::test::ReadFile(roomy);
  EXPECT_TRUE(CheckPackage(bytes, 1).whole);
  EXPECT_EQ(Shell("/usr/bin/python3 -c \"import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1]).active; "
                  "print(ws.max_row, ws.cell(40000, 3).value)\" " +
                  Quote(roomy) + " 2>&1"),
            "40000 channel 0\n");
  const uint64_t sheetBytes = std::stoull(Shell(
      "/usr/bin/python3 -c \"import zipfile,sys; print(zipfile.ZipFile(sys.argv[1]).getinfo('xl/worksheets/sheet1.xml')"
      ".file_size)\" " + Quote(roomy)));

  // A disk that holds the package twice over but not the sheet's XML.
  const uint64_t room = 2 * bytes.size() + (256 << 10);
  // With room at twice the package plus 256 KiB, this makes sure the unpacked sheet is at least 1
  // MiB larger than the whole disk, so only its temporary files fail to fit.
  ASSERT_GT(sheetBytes, room + (1 << 20)) << "the sheet must outgrow the disk";
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over an earlier workbook" : "a new file");
    const fs::path folder = dir / (earlier ? "over" : "new");
    // Each pass gets a fresh disk, which is unmounted when the pass ends.
    qmx::rendaval::test::SmallDisk disk(folder, room);
    if (!disk.ok()) GTEST_SKIP() << "no small disk of the test's own: " << disk.why();
    const fs::path target = folder / "cut.xlsx";
    if (earlier) qmx::test::WriteFile(target, "the workbook of yesterday");
    const uint64_t freeBefore = disk.Free();
    EXPECT_FALSE(qmx::report::WriteXlsx(workbook, target.string(), &why));
    // The reason is the text that strerror gives for ENOSPC.
    EXPECT_EQ(why, "No space left on device");
    // Nothing of the failed write may stay: no staged or temporary file, and an earlier workbook
    // keeps its name and contents.
    EXPECT_EQ(FilesIn(folder), earlier ? std::set<std::string>{"cut.xlsx"} : std::set<std::string>{});
    if (earlier) {
      EXPECT_EQ(qmx::test::ReadFile(target), "the workbook of yesterday");
    }
    // Equal free space also rules out a file that was removed but is still held open, whose blocks
    // would stay in use.
    EXPECT_EQ(disk.Free(), freeBefore);
  }
}

TEST(XlsxPackage, AProbeSaysWhetherAFolderHoldsSoManyBytesAndLeavesNothing) {
  qmx::test::TempDir dir("xlsx");
  const fs::path folder = dir / "small";
  qmx::rendaval::test::SmallDisk disk(folder, 256 << 10);
  if (!disk.ok()) GTEST_SKIP() << "no small disk of the test's own: " << disk.why();
  const uint64_t freeBefore = disk.Free();
  struct Case {
    fs::path folder;
    uint64_t bytes;
    int error;
  };
  // 64 KiB fits on the 256 KiB disk (0), 1 MiB does not (ENOSPC), and a folder that does not exist
  // gives ENOENT.
  for (const Case& c : {Case{folder, 64 << 10, 0}, Case{folder, 1 << 20, ENOSPC}, Case{folder / "gone", 1, ENOENT}}) {
    SCOPED_TRACE(c.folder.string() + " " + std::to_string(c.bytes));
    EXPECT_EQ(qmx::report::ProbeRoom(c.folder, c.bytes), c.error);
    // The small disk is checked after every probe, the ENOENT one included, for files the probe
    // left behind.
    EXPECT_TRUE(FilesIn(folder).empty());
    EXPECT_EQ(disk.Free(), freeBefore);
  }
}

}  // namespace
