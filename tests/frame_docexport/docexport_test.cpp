// The documentation export on stations of the shipped catalogue: golden
// files with a fixed clock, read back by the report program's own reader and
// print tree; failures of a station's files; the picture rows; the parts list.
#include "tests/frame_docexport/docexport_fixture.h"

#include "app/frame/export/DocExport.h"
#include "app/frame/export/InquiryList.h"
#include "report/core/DocuSet.h"
#include "report/core/ReportBuilders.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using docexport_test::CatalogueTest;
using qmx::docu::DocExporter;
using qmx::docu::LocalTime;
using qmx::docu::Picture;

namespace {

// A fixed clock, so every run writes the same file names and the same dates, and the golden files
// can match byte for byte.
constexpr LocalTime kClock{2026, 12, 9, 14, 30, 5, 42};
// The stem the project export gives its files at kClock: "prj", the clock's year, month and day, a
// space, hour, minute and second, then the milliseconds padded to three digits.
constexpr const char* kStem = "prj20261209 143005_042";

// Width and height from a bitmap file's header.
std::pair<int, int> BitmapSize(const fs::path& path) {
  const std::string bytes = qmx::test::ReadFile(path);
  // Reads four bytes at an offset as a little-endian 32-bit number; bytes.at throws rather than
  // reading past a file shorter than the header.
  auto le32 = [&](size_t at) {
    return static_cast<int>(static_cast<uint8_t>(bytes.at(at)) | (static_cast<uint8_t>(bytes.at(at + 1)) << 8) |
                            (static_cast<uint8_t>(bytes.at(at + 2)) << 16) |
                            (static_cast<uint8_t>(bytes.at(at + 3)) << 24));
  };
  // In a bitmap's header, offset 18 holds the width and offset 22 the height.
  return {le32(18), le32(22)};
}

// The print tree of the report program over what was read: one node chapter
// per station, and every picture it prints exists.
void ExpectPrintable(const qmx::rendaval::DocuSet& set, size_t stations) {
  // The report program builds its print tree from the loaded set. That is the same path a user's
  // print takes.
  const qmx::report::Document printed = qmx::rendaval::BuildPrintDocument(set);
  size_t pictures = 0, nodeChapters = 0;
  for (const qmx::report::Block& block : printed.blocks) {
    if (const auto* picture = std::get_if<qmx::report::PictureBlock>(&block)) {
      ++pictures;
      EXPECT_TRUE(fs::exists(picture->path)) << picture->path;
    }
  }
  // A node chapter is a contents entry two levels deep whose second level names the node overview.
  // One is expected for each station.
  for (const auto& path : qmx::report::TocPaths(printed))
    if (path.size() == 2 && path[1].find("Node Overview") != std::string::npos) ++nodeChapters;
  // Each station's node prints at least one picture row, so there are at least as many pictures as
  // stations.
  EXPECT_GE(pictures, stations);
  // The Excel tree and its reshaping take the same records.
  EXPECT_TRUE(qmx::rendaval::ReshapeWorkbook(qmx::rendaval::BuildExcelPages(set)).ok);
  EXPECT_EQ(nodeChapters, stations);
}

class DocExport : public CatalogueTest {
protected:
  // Each test builds its exporter here so the language, the image folder and the fixed clock are
  // the same everywhere. Tests that replace loadPicture do so on the returned copy.
  DocExporter Exporter(const std::string& language = "Eng") {
    DocExporter exporter(ws, textIds);
    exporter.language = language;
    exporter.imageDir = qmx::Paths().imageDir;
    exporter.clock = [] { return kClock; };
    return exporter;
  }
  // A project of two TCP stations; names carry the characters XML escapes.
  CProjectUsr* TwoStations() {
    // The name holds &, < and >, which the written XML must escape and the reader must give back
    // unchanged.
    CProjectUsr* project = Project("Line & <Co>");
    first = Station("Press \"A\" & B", "QMX-4101", {"QMX-1808", "QMX-2808", "QMX-3404"});
    second = Station("Cell 2", "QMX-4101", {"QMX-1808"});
    first->ipAddress = "192.168.0.10";
    second->ipAddress = "192.168.0.11";
    // Station leaves its adapter selected. The project export works from the project, so the
    // project is selected again.
    Select(project);
    return project;
  }

  qmx::test::TempDir tmp{"docexport"};
  CNAUsr* first = nullptr;
  CNAUsr* second = nullptr;
};

TEST_F(DocExport, ProjectFilesMatchTheGoldenFilesAndTheReportReadsThem) {
  TwoStations();
  DocExporter exporter = Exporter();
  std::string mainFile;
  // The export returns 1 on success and gives the main file's name, without its folder, in
  // mainFile.
  ASSERT_EQ(exporter.SavePrjToXmlForDocu(tmp.path().string(), mainFile), 1);
  EXPECT_EQ(mainFile, std::string(kStem) + ".xml");
  const std::string dir = tmp.path().string();
  // The empty name stands for the main file, which is compared with project_main.xml. Each
  // station's files carry its number, 1 or 2.
  for (const char* name : {"", "PrjInquiry", "node1", "map1", "param1", "inquiry1", "node2", "map2", "param2",
                           "inquiry2"})
    ExpectGolden(tmp / (std::string(kStem) + name + ".xml"), std::string("project_") + (*name ? name : "main") + ".xml",
                 dir);
  // One picture row per station: adapter 64 px and modules 32 px wide, 200 high.
  EXPECT_EQ(BitmapSize(tmp / (std::string(kStem) + "node1_01.bmp")), std::make_pair(64 + 3 * 32 + 20, 220));
  EXPECT_EQ(BitmapSize(tmp / (std::string(kStem) + "node2_01.bmp")), std::make_pair(64 + 32 + 20, 220));
  // All of the first station's pictures fit into one row, so no second row file is written.
  EXPECT_FALSE(fs::exists(tmp / (std::string(kStem) + "node1_02.bmp")));

  // The report program's reader and its print tree take what was written.
  const qmx::rendaval::DocuSet set = qmx::rendaval::LoadDocuSet("PROJECT", tmp / mainFile);
  EXPECT_EQ(set.projectName, "Line & <Co>");
  // In English the date is written as month/day/year. The Korean export below writes
  // year/month/day.
  EXPECT_EQ(set.date, "12/09/2026");
  EXPECT_EQ(set.imagePath, fs::path(qmx::Paths().imageDir));
  ASSERT_EQ(set.overview.size(), 2u);
  EXPECT_EQ(set.overview[0].name, "Press \"A\" & B");
  ASSERT_EQ(set.overview[0].modules.size(), 3u);
  EXPECT_EQ(set.overview[0].modules[2].type, "NAI");
  EXPECT_EQ(set.overview[0].modules[2].slot, "3");
  ASSERT_EQ(set.nodes.size(), 2u);
  const qmx::rendaval::DocuNode& node = set.nodes[0];
  ASSERT_EQ(node.pictures.size(), 1u);
  EXPECT_TRUE(fs::exists(node.pictures[0]));
  ASSERT_EQ(node.dimensions.size(), 1u);
  // Four pieces of 70 mm each, the adapter and its three modules, give 280.
  EXPECT_EQ(node.dimensions[0].length, "280");  // 70 mm each
  ASSERT_EQ(node.info.size(), 5u);
  EXPECT_EQ(node.info[0].second, "Press \"A\" & B");
  EXPECT_EQ(node.ioParams.size(), 3u);
  ASSERT_EQ(node.adapterParams.size(), 1u);
  EXPECT_FALSE(node.adapterParams[0].params.empty());
  // Four models in both stations together. QMX-1808 appears once in each station, and the two
  // adapters are both QMX-4101. Sorting by model name puts the adapter last.
  ASSERT_EQ(set.prjInquiry.size(), 4u);
  EXPECT_EQ(set.prjInquiry[0].model, "QMX-1808");
  EXPECT_EQ(set.prjInquiry[0].amount, "2");
  EXPECT_EQ(set.prjInquiry[3].model, "QMX-4101");
  EXPECT_EQ(set.prjInquiry[3].amount, "2");
  // The image folder the report takes its adapter and module-type pictures from.
  for (const char* picture : {"NA.bmp", "RNA.bmp", "NDI.bmp", "NDO.bmp", "NAI.bmp"})
    EXPECT_TRUE(fs::exists(set.imagePath / picture)) << picture;
  // Two stations, so at least two pictures and exactly two node chapters.
  ExpectPrintable(set, 2);
}

TEST_F(DocExport, AdapterFilesMatchTheGoldenFilesAndTheReportReadsThem) {
  TwoStations();
  // Korean text goes out in EUC-KR; a character EUC-KR lacks as a reference.
  second->SetName("충전기 2호 ő");
  Select(second);
  DocExporter exporter = Exporter("Kor");
  std::string mainFile;
  // The adapter export works from the selected adapter. Its files take the stem "na" in place of
  // "prj".
  ASSERT_EQ(exporter.SaveSelNaToXmlForDocu(tmp.path().string(), mainFile), 1);
  EXPECT_EQ(mainFile, "na20261209 143005_042.xml");
  for (const char* name : {"", "node1", "inquiry1"})
    ExpectGolden(tmp / ("na20261209 143005_042" + std::string(name) + ".xml"),
                 std::string("adapter_") + (*name ? name : "main") + ".xml", tmp.path().string());
  // An adapter's set has no project-wide parts list.
  EXPECT_FALSE(fs::exists(tmp / "na20261209 143005_042PrjInquiry.xml"));

  const qmx::rendaval::DocuSet set = qmx::rendaval::LoadDocuSet("NA", tmp / mainFile);
  EXPECT_EQ(set.date, "2026/12/09");
  ASSERT_EQ(set.nodes.size(), 1u);
  ASSERT_EQ(set.nodes[0].adapters.size(), 1u);
  EXPECT_EQ(set.nodes[0].adapters[0].name, "충전기 2호 ő");
  // The raw bytes are searched in the file as written, not as the reader decodes them. This checks
  // the encoding and the character reference themselves.
  EXPECT_NE(qmx::test::ReadFile(tmp / "na20261209 143005_042node1.xml").find("\xC3\xE6\xC0\xFC\xB1\xE2 2\xC8\xA3 &#337;"),
            std::string::npos);
  // The parts list of this station has two entries: its one module model and its adapter model.
  EXPECT_EQ(set.nodes[0].inquiry.size(), 2u);
  ExpectPrintable(set, 1);
}

TEST_F(DocExport, AStationBoundToItsDriverWritesItsAddressMap) {
  TwoStations();
  // The staged driver library computes the map from the module list alone.
  // The type reaches the stations with the line their project hands them.
  ws.Projects().front()->SetCommType("TCP");
  first->SetCommSettings("127.0.0.1", "", "", "1");
  ASSERT_TRUE(first->HasDriver());
  // The map is written only for a station whose module list is flagged as changed, as the
  // structure commands leave it.
  first->moduleListChanged = 1;  // as the structure commands leave it
  DocExporter exporter = Exporter();
  std::string mainFile;
  ASSERT_EQ(exporter.SavePrjToXmlForDocu(tmp.path().string(), mainFile), 1);
  const qmx::rendaval::DocuSet set = qmx::rendaval::LoadDocuSet("PROJECT", tmp / mainFile);
  const qmx::rendaval::DocuNode& node = set.nodes.at(0);
  ASSERT_EQ(node.adapterEntries.size(), 1u);
  EXPECT_EQ(node.adapterEntries[0].name, "Press \"A\" & B");
  ASSERT_EQ(node.ioEntries.size(), 3u);
  EXPECT_EQ(node.ioEntries[0].name, "QMX-1808 #1");
  ASSERT_EQ(node.ioEntries[0].channels.size(), 8u);  // 8 digital inputs
  for (const auto& channel : node.ioEntries[0].channels) {
    EXPECT_EQ(channel.size, "1");
    EXPECT_EQ(channel.inputWord.size(), 9u) << channel.inputWord;  // 0xWWWW/BB
    EXPECT_EQ(channel.inputBit.size(), 6u) << channel.inputBit;    // 0xBBBB
    EXPECT_EQ(channel.outputWord, "");
  }
  EXPECT_EQ(node.ioEntries[0].channels[7].number, "7");
  ASSERT_EQ(node.ioEntries[1].channels.size(), 8u);  // 8 digital outputs
  EXPECT_EQ(node.ioEntries[1].channels[0].inputWord, "");
  EXPECT_EQ(node.ioEntries[1].channels[0].outputWord.substr(0, 2), "0x");
  EXPECT_TRUE(set.nodes.at(1).ioEntries.empty());  // the other station has no driver
  // Unloads the driver bound above, so it does not stay loaded into later tests.
  first->UnloadCommunicateDriver();
}

TEST_F(DocExport, AFailedStationFailsTheWholeDocumentation) {
  TwoStations();
  // The second station's map file cannot be made.
  fs::create_directories(tmp / (std::string(kStem) + "map2.xml"));
  DocExporter exporter = Exporter();
  std::string mainFile;
  // One failed station makes the whole export return 0.
  EXPECT_EQ(exporter.SavePrjToXmlForDocu(tmp.path().string(), mainFile), 0);
  // Neither the main file nor the failed station's node file is left behind.
  EXPECT_FALSE(fs::exists(tmp / (std::string(kStem) + ".xml")));
  EXPECT_FALSE(fs::exists(tmp / (std::string(kStem) + "node2.xml")));
  // Nothing of the failed station, nor anything staged, is left.
  for (const auto& entry : fs::directory_iterator(tmp.path())) {
    const std::string name = entry.path().filename().string();
    // The only entry whose name holds "2.xml" may be the blocking folder itself. Names starting
    // with a dot would be staged files left over.
    EXPECT_TRUE(name.find("2.xml") == std::string::npos || fs::is_directory(entry.path())) << name;
    EXPECT_NE(name[0], '.') << name;
  }
  const std::string text = "SaveNodeToXmlForDocuEx. Cannot open the file. Check if using " +
                           (tmp / (std::string(kStem) + "map2.xml")).string() + " Cause: Is a directory.";
  ASSERT_FALSE(boxes.empty());
  // The message box shows the same text that goes to the error log.
  EXPECT_EQ(boxes[0], text);
  EXPECT_TRUE(log.Has(text, qmx::kLogError));
  EXPECT_TRUE(log.Has("[Error Code: -1040] Cannot write the files of network adapter Cell 2.", qmx::kLogError));

  // An adapter's main file that cannot be made: the save-failure line alone.
  fs::create_directories(tmp / "na20261209 143005_042.xml");
  Select(first);
  EXPECT_EQ(exporter.SaveSelNaToXmlForDocu(tmp.path().string(), mainFile), 0);
  // Only the save-failure line is expected last, with the file's path and the system's cause.
  EXPECT_EQ(log.Lines(qmx::kLogError).back(), "[Error Code: -1003] Cannot open the file during saving. Check if the "
            "file exists or using. File: " + (tmp / "na20261209 143005_042.xml").string() + ". Cause: Is a directory.");
}

TEST_F(DocExport, MoreStationsThanTheReportTakesAreRefusedBeforeAnythingIsWritten) {
  CProjectUsr* project = Project("Big");
  // The loop runs up to and including kMaxDocuNodes, so it makes one adapter more than the report
  // takes. The expected log line gives 257 against a limit of 256.
  for (size_t i = 0; i <= qmx::docu::kMaxDocuNodes; ++i) {
    // Each adapter is created while the project is selected.
    Select(project);
    TreeItem item = kNoTreeItem;
    ASSERT_NE(ws.CreateNA("N" + std::to_string(i), "QMX-4101", item, nullptr), nullptr);
  }
  Select(project);
  DocExporter exporter = Exporter();
  std::string mainFile;
  EXPECT_EQ(exporter.SavePrjToXmlForDocu(tmp.path().string(), mainFile), 0);
  // The count is checked before any file is opened, so the folder stays empty.
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  EXPECT_TRUE(log.Has("[Error Code: -1040] The project has 257 network adapters; a report takes at most 256.",
                      qmx::kLogError));
}

TEST_F(DocExport, AProjectWithoutAdaptersListsNoStation) {
  Select(Project("Empty"));
  DocExporter exporter = Exporter();
  std::string mainFile;
  ASSERT_EQ(exporter.SavePrjToXmlForDocu(tmp.path().string(), mainFile), 1);
  const std::string main = qmx::test::ReadFile(tmp / mainFile);
  // With no stations the main file still writes a node count of 0 and an empty node section, in
  // the tab and CRLF layout shown.
  EXPECT_NE(main.find("\t\t<Node_Cnt>0</Node_Cnt>\r\n\t</PROJECT_VIEW>\r\n\t<NODE_SUB"), std::string::npos);
  EXPECT_NE(main.find("\">\r\n\t</NODE_SUB>\r\n</PROJECT>\r\n"), std::string::npos);
  const std::string inquiry = qmx::test::ReadFile(tmp / (std::string(kStem) + "PrjInquiry.xml"));
  // The parts list file exists even with no parts, holding an empty inquiry view.
  EXPECT_NE(inquiry.find("\t<INQUIRY_VIEW>\r\n\t</INQUIRY_VIEW>\r\n</PROJECT>\r\n"), std::string::npos);
  EXPECT_EQ(qmx::rendaval::LoadDocuSet("PROJECT", tmp / mainFile).nodes.size(), 0u);
}

TEST_F(DocExport, AMissingPictureIsLeftOutAndTheTallestSetsTheRowHeight) {
  TwoStations();
  DocExporter exporter = Exporter();
  // The digital output module has no picture; the analog input module's is 260 high.
  exporter.loadPicture = [](const fs::path& path, Picture& picture, std::string& error) {
    const std::string name = path.filename().string();
    if (name == "QMX-2808.bmp") {
      error = "missing";
      return false;
    }
    picture.width = name == "QMX-4101.bmp" ? 64 : 32;
    picture.height = name == "QMX-3404.bmp" ? 260 : 200;
    // Fills width × height pixels, one 32-bit value each.
    picture.pixels.assign(static_cast<size_t>(picture.width * picture.height), 0x123456u);
    return true;
  };
  int rows = 0;
  std::vector<std::string> names;
  const std::string pattern = (tmp / "st_00.bmp").string();
  // 580 is the widest a row may get. The 00 in the pattern becomes the row number, starting at 01.
  // Row count and file names come back through rows and names.
  ASSERT_EQ(exporter.SaveNAIOsToBmp(tmp.path().string(), pattern, 580, rows, ws.tree().FindItem(first), &names), 1);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(names, std::vector<std::string>{"st_01.bmp"});
  // The missing QMX-2808 is left out: 64 + 32 + 32 + 20 = 148 wide. The 260-high picture sets the
  // height, 260 + 20 = 280.
  EXPECT_EQ(BitmapSize(tmp / "st_01.bmp"), std::make_pair(64 + 32 + 32 + 20, 260 + 20));
  EXPECT_TRUE(log.Has("[Error Code: -1016] Cannot load module's graph image. " + qmx::Paths().imageDir +
                          "/QMX-2808.bmp",
                      qmx::kLogError));
  // Not under an adapter.
  EXPECT_EQ(exporter.SaveNAIOsToBmp(tmp.path().string(), pattern, 580, rows, kNoTreeItem), 0);
}

TEST(DocPictures, RowsBreakBeforeTheLimitAndAWidePictureStandsAlone) {
  std::vector<Picture> pictures;
  for (int width : {300, 200, 100, 600, 50}) pictures.push_back(Picture{width, 1, {}});
  // Widths are added until the next picture would pass 580. 300 + 200 = 500 fits, and adding 100
  // would make 600, so the row breaks. Then 100 + 600 passes, so 600 goes on alone even though it
  // is wider than the limit. Then 600 + 50 passes again, so 50 starts a new row.
  EXPECT_EQ(qmx::docu::LayOutPictureRows(pictures, 580),
            (std::vector<std::vector<size_t>>{{0, 1}, {2}, {3}, {4}}));
  // No pictures give no rows.
  EXPECT_TRUE(qmx::docu::LayOutPictureRows({}, 580).empty());
}

TEST(DocPictures, ARowIsWhiteWithThePicturesFromTenTen) {
  const Picture low{2, 3, std::vector<uint32_t>(6, 0xFF0000u)};
  const Picture tall{1, 5, std::vector<uint32_t>(5, 0x0000FFu)};
  const Picture row = qmx::docu::ComposePictureRow({&low, &tall});
  // Pictures sit side by side with no gap. The width is 2 + 1 plus the 20 of the border; the
  // height is the tallest, 5, plus 20.
  ASSERT_EQ(row.width, 2 + 1 + 20);
  ASSERT_EQ(row.height, 5 + 20);
  // Pixels are stored row by row, so (x, y) is at y × width + x.
  auto at = [&](int x, int y) { return row.pixels[static_cast<size_t>(y * row.width + x)]; };
  EXPECT_EQ(at(10, 10), 0xFF0000u);
  // The low picture covers x 10 to 11 and y 10 to 12. The tall one covers x 12 and y 10 to 14.
  EXPECT_EQ(at(11, 12), 0xFF0000u);
  EXPECT_EQ(at(10, 13), 0xFFFFFFu);  // below the low picture
  EXPECT_EQ(at(12, 14), 0x0000FFu);  // the tall one is not cut
  EXPECT_EQ(at(9, 10), 0xFFFFFFu);
  EXPECT_EQ(at(13, 10), 0xFFFFFFu);
}

TEST(DocPictures, TheShippedBitmapsLoad) {
  Picture picture;
  std::string error;
  // The shipped adapter bitmap has the 64 × 200 size the golden pictures are built from.
  ASSERT_TRUE(qmx::docu::LoadBitmapFile(qmx::test::DistDir() / "Image" / "QMX-4101.bmp", picture, error)) << error;
  EXPECT_EQ(picture.width, 64);
  EXPECT_EQ(picture.height, 200);
  // A file that is not a bitmap is refused.
  EXPECT_FALSE(qmx::docu::LoadBitmapFile(qmx::test::DistDir() / "QMX410Tools.xml", picture, error));
  // Far larger than a picture: refused before it is read.
  qmx::test::TempDir dir("qmx-pictures");
  qmx::test::WriteFile(dir / "huge.bmp", "BM");
  // 40 × 1024 × 1024 = 41943040 bytes, the size the error must name. The file is sparse, so it
  // takes little room on the disk.
  fs::resize_file(dir / "huge.bmp", 40u * 1024 * 1024);  // sparse
  EXPECT_FALSE(qmx::docu::LoadBitmapFile(dir / "huge.bmp", picture, error));
  EXPECT_NE(error.find("huge.bmp is too large to be read: 41943040 bytes"), std::string::npos) << error;
  // One-bit and true-colour pictures (written by ImageMagick), bottom-up rows.
  const fs::path corpus = qmx::test::SourcePath("tests/frame_docexport/fuzz/corpus");
  ASSERT_TRUE(qmx::docu::LoadBitmapFile(corpus / "mono1.bmp", picture, error)) << error;
  // The one-bit picture is 5 wide and 3 high, 15 pixels.
  ASSERT_EQ(picture.pixels.size(), 15u);
  // After loading, index y × 5 + x is read in top-down order, even though the file stores its rows
  // bottom-up.
  EXPECT_EQ(picture.pixels[1 * 5 + 1], 0xFFFFFFu);
  EXPECT_EQ(picture.pixels[0], 0u);
  EXPECT_EQ(picture.pixels[2 * 5 + 4], 0u);
  ASSERT_TRUE(qmx::docu::LoadBitmapFile(corpus / "rgb24.bmp", picture, error)) << error;
  EXPECT_EQ(picture.pixels, std::vector<uint32_t>(6, 0xFF0000u));
  // Cut short: no picture.
  const std::string whole = qmx::test::ReadFile(corpus / "palette8.bmp");
  // One byte short of the whole file is enough to refuse it.
  EXPECT_FALSE(qmx::docu::ReadBitmap(std::string_view(whole).substr(0, whole.size() - 1), picture, error));
  EXPECT_EQ(error, "the pixels are cut short");
}

// ---- the parts list ---------------------------------------------------------------

class Inquiry : public CatalogueTest {};

TEST_F(Inquiry, CountsPerModelSortedByModelName) {
  CProjectUsr* project = Project("P");
  CNAUsr* a = Station("A", "QMX-4101", {"QMX-3404", "QMX-1808"});
  Station("B", "QMX-4101", {"QMX-1808", "QMX-1808"});
  Select(project);
  InquiryList list;
  // The scope is given in lower case here and in upper case further on.
  ASSERT_EQ(GetInquiryList(ws, "project", list, 0), 1);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].modelName, "QMX-1808");
  // Station A has one QMX-1808 and station B has two, three in all. Both adapters are QMX-4101, so
  // that model counts 2.
  EXPECT_EQ(list[0].count, 3);
  // The order number is taken from the module itself. Module [1] of A is its QMX-1808.
  EXPECT_EQ(list[0].orderNumber, ws.ModulesOf(*a)[1]->GetOrderNumber());
  EXPECT_EQ(list[1].modelName, "QMX-3404");
  EXPECT_EQ(list[1].count, 1);
  EXPECT_EQ(list[2].modelName, "QMX-4101");
  EXPECT_EQ(list[2].count, 2);
  EXPECT_EQ(list[2].helpLink, a->GetHelpLink());

  // The adapter scope: the selected adapter (or the adapter above a module).
  ws.tree().SelectItem(ws.tree().FindItem(ws.ModulesOf(*a)[0]));
  ASSERT_EQ(GetInquiryList(ws, "NA", list, 0), 1);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].count, 1);
}

TEST_F(Inquiry, ScopesThatFindNothing) {
  // The list starts with an old entry so the test can show it is cleared even when the call
  // returns 0.
  InquiryList list{InquiryItem{"stale", "", 1, ""}};
  // With nothing selected there is no project, so the result is 0.
  EXPECT_EQ(GetInquiryList(ws, "PROJECT", list, 0), 0);
  EXPECT_TRUE(list.empty());
  Select(Project("P"));
  // A project is selected but no adapter, so the adapter scope finds nothing.
  EXPECT_EQ(GetInquiryList(ws, "NA", list, 0), 0);
  // A project with no stations succeeds with an empty list.
  ASSERT_EQ(GetInquiryList(ws, "PROJECT", list, 0), 1);
  EXPECT_TRUE(list.empty());
  // An unknown scope gives 0 and a bug line in the error log.
  EXPECT_EQ(GetInquiryList(ws, "MODULE", list, 0), 0);
  EXPECT_TRUE(log.Has("[Bug] Undefined scope type. May be bug. Type: MODULE. Func: GetInquiryList", qmx::kLogError));
}

// Objects whose model names differ only in case stay two entries, side by side
// in the order they first appeared.
class NamedObject : public Wrapper {
public:
  // A bare object under the "IO" kind, with nothing but a model name, for feeding the counter
  // directly.
  explicit NamedObject(std::string model) : Wrapper("IO"), model_(std::move(model)) {}
  std::string GetModelName() const override { return model_; }
  std::string GetDescription() const override { return {}; }

private:
  std::string model_;
};

TEST(InquiryCounting, CaseMattersForTheKeyButNotForTheOrder) {
  InquiryCounter counter;
  for (const char* model : {"b-2", "A-1", "B-2", "a-1", "b-2", "C"}) counter.Count(NamedObject(model));
  const InquiryList list = counter.Sorted();
  std::vector<std::pair<std::string, int>> got;
  for (const InquiryItem& item : list) got.emplace_back(item.modelName, item.count);
  // The key is case-sensitive, so b-2 and B-2 are counted apart and b-2 counts 2. Names sort
  // without regard to case, and names equal apart from case keep the order they first appeared in:
  // A-1 before a-1, b-2 before B-2.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"A-1", 1}, {"a-1", 1}, {"b-2", 2}, {"B-2", 1}, {"C", 1}}));
}

}  // namespace
