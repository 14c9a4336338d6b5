// The report's outputs checked by independent readers (poppler's pdftotext
// and pdfinfo for the PDF, openpyxl for the workbook), and the start-up form
// driven as a user would, with scripted boxes and a recording launcher.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <set>

#include "platform/os/os.h"
#include "platform/report/report_render.h"
#include "platform/report/page_view.h"
#include "platform/report/report_viewer.h"
#include "platform/toolkit/message_box.h"
#include "report/MainForm.h"
#include "report/core/ReportBuilders.h"
#include "tests/report/big_docu.h"
#include "tests/report/fixtures.h"
#include "tests/report/output_checks.h"
#include "tests/support/access_audit.h"

namespace fs = std::filesystem;
using namespace qmx::rendaval;
using qmx::rendaval::test::FilesIn;
using qmx::rendaval::test::InstallSet;
using qmx::rendaval::test::Quote;
using qmx::rendaval::test::ReadBack;
using qmx::rendaval::test::Shell;

namespace {

// Pictures of the pages for a person to look at, in the build folder.
void SavePagePictures(const fs::path& pdf, const std::string& name) {
  // The copies go under the working directory, which the helper's comment calls the build folder,
  // so they outlive the temporary folder; overwrite_existing lets a rerun replace the copy instead
  // of throwing.
  const fs::path folder = fs::current_path() / "report_pages";
  fs::create_directories(folder);
  fs::copy_file(pdf, folder / (name + ".pdf"), fs::copy_options::overwrite_existing);
  // pdftoppm writes one PNG per page at 60 dots per inch, named from the prefix folder/name with a
  // page number added. Shell's result is ignored, so a missing or failing pdftoppm does not fail
  // the test.
  Shell("pdftoppm -png -r 60 " + Quote(pdf) + " " + Quote(folder / name));
}

// A window's picture in the build folder, and the keyboard and screen-reader walk over it.
void Picture(QWidget& window, const char* file) {
  // The grabbed picture is saved relative to the working directory under the given file name, next
  // to the page pictures.
  window.grab().save(QString::fromStdString((fs::current_path() / file).string()));
  // AuditAccess returns one string per finding, so an empty list means the walk found nothing; the
  // file name in the message tells which window the findings belong to.
  EXPECT_EQ(qmx::test::AuditAccess(&window), std::vector<std::string>{}) << file;
}

// Installs the named fixture set in folder, loads it as documentation of `kind` (such as "PROJECT"
// or "NA"), and writes folder/report.pdf. A failed write is only an EXPECT, so the caller still
// gets the path and goes on.
fs::path WritePrintReport(const std::string& set, const std::string& kind, const fs::path& folder) {
  const auto installed = InstallSet(set, folder);
  // LoadDocuSet reads the set from its main file, BuildPrintDocument turns it into a document, and
  // LayOut breaks that into pages for WritePdf; the other PDF tests below use the same chain.
  const auto laid = qmx::report::LayOut(BuildPrintDocument(LoadDocuSet(kind, installed.mainFile)));
  const fs::path pdf = folder / "report.pdf";
  std::string why;
  EXPECT_TRUE(qmx::report::WritePdf(laid, pdf.string(), &why)) << why;
  return pdf;
}

}  // namespace

TEST(ReportPdf, ProjectReportReadsBackInOrder) {
  qmx::test::TempDir dir("rendaval");
  const fs::path pdf = WritePrintReport("project3", "PROJECT", dir.path());
  SavePagePictures(pdf, "project3");

  // pdfinfo prints a "Pages: N" line; the number caught here bounds the footer checks below.
  const std::string info = Shell("pdfinfo " + Quote(pdf));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) << info;
  const int pages = std::stoi(m[1]);
  // This is a floor, not an exact count, so a layout change that adds pages still passes.
  EXPECT_GE(pages, 18);
  // The title has to end at the line break, so a longer title would not match.
  EXPECT_TRUE(std::regex_search(info, std::regex("Title:\\s+QMX410 documentation\n"))) << info;

  // -layout keeps the cells of a table row on one line with spaces between them, and the regexes
  // below match those spaces with \s+.
  const std::string text = Shell("pdftotext -layout " + Quote(pdf) + " -");
  size_t at = 0;
  // For k = 1 the inner loop adds "2.1. Node Overview", "2.1.1. Image View" up to "2.1.4.
  // Inquiry". Three stations give fifteen titles, eighteen in all with the two before them and the
  // one after.
  std::vector<std::string> titles = {"QMX410 Project Report", "1. Project Overview"};
  for (int k = 1; k <= 3; ++k)
    for (const char* t : {". Node Overview", ".1. Image View", ".2. Address Map", ".3. Parameters", ".4. Inquiry"})
      titles.push_back("2." + std::to_string(k) + t);
  titles.push_back("3. Project Inquiry");
  for (const std::string& title : titles) {
    // Each search starts where the previous title was found, so a title that is present but
    // earlier in the text counts as out of order.
    const size_t found = text.find(title, at);
    ASSERT_NE(found, std::string::npos) << "title out of order or missing: " << title;
    at = found;
  }
  // Every footer "Page p of N" from 1 to N must appear, and no footer may claim page N + 1.
  for (int page = 1; page <= pages; ++page)
    EXPECT_NE(text.find("Page " + std::to_string(page) + " of " + std::to_string(pages)), std::string::npos) << page;
  EXPECT_EQ(text.find("Page " + std::to_string(pages + 1) + " of"), std::string::npos);

  // The printer road scales the same pages to the printer's resolution.
  const fs::path printed = dir.path() / "printed.pdf";
  {
    // HighResolution gives the printer its device resolution, so the laid-out pages are scaled up
    // to it. setFullPage(true) puts the painter's origin at the paper's corner, not inside the
    // printer margins.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(printed.string()));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setFullPage(true);
    // The painter lives only inside the braces, so its destruction ends the print job and finishes
    // the file before pdftotext reads it.
    QPainter painter(&printer);
    // The document is loaded and laid out again from the set's main file in the test folder; the
    // earlier layout is not reused.
    qmx::report::PaintAllPages(painter, printer, qmx::report::LayOut(BuildPrintDocument(
                                                     LoadDocuSet("PROJECT", dir.path() / "prj20261209 143005_042.xml"))));
  }
  const std::string printedText = Shell("pdftotext -layout " + Quote(printed) + " -");
  EXPECT_NE(printedText.find("Page " + std::to_string(pages) + " of " + std::to_string(pages)), std::string::npos);
  // The same table row as in the direct PDF must come out of the printed copy, with any spacing
  // between the cells.
  EXPECT_TRUE(std::regex_search(printedText, std::regex("15\\s+DI\\s+1\\s+0x0004/0F\\s+0x004F")));
  // Table rows: names with markup characters (a description on two lines, read
  // in the order of the text), channel addresses, a parts-list row.
  const std::string raw = Shell("pdftotext -raw " + Quote(pdf) + " -");
  // "&" and "<1>" must come back as literal characters, so markup characters in names are printed
  // and not treated as markup.
  EXPECT_TRUE(std::regex_search(
      raw, std::regex("Line A & Press <1>\\s+QMX-4101\\s+Modbus TCP network adapter, two\\s+Ethernet ports")));
  EXPECT_TRUE(std::regex_search(text, std::regex("15\\s+DI\\s+1\\s+0x0004/0F\\s+0x004F")));
  // A parts-list row, with its cells in order on one line.
  EXPECT_TRUE(std::regex_search(text, std::regex("1\\s+QMX-1808\\s+QMX1808-0000\\s+1")));
}

TEST(ReportPdf, KoreanTextAndAdapterReport) {
  qmx::test::TempDir dir("rendaval");
  // The two sets go into their own subfolders, "k" and "n", so their files do not mix.
  const fs::path korean = WritePrintReport("korean", "PROJECT", dir.path() / "k");
  SavePagePictures(korean, "korean");
  const std::string text = Shell("pdftotext -layout " + Quote(korean) + " -");
  // pdftotext finds these words only if the PDF's fonts map their glyphs back to the Hangul
  // characters.
  for (const char* word : {"포장 라인", "충전기 1호", "비상 정지", "온도"})
    EXPECT_NE(text.find(word), std::string::npos) << word;

  const fs::path na = WritePrintReport("na1", "NA", dir.path() / "n");
  SavePagePictures(na, "na1");
  const std::string naText = Shell("pdftotext -layout " + Quote(na) + " -");
  // The NA kind has its own report title and a section numbered 1.1.4, and no project overview.
  EXPECT_NE(naText.find("QMX410 Network Adapter Report"), std::string::npos);
  EXPECT_NE(naText.find("1.1.4. Inquiry"), std::string::npos);
  EXPECT_NE(naText.find("filler"), std::string::npos);  // no "fi" ligature in the text read back
  EXPECT_EQ(naText.find("Project Overview"), std::string::npos);
}

TEST(ReportPdf, ALongProjectNameEndsInDotsInThePageHeader) {
  qmx::test::TempDir dir("rendaval");
  const auto set = InstallSet("na1", dir.path());
  std::string name;
  // Each "Packaging hall i " is 17 characters for i from 1 to 9 and 18 for 10 to 12, so the name
  // is 153 + 54 + 3 = 210 characters, with "end" only at its tail.
  for (int i = 1; i <= 12; ++i) name += "Packaging hall " + std::to_string(i) + " ";
  name += "end";
  // A plain text replacement in the main file, so the fixture has to hold exactly name="Cell 7"
  // for the long name to reach the report.
  qmx::test::WriteFile(set.mainFile, qmx::rendaval::test::ReplaceAll(qmx::test::ReadFile(set.mainFile),
                                                                     "name=\"Cell 7\"", "name=\"" + name + "\""));
  const auto laid = qmx::report::LayOut(BuildPrintDocument(LoadDocuSet("NA", set.mainFile)));
  const fs::path pdf = dir.path() / "report.pdf";
  std::string why;
  ASSERT_TRUE(qmx::report::WritePdf(laid, pdf.string(), &why)) << why;
  // -f 2 -l 2 reads only page 2, the first page after the cover, and grep keeps the page header's
  // line.
  const std::string header = Shell("pdftotext -f 2 -l 2 -raw " + Quote(pdf) + " - | grep \"Report - \"");
  // rfind with position 0 is a starts-with test: the header keeps the start of the name.
  EXPECT_EQ(header.rfind("Network Adapter Report - Packaging hall 1 Packaging hall 2", 0), 0u) << header;
  // A letter or digit before the three dots means the cut fell inside the text, not on a space.
  EXPECT_TRUE(std::regex_search(header, std::regex("[a-z0-9]\\.\\.\\.\n$"))) << header;
  // "end" is only at the tail of the name, so not finding it shows that the tail was cut off.
  EXPECT_EQ(header.find("end"), std::string::npos) << header;
  // The cover keeps the whole name.
  const std::string cover = Shell("pdftotext -f 1 -l 1 " + Quote(pdf) + " -");
  EXPECT_NE(cover.find("end"), std::string::npos);
}

TEST(ReportPdf, MissingOrUnreadablePicturesAreNamedInTheirPlace) {
  qmx::test::TempDir dir("rendaval");
  const auto set = InstallSet("project3", dir.path());
  // Station 1's picture is gone, station 2's is cut after its header, and a
  // module of station 3 has a category without a picture.
  const fs::path gone = dir.path() / "prj20261209 143005_042node1_01.bmp";
  const fs::path cut = dir.path() / "prj20261209 143005_042node2_01.bmp";
  fs::remove(gone);
  // 200 bytes leaves the start of the bitmap, far less than the size its header gives.
  fs::resize_file(cut, 200);
  const fs::path node3 = dir.path() / "prj20261209 143005_042node3.xml";
  // The module's type becomes NXX, so its picture is looked up as NXX.bmp, which the module note
  // below names as not found.
  qmx::test::WriteFile(node3, qmx::rendaval::test::ReplaceAll(qmx::test::ReadFile(node3), "type=\"NAO\"", "type=\"NXX\""));
  // One load serves both the PDF and the workbook, so both outputs see the same damaged set.
  const DocuSet docu = LoadDocuSet("PROJECT", set.mainFile);

  const fs::path pdf = dir.path() / "report.pdf";
  std::string why;
  ASSERT_TRUE(qmx::report::WritePdf(qmx::report::LayOut(BuildPrintDocument(docu)), pdf.string(), &why)) << why;
  SavePagePictures(pdf, "missing_pictures");
  const std::string text = Shell("pdftotext -raw " + Quote(pdf) + " -");
  // With -raw the note follows its section title after a single line break, which shows it stands
  // in the picture's place.
  EXPECT_NE(text.find("2.1.1. Image View\nPicture not found: " + gone.string()), std::string::npos) << text;
  EXPECT_NE(text.find("2.2.1. Image View\nPicture cannot be read: " + cut.string()), std::string::npos);
  // The module's note may wrap, so its words are matched across any whitespace.
  EXPECT_TRUE(std::regex_search(text, std::regex("Picture\\s+not\\s+found:\\s+NXX\\.bmp"))) << "the module's note";

  const fs::path xlsx = dir.path() / "report.xlsx";
  ASSERT_TRUE(qmx::report::WriteXlsx(ReshapeWorkbook(BuildExcelPages(docu)).workbook, xlsx.string(), &why)) << why;
  // Each Image View sheet is named after its section, and cell A2 has to hold the same note as the
  // PDF.
  const std::string cells =
      Shell("/usr/bin/python3 -c \"import openpyxl,sys; wb=openpyxl.load_workbook(sys.argv[1]); "
            "print(wb['2.1.1. Image View']['A2'].value); print(wb['2.2.1. Image View']['A2'].value)\" " +
            Quote(xlsx) + " 2>&1");
  EXPECT_EQ(cells, "Picture not found: " + gone.string() + "\nPicture cannot be read: " + cut.string() + "\n");
}

TEST(ReportXlsx, ReshapedWorkbookReadsBack) {
  qmx::test::TempDir dir("rendaval");
  const auto installed = InstallSet("project3", dir.path());
  ReshapeResult reshaped = ReshapeWorkbook(BuildExcelPages(LoadDocuSet("PROJECT", installed.mainFile)));
  ASSERT_TRUE(reshaped.ok);
  // The workbook is changed in place by DropContinuationSpacers before it is written and checked.
  DropContinuationSpacers(reshaped.workbook);
  const fs::path xlsx = dir.path() / "report.xlsx";
  std::string why;
  ASSERT_TRUE(qmx::report::WriteXlsx(reshaped.workbook, xlsx.string(), &why)) << why;
  // check_xlsx.py is expected to print only "OK"; its error output is merged in, so any error text
  // breaks the equality.
  const std::string check = Shell("/usr/bin/python3 " + Quote(qmx::test::SourcePath("tests/report/check_xlsx.py")) +
                                " " + Quote(xlsx) + " 2>&1");
  EXPECT_EQ(check, "OK\n");
  fs::create_directories(fs::current_path() / "report_pages");
  fs::copy_file(xlsx, fs::current_path() / "report_pages" / "project3.xlsx", fs::copy_options::overwrite_existing);
  // A path under folders that do not exist has to make WriteXlsx return false.
  EXPECT_FALSE(qmx::report::WriteXlsx(reshaped.workbook, (dir.path() / "no/such/folder/x.xlsx").string(), &why));

  // A workbook that fails half-way leaves the file it was to replace as it was, and nothing beside it.
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  qmx::test::WriteFile(out / "kept.xlsx", "kept");
  // A copy of the good workbook whose last sheet has square brackets in its name, which a sheet
  // name cannot hold, so the write fails only after it has begun.
  qmx::report::Workbook refused = reshaped.workbook;
  refused.sheets.back().name = "no [brackets]";
  EXPECT_FALSE(qmx::report::WriteXlsx(refused, (out / "kept.xlsx").string(), &why));
  EXPECT_EQ(qmx::test::ReadFile(out / "kept.xlsx"), "kept");
  // One entry left means that no file being written remains beside kept.xlsx.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

// ---- the start-up form ---------------------------------------------------------------------

namespace {

// Scripts the message boxes and the launcher while the rig lives, and records what the form shows,
// opens and ends with. The lambdas capture this, so each test declares its rig before its form,
// and the form is destroyed first.
struct FormRig {
  FormRig() {
    qmx::toolkit::SetMessageBoxScript([this](const qmx::toolkit::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      // Only a box whose low four flag bits equal kMbYesNo takes an answer from the queue; every
      // other box is answered OK.
      if ((r.flags & 0xF) != qmx::toolkit::kMbYesNo) return int(qmx::toolkit::kIdOk);
      // Answers are used front first; once the queue is empty, every further Yes/No box gets No.
      const int answer = answers.empty() ? int(qmx::toolkit::kIdNo) : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      return answer;
    });
    qmx::os::SetLauncher([this](const qmx::os::LaunchRequest& r) {
      // Records the file and its first argument joined by a space, which the tests compare with
      // "xdg-open " followed by the report's path.
      opened.push_back(r.file + " " + (r.args.empty() ? std::string() : r.args.front()));
      return 1;
    });
  }
  ~FormRig() {
    // Empty functions take the scripts out again, so later tests get neither this rig's boxes nor
    // its launcher.
    qmx::toolkit::SetMessageBoxScript({});
    qmx::os::SetLauncher({});
  }
  std::unique_ptr<MainForm> Make(const std::string& commandLine) {
    FormServices services;
    // The end of the program is only counted and its status kept, so the test process goes on
    // running.
    services.endProgram = [this](int code) {
      ++ended;
      codes.push_back(code);
    };
    // The save dialog always answers dialogAnswer, whatever its parent, flag or suggested name.
    services.saveDialog = [this](QWidget*, bool, const std::string&) { return dialogAnswer; };
    auto form = std::make_unique<MainForm>(commandLine, services);
    // The form is shown so that isVisible, focus and key presses behave as they do for a user.
    form->show();
    return form;
  }
  // Lets the reports run, ticking the status timer, until both are handled.
  static void Finish(MainForm& form) {
    // OnStatusTimer is called by hand on each 5 ms turn, so the form's progress handling runs
    // whatever its own timer does; the wait gives up after 30000 ms and leaves the test's checks
    // to fail.
    QElapsedTimer t;
    t.start();
    while (form.busy() && t.elapsed() < 30000) {
      QApplication::processEvents();
      form.OnStatusTimer();
      QThread::msleep(5);
    }
  }
  qmx::test::TempDir dir{"rendaval"};
  std::vector<std::string> boxes, opened;
  std::vector<int> answers;  // to Yes/No boxes, in order; No when none is left
  std::string dialogAnswer;
  int ended = 0;
  std::vector<int> codes;  // the exit statuses asked for
};

}  // namespace

TEST(ReportForm, OptionsExcludeEachOtherAndArgumentsAreCheckedOnPress) {
  FormRig rig;
  // "NA*a*b" has three parts separated by stars, so the box says "Count: 3"; an empty command line
  // gives "Count: 0".
  auto form = rig.Make("NA*a*b");
  // The file name and the view box stay disabled until an output kind is checked.
  EXPECT_FALSE(form->fileName()->isEnabled());
  EXPECT_FALSE(form->pdfView()->isEnabled());
  form->pdfCheck()->click();
  form->pdfView()->click();
  EXPECT_TRUE(form->fileName()->isEnabled());
  form->fileName()->setText("x.pdf");
  // Checking Excel unchecks PDF and its view box; unchecking Excel again empties the file name and
  // disables the Excel view box.
  form->excelCheck()->click();
  EXPECT_FALSE(form->pdfCheck()->isChecked());
  EXPECT_FALSE(form->pdfView()->isChecked());
  EXPECT_TRUE(form->excelView()->isEnabled());
  form->excelCheck()->click();
  EXPECT_TRUE(form->fileName()->text().isEmpty());
  EXPECT_FALSE(form->excelView()->isEnabled());
  EXPECT_TRUE(rig.boxes.empty());  // the command line waits for Make Report

  Picture(*form, "rendaval_form.png");

  // Enter presses the focused button.
  form->makeReport()->setFocus();
  // The focused button gets the Return key, and the arguments are checked only then.
  QTest::keyClick(form->makeReport(), Qt::Key_Return);
  EXPECT_EQ(rig.boxes, std::vector<std::string>{"[Bug] Caller's arguments count are not two. Count: 3"});
  // After the argument box the form asks once to end the program.
  EXPECT_EQ(rig.ended, 1);
  rig.boxes.clear();
  // The second form is a temporary, destroyed at the end of this statement; its box is still
  // recorded in the rig.
  rig.Make("")->makeReport()->click();
  EXPECT_EQ(rig.boxes, std::vector<std::string>{"[Bug] Caller's arguments count are not two. Count: 0"});
}

TEST(ReportForm, RefusedExcelNameThenPdfWritesOnlyThePdf) {
  FormRig rig;
  const auto set = InstallSet("na1", rig.dir.path());
  const fs::path oldXlsx = rig.dir.path() / "old.xlsx";
  qmx::test::WriteFile(oldXlsx, "keep");
  auto form = rig.Make("NA*" + set.mainFile.string());
  form->excelCheck()->click();
  form->fileName()->setText(QString::fromStdString(oldXlsx.string()));
  form->makeReport()->click();
  // An existing workbook name is refused outright, with no question, and the button stays enabled
  // for another try.
  EXPECT_EQ(rig.boxes, std::vector<std::string>{"already exist same file name."});
  EXPECT_TRUE(form->makeReport()->isEnabled());
  // A workbook is not written under a PDF's name.
  rig.boxes.clear();
  form->fileName()->setText(QString::fromStdString((rig.dir.path() / "book.pdf").string()));
  form->makeReport()->click();
  ASSERT_EQ(rig.boxes.size(), 1u);
  EXPECT_NE(rig.boxes[0].find("is that of a PDF file"), std::string::npos) << rig.boxes[0];
  EXPECT_TRUE(form->makeReport()->isEnabled());
  // A workbook under a .pdf name is refused before anything is written.
  EXPECT_FALSE(fs::exists(rig.dir.path() / "book.pdf"));

  // A typed PDF name of an existing file is a question: No goes back to the form.
  rig.boxes.clear();
  const fs::path pdf = rig.dir.path() / "old.pdf";
  qmx::test::WriteFile(pdf, "old pdf");
  form->pdfCheck()->click();
  form->fileName()->setText(QString::fromStdString(pdf.string()));
  form->makeReport()->click();
  // An existing PDF name is a question; with no answers queued, the rig answers No, and the old
  // file stays as it was.
  EXPECT_EQ(rig.boxes, std::vector<std::string>{"The file " + pdf.string() +
                                                " already exists.\nDo you want to replace it?"});
  EXPECT_TRUE(form->makeReport()->isEnabled());
  EXPECT_EQ(qmx::test::ReadFile(pdf), "old pdf");

  // Yes replaces it with the whole new report; a name typed without its extension is given it.
  rig.boxes.clear();
  // One Yes is queued for the replace question the next press will ask.
  rig.answers = {qmx::toolkit::kIdYes};
  // "old" has no extension, so it becomes old.pdf, the existing file, which is why the replace
  // question comes up again.
  form->fileName()->setText(QString::fromStdString((rig.dir.path() / "old").string()));
  form->pdfView()->click();
  form->makeReport()->click();
  // The button is disabled as soon as the run starts, before Finish lets it go on.
  EXPECT_FALSE(form->makeReport()->isEnabled());
  FormRig::Finish(*form);
  // Only the replace question was shown; a written report brings no box.
  ASSERT_EQ(rig.boxes.size(), 1u);
  // rfind with position 0 tests that the file now begins with the PDF signature.
  EXPECT_NE(qmx::test::ReadFile(pdf).rfind("%PDF", 0), std::string::npos);
  EXPECT_EQ(qmx::test::ReadFile(oldXlsx), "keep");
  // With the view box checked, the written PDF is opened through the launcher, and the program is
  // ended once.
  EXPECT_EQ(rig.opened, std::vector<std::string>{"xdg-open " + pdf.string()});
  EXPECT_EQ(rig.ended, 1);
  // No name starting with a dot may remain, so the file being written was renamed or removed.
  for (const auto& entry : fs::directory_iterator(rig.dir.path()))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

TEST(ReportForm, ExcelWithoutViewingLeavesTheReportShown) {
  FormRig rig;
  const auto set = InstallSet("project3", rig.dir.path());
  auto form = rig.Make("PROJECT*" + set.mainFile.string());
  const fs::path xlsx = rig.dir.path() / "out.xlsx";
  // selFile takes this path from the scripted save dialog and puts it into the name box.
  rig.dialogAnswer = xlsx.string();
  form->excelCheck()->click();
  form->selFile()->click();
  EXPECT_EQ(form->fileName()->text().toStdString(), xlsx.string());
  form->makeReport()->click();
  FormRig::Finish(*form);
  EXPECT_TRUE(rig.boxes.empty());
  EXPECT_TRUE(fs::exists(xlsx));
  // Without viewing, the form hides itself and its own viewer shows the report; nothing is
  // launched and the program is not ended.
  EXPECT_FALSE(form->isVisible());
  ASSERT_NE(form->viewer(), nullptr);
  EXPECT_TRUE(form->viewer()->isVisible());
  EXPECT_EQ(form->viewer()->status()->text().toStdString(), "Excel file written: " + xlsx.string());
  EXPECT_EQ(rig.ended, 0);
  EXPECT_TRUE(rig.opened.empty());

  // The contents lead to the pages of their chapters.
  QTreeWidget* contents = form->viewer()->contents();
  // The single top-level item is the report, and its last child is chapter 3.
  ASSERT_EQ(contents->topLevelItemCount(), 1);
  EXPECT_EQ(contents->topLevelItem(0)->text(0), "Project Report");
  QTreeWidgetItem* last = contents->topLevelItem(0)->child(contents->topLevelItem(0)->childCount() - 1);
  EXPECT_EQ(last->text(0), "3. Project Inquiry");
  // Choosing a contents item moves the viewer to the page of that chapter, here the last page.
  contents->setCurrentItem(last);
  const int lastPage = form->viewer()->document().PageCount() - 1;
  EXPECT_EQ(form->viewer()->currentPage(), lastPage);
  Picture(*form->viewer(), "rendaval_viewer.png");

  // The pages from the keyboard: Home and End, and zooming keeps the page in sight.
  qmx::report::PageView* pages = form->viewer()->pages();
  QTest::keyClick(pages, Qt::Key_Home);
  EXPECT_EQ(form->viewer()->currentPage(), 0);
  QTest::keyClick(pages, Qt::Key_End);
  EXPECT_EQ(form->viewer()->currentPage(), lastPage);
  // Zooming in and fitting to width keep page 5 as the current page.
  form->viewer()->GoToPage(5);
  pages->ZoomIn();
  EXPECT_EQ(form->viewer()->currentPage(), 5);
  pages->FitToWidth();
  EXPECT_EQ(form->viewer()->currentPage(), 5);

  // Escape closes the viewer from the contents, which ends the run.
  QApplication::setActiveWindow(form->viewer());
  contents->setFocus();
  QTest::keyClick(contents, Qt::Key_Escape);
  EXPECT_FALSE(form->viewer()->isVisible());
  EXPECT_EQ(rig.ended, 1);
}

TEST(ReportForm, ABareNameGoesToTheDocumentsFolderAndTheFullPathIsSaid) {
  FormRig rig;
  const auto set = InstallSet("na1", rig.dir.path() / "docu");
  const fs::path home = rig.dir.path() / "home";
  fs::create_directories(home / "Documents");
  // An unset HOME is kept as an empty string and comes back as an empty HOME.
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", home.c_str(), 1);
  auto form = rig.Make("NA*" + set.mainFile.string());
  form->pdfCheck()->click();
  form->fileName()->setText("cell7");
  form->makeReport()->click();
  FormRig::Finish(*form);
  ::setenv("HOME", oldHome.c_str(), 1);

  // The bare "cell7" becomes HOME/Documents/cell7.pdf: the Documents folder under HOME, with
  // ".pdf" added.
  const std::string line = "PDF file written: " + (home / "Documents" / "cell7.pdf").string();
  EXPECT_TRUE(fs::exists(home / "Documents" / "cell7.pdf"));
  // The same full path is given as the form's status tooltip and as the viewer's visible status
  // text.
  EXPECT_EQ(form->status()->toolTip().toStdString(), line);
  ASSERT_NE(form->viewer(), nullptr);
  EXPECT_EQ(form->viewer()->status()->text().toStdString(), line);
  EXPECT_TRUE(form->viewer()->status()->isVisibleTo(form->viewer()));

  // Ctrl+W closes it from the pages.
  QApplication::setActiveWindow(form->viewer());
  QWidget* pages = form->viewer()->pages();
  pages->setFocus();
  EXPECT_EQ(rig.ended, 0);
  QTest::keyClick(pages, Qt::Key_W, Qt::ControlModifier);
  EXPECT_FALSE(form->viewer()->isVisible());
  EXPECT_EQ(rig.ended, 1);
}

TEST(ReportForm, AWorkbookThatCannotBeWrittenBringsBackTheForm) {
  FormRig rig;
  const auto set = InstallSet("na1", rig.dir.path());
  auto form = rig.Make("NA*" + set.mainFile.string());
  // The folder "no such folder" does not exist, so the write fails with the system's "No such file
  // or directory".
  const fs::path nowhere = rig.dir.path() / "no such folder" / "cell7.xlsx";
  form->excelCheck()->click();
  form->fileName()->setText(QString::fromStdString(nowhere.string()));
  form->makeReport()->click();
  FormRig::Finish(*form);
  ASSERT_EQ(rig.boxes.size(), 1u);
  EXPECT_EQ(rig.boxes[0], "Cannot write the Excel file " + nowhere.string() + ": No such file or directory");
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->makeReport()->isEnabled());
  // After the failure the form comes back with no viewer, and the program goes on running.
  EXPECT_EQ(form->viewer(), nullptr);
  EXPECT_EQ(rig.ended, 0);

  // Another name, and the run goes on to its end.
  rig.boxes.clear();
  const fs::path xlsx = rig.dir.path() / "cell7.xlsx";
  form->fileName()->setText(QString::fromStdString(xlsx.string()));
  // Checking the view box makes the second, good write open through the launcher and end the
  // program.
  form->excelView()->click();
  form->makeReport()->click();
  FormRig::Finish(*form);
  EXPECT_TRUE(rig.boxes.empty());
  EXPECT_TRUE(fs::exists(xlsx));
  EXPECT_EQ(rig.opened, std::vector<std::string>{"xdg-open " + xlsx.string()});
  EXPECT_EQ(rig.ended, 1);
  // What was asked for is written at last: the earlier failure is no longer the outcome.
  EXPECT_EQ(rig.codes, std::vector<int>{0});
}

// A report that was not written ends the program with status 1 however the
// user leaves it; one left before anything failed ends with 0.
TEST(ReportForm, AReportedWriteFailureEndsTheProgramWithStatusOne) {
  // The cases cover leaving after a reported failure and leaving before any run.
  enum Leave { kClose, kEscape, kEnterOnCancel };  // Escape and Enter on it are Cancel
  struct Case {
    const char* name;
    bool fail;
    Leave leave;
    int status;
  };
  for (const Case& c : {Case{"closed after a failed workbook", true, kClose, 1},
                        Case{"Escape after a failed workbook", true, kEscape, 1},
                        Case{"closed before anything ran", false, kClose, 0},
                        Case{"Enter on Cancel before anything ran", false, kEnterOnCancel, 0}}) {
    SCOPED_TRACE(c.name);
    FormRig rig;
    const auto set = InstallSet("na1", rig.dir.path());
    auto form = rig.Make("NA*" + set.mainFile.string());
    // Only the failing cases run a write into a missing folder first, which brings exactly one
    // box.
    if (c.fail) {
      form->excelCheck()->click();
      form->fileName()->setText(QString::fromStdString((rig.dir.path() / "no such folder" / "a.xlsx").string()));
      form->makeReport()->click();
      FormRig::Finish(*form);
      ASSERT_EQ(rig.boxes.size(), 1u);
    }
    switch (c.leave) {
      case kClose: form->close(); break;
      case kEscape: QTest::keyClick(form->fileName(), Qt::Key_Escape); break;
      case kEnterOnCancel: QTest::keyClick(form->cancel(), Qt::Key_Enter); break;
    }
    // Each case must end the program exactly once, with the status the case gives.
    EXPECT_EQ(rig.codes, std::vector<int>{c.status});
  }
}

TEST(ReportForm, MissingDocumentationIsReportedAndTheFormStays) {
  FormRig rig;
  // The main file does not exist, so loading it fails and the box names it.
  auto form = rig.Make("NA*" + (rig.dir.path() / "gone.xml").string());
  form->makeReport()->click();
  FormRig::Finish(*form);
  ASSERT_EQ(rig.boxes.size(), 1u);
  EXPECT_NE(rig.boxes[0].find("gone.xml"), std::string::npos);
  EXPECT_TRUE(form->makeReport()->isEnabled());
  EXPECT_EQ(rig.ended, 0);
}

TEST(ReportForm, CancelWhileWritingLeavesTheTargetAsItWas) {
  struct Case {
    bool excel;
    bool targetExists;
  };
  for (const Case& c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.excel ? "workbook over an existing file" : "new PDF");
    FormRig rig;
    // A large generated set with pictures from the distribution's Image folder, loaded through the
    // main file that WriteBigDocuSet returns.
    const fs::path docu =
        qmx::rendaval::test::WriteBigDocuSet(rig.dir.path() / "docu", 16, 32, qmx::test::DistDir() / "Image");
    const fs::path out = rig.dir.path() / "out";
    fs::create_directories(out);
    const fs::path target = out / (c.excel ? "big.xlsx" : "big.pdf");
    if (c.targetExists) qmx::test::WriteFile(target, "the report of yesterday");
    // The names in the output folder before the run, compared again after cancelling.
    const std::set<std::string> before = FilesIn(out);

    auto form = rig.Make("PROJECT*" + docu.string());
    (c.excel ? form->excelCheck() : form->pdfCheck())->click();
    rig.dialogAnswer = target.string();
    form->selFile()->click();
    form->makeReport()->click();
    // The file being written lies beside its target until it is complete.
    QElapsedTimer t;
    t.start();
    // Polls until a new name shows up in out, the run stops, or 120 seconds have passed.
    while (FilesIn(out).size() == before.size() && form->busy() && t.elapsed() < 120000) {
      QApplication::processEvents();
      form->OnStatusTimer();
      QThread::msleep(2);
    }
    // Exactly one more file means that the report is written under a name of its own beside the
    // target.
    ASSERT_EQ(FilesIn(out).size(), before.size() + 1) << "no file was being written";
    // The status still names the target, not the file being written.
    EXPECT_EQ(form->status()->toolTip().toStdString(), "Writing " + target.string());
    if (!c.excel) Picture(*form, "rendaval_form_running.png");
    // Cancel ends the program at once. Destroying the form afterwards must leave only the earlier
    // names, and any old target unchanged.
    form->cancel()->click();
    EXPECT_EQ(rig.ended, 1);
    form.reset();
    EXPECT_EQ(FilesIn(out), before);
    if (c.targetExists) {
      EXPECT_EQ(qmx::test::ReadFile(target), "the report of yesterday");
    }
  }
}

namespace {

// This process's standard error, gathered into a file while it lives.
class StderrCapture {
public:
  // stderr is flushed first so that text already buffered goes to the old stream. dup keeps the
  // original descriptor, dup2 points descriptor 2 at the file, and the opened descriptor is closed
  // because 2 now refers to the file.
  explicit StderrCapture(fs::path file) : file_(std::move(file)) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(fd, 2);
    ::close(fd);
  }
  // The destructor restores standard error even when an ASSERT leaves the test early.
  ~StderrCapture() { Stop(); }
  // Copies are deleted so that the saved descriptor is restored and closed only once.
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  // What was written; standard error is again what it was.
  std::string Stop() {
    // A second call skips the restoring and only reads the file again.
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
    }
    return qmx::test::ReadFile(file_);
  }

private:
  fs::path file_;
  int saved_ = -1;
};

// Runs the form of `commandLine` to its end, writing `target`: a PDF as a
// typed name (Yes to replacing an existing file), a workbook as chosen in
// the save dialog (which confirms replacing one).
std::unique_ptr<MainForm> RunForm(FormRig& rig, const std::string& commandLine, bool excel, const fs::path& target) {
  auto form = rig.Make(commandLine);
  // The workbook path goes through the save dialog. The PDF path is typed, with one Yes queued,
  // which is used only if a replace question comes up.
  if (excel) {
    form->excelCheck()->click();
    rig.dialogAnswer = target.string();
    form->selFile()->click();
  } else {
    form->pdfCheck()->click();
    form->fileName()->setText(QString::fromStdString(target.string()));
    rig.answers = {qmx::toolkit::kIdYes};
  }
  form->makeReport()->click();
  FormRig::Finish(*form);
  return form;
}

}  // namespace

TEST(ReportForm, AFullDiskLeavesTheTargetAndTheDiskAsTheyWereAndSaysWhy) {
  FormRig rig;
  const std::string commandLine =
      "PROJECT*" +
      qmx::rendaval::test::WriteBigDocuSet(rig.dir.path() / "docu", 4, 32, qmx::test::DistDir() / "Image").string();
  // The reports of yesterday, on the project3 set, that a failed write must leave whole.
  const DocuSet yesterday = LoadDocuSet("PROJECT", InstallSet("project3", rig.dir.path() / "project3").mainFile);
  std::string why;
  const fs::path earlierPdf = rig.dir.path() / "earlier.pdf", earlierXlsx = rig.dir.path() / "earlier.xlsx";
  ASSERT_TRUE(qmx::report::WritePdf(qmx::report::LayOut(BuildPrintDocument(yesterday)), earlierPdf.string(), &why));
  ASSERT_TRUE(qmx::report::WriteXlsx(ReshapeWorkbook(BuildExcelPages(yesterday)).workbook, earlierXlsx.string(), &why));

  for (const bool excel : {false, true}) {
    SCOPED_TRACE(excel ? "workbook" : "PDF");
    const std::string name = excel ? "big.xlsx" : "big.pdf";
    // Where there is room, the report is written whole.
    const fs::path roomy = rig.dir.path() / "roomy" / name;
    fs::create_directories(roomy.parent_path());
    // A write with room gives the full size of the new report, which sizes the small disks below.
    RunForm(rig, commandLine, excel, roomy);
    ASSERT_TRUE(fs::exists(roomy));
    EXPECT_NE(ReadBack(roomy, excel), "");
    const uint64_t size = fs::file_size(roomy);

    for (const bool earlier : {false, true}) {
      SCOPED_TRACE(earlier ? "over the report of yesterday" : "a new file");
      rig.boxes.clear();
      rig.opened.clear();
      rig.ended = 0;
      const fs::path& earlierFile = excel ? earlierXlsx : earlierPdf;
      const uint64_t earlierSize = earlier ? fs::file_size(earlierFile) : 0;
      // Room for the earlier file and half the new one.
      const fs::path folder = rig.dir.path() / (std::string(earlier ? "full-over-" : "full-new-") + name);
      // The disk holds the earlier file plus half of the new report; for example, a 2 MB report
      // and no earlier file give a 1 MB disk, so the write runs out about halfway.
      qmx::rendaval::test::SmallDisk disk(folder, earlierSize + size / 2);
      // GTEST_SKIP ends the whole test here, including the workbook pass.
      if (!disk.ok()) GTEST_SKIP() << "no small disk of the test's own: " << disk.why();
      const fs::path target = folder / name;
      if (earlier) fs::copy_file(earlierFile, target);
      const std::string before = earlier ? qmx::test::ReadFile(target) : std::string();
      // Free space is measured after the earlier file was copied in, so only the failed write
      // could change it.
      const uint64_t freeBefore = disk.Free();

      // Only standard error during the run is captured; Stop puts it back before the checks.
      StderrCapture stderrCapture(rig.dir.path() / "stderr.txt");
      auto form = RunForm(rig, commandLine, excel, target);
      const std::string told = stderrCapture.Stop();

      const std::string failure =
          std::string(excel ? "Cannot write the Excel file " : "Cannot write the PDF file ") + target.string() +
          ": No space left on device";
      std::vector<std::string> boxes;
      // Only a PDF over an existing file brings the replace question; the failure box follows in
      // every case.
      if (earlier && !excel) boxes.push_back("The file " + target.string() + " already exists.\nDo you want to replace it?");
      boxes.push_back(failure);
      EXPECT_EQ(rig.boxes, boxes);
      EXPECT_EQ(form->status()->toolTip().toStdString(), failure);
      if (earlier && !excel) Picture(*form, "rendaval_form_full_disk.png");
      // Standard error carries the same failure prefixed with "Rendaval: ", and no "written" line.
      EXPECT_NE(told.find("Rendaval: " + failure + "\n"), std::string::npos) << told;
      EXPECT_EQ(told.find("written"), std::string::npos) << told;
      EXPECT_TRUE(form->isVisible());
      EXPECT_TRUE(form->makeReport()->isEnabled());
      EXPECT_EQ(form->viewer(), nullptr);
      EXPECT_TRUE(rig.opened.empty());
      EXPECT_EQ(rig.ended, 0);

      // The target as it was, nothing beside it, and every block of the staged file given back.
      EXPECT_EQ(FilesIn(folder), earlier ? std::set<std::string>{name} : std::set<std::string>{});
      if (earlier) {
        EXPECT_TRUE(qmx::test::ReadFile(target) == before) << "the earlier file was changed";
        EXPECT_EQ(ReadBack(target, excel), ReadBack(earlierFile, excel));
      }
      // Equal free space means that every block the file being written took was given back.
      EXPECT_EQ(disk.Free(), freeBefore);
    }
  }
}

TEST(ReportForm, AFullTemporaryFolderLeavesTheWorkbookWhole) {
  FormRig rig;
  const fs::path docu =
      qmx::rendaval::test::WriteBigDocuSet(rig.dir.path() / "docu", 4, 32, qmx::test::DistDir() / "Image");
  const fs::path target = rig.dir.path() / "out" / "big.xlsx";
  fs::create_directories(target.parent_path());
  std::string told;
  {
    // /tmp a disk of 64 KiB for this thread and the report's worker; the
    // test's own folder, and the target in it, on the disk they lie on.
    qmx::rendaval::test::SmallTmp tmp(rig.dir.path(), 64 << 10);
    if (!tmp.ok()) GTEST_SKIP() << "no small /tmp of the test's own: " << tmp.why();
    // Free space on the small /tmp before the run, so that nothing left there can go unseen.
    const uint64_t freeBefore = tmp.Free();
    StderrCapture stderrCapture(rig.dir.path() / "stderr.txt");
    auto form = RunForm(rig, "PROJECT*" + docu.string(), true, target);
    told = stderrCapture.Stop();
    // The message is built only when the check fails, so front() is only read when the list is not
    // empty.
    EXPECT_TRUE(rig.boxes.empty()) << rig.boxes.front();
    EXPECT_NE(form->viewer(), nullptr);
    EXPECT_EQ(tmp.Free(), freeBefore);
  }
  // The success line is read from the captured standard error after the small /tmp is gone.
  EXPECT_NE(told.find("Rendaval: Excel file written: " + target.string() + "\n"), std::string::npos) << told;
  EXPECT_EQ(FilesIn(target.parent_path()), std::set<std::string>{"big.xlsx"});
  // A part larger than the small /tmp, read whole by an independent reader.
  const std::string largest = Shell(
      "/usr/bin/python3 -c \"import zipfile,sys; print(max(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()))\" " +
      Quote(target));
  ASSERT_FALSE(largest.empty());
  EXPECT_GT(std::stoull(largest), 64u << 10) << "no part outgrew /tmp";
  // ReadBack prints the workbook's sheet count, which must be 22 for this generated set.
  EXPECT_EQ(ReadBack(target, true), "22\n");
}

// A legal name of the longest length a folder allows is written: the file
// being written lies beside it under a short name of its own.
TEST(ReportOutput, ANameOfTheLongestLengthIsWritten) {
  qmx::test::TempDir dir("longname");
  const DocuSet set = LoadDocuSet("NA", InstallSet("na1", dir / "na1").mainFile);
  std::string why;
  // For 255 and a workbook the name is 250 'r' characters plus ".xlsx"; for 244 and a PDF it is
  // 240 plus ".pdf".
  for (const size_t length : {size_t(244), size_t(255)}) {
    for (const bool excel : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (excel ? " workbook" : " PDF"));
      const std::string extension = excel ? ".xlsx" : ".pdf";
      const fs::path target = dir / (std::string(length - extension.size(), 'r') + extension);
      const bool written =
          excel ? qmx::report::WriteXlsx(ReshapeWorkbook(BuildExcelPages(set)).workbook, target.string(), &why)
                : qmx::report::WritePdf(qmx::report::LayOut(BuildPrintDocument(set)), target.string(), &why);
      ASSERT_TRUE(written) << why;
      // ReadBack gives "" only when the reader cannot read the file, so any output shows that the
      // file is readable.
      EXPECT_NE(ReadBack(target, excel), "");
      // Each target is removed, so the next pass writes a new file instead of replacing this one.
      fs::remove(target);
    }
  }
}
