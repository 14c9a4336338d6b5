// The other dialogs' decisions without a display: the add-adapter list and
// checks (with the shipped catalogue), what the properties dialog hands over,
// the configuration's OK, the new-project checks, the inquiry file and the
// validation result's tree.
#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"
#include "tests/support/write_targets.h"
#include "tests/ui_dialogs/dialog_fixture.h"

#include "app/model/AppOptions.h"
#include "app/model/NACatalogue.h"
#include "app/model/ProjectUsr.h"
#include "app/ui/dialogs/state/AddNaState.h"
#include "app/ui/dialogs/state/ConfigState.h"
#include "app/ui/dialogs/state/PropertiesState.h"
#include "app/ui/dialogs/state/SmallDialogState.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

using namespace qmx::dialogs;
namespace fs = std::filesystem;

namespace {

// Fixture for the add-adapter state. SetUp parses the catalogue from the distribution folder into
// the fixture's own textIds and catalogue, so every test here reads the same shipped adapters. The
// project starts empty, and each test sets its comm type before building an AddNaState.
class AddNaStateTest : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    // ASSERT in SetUp ends the test at once when the parse does not return 1, so no test runs
    // against a half-filled catalogue.
    ASSERT_EQ(ParseNAFiles(NAListPath(qmx::test::DistDir().string()), textIds, catalogue), 1);
  }
  // Gives the IDs of the definitions that AdaptersForBusType returns, in that order, so a test can
  // compare the offered list with a plain vector of strings.
  std::vector<std::string> Offered(const std::string& busType) {
    std::vector<std::string> ids;
    for (const NADef* def : AdaptersForBusType(catalogue, busType)) ids.push_back(def->ID);
    return ids;
  }
  TextIdMap textIds;
  NACatalogue catalogue;
  CProjectUsr project;
};

TEST_F(AddNaStateTest, ListsTheAdaptersOfTheBusTypeButNotTheHiddenTemplate) {
  EXPECT_EQ(Offered("TCP"), (std::vector<std::string>{"QMX-4101"}));
  // The lowercase "rs485" still finds QMX-4105, so the bus-type lookup does not depend on case.
  EXPECT_EQ(Offered("rs485"), (std::vector<std::string>{"QMX-4105"}));
  // The template product only enters RS422 into the bus types; the adapter
  // that serves RS422 as its further bus is what the user gets.
  EXPECT_EQ(Offered("RS422"), (std::vector<std::string>{"QMX-4105"}));
  // No shipped adapter serves CAN, so the list is empty. The offline case below relies on this to
  // start with no chosen definition.
  EXPECT_EQ(Offered("CAN"), (std::vector<std::string>{}));
}

TEST_F(AddNaStateTest, SerialEntriesAreChecked) {
  // Empty port, settings and node passed to SetPrjCommInfo mean no line is shared yet. The state
  // chooses the adapter itself and fills in the serial defaults.
  project.SetCommType("RS485");
  AddNaState state(catalogue, textIds);
  state.SetPrjCommInfo(&project, kCommRs485, "", "", "");
  ASSERT_NE(state.Chosen(), nullptr);  // QMX-4105, node range 1,99
  EXPECT_EQ(state.BusTypeLine(), " Project Bus Type: RS485");
  // With no shared line, the COM field stays editable and starts at port 1. It gets the adapter's
  // default serial settings and node index 1.
  const AddNaFields fields = state.InitialFields();
  EXPECT_TRUE(fields.comEnabled);
  EXPECT_EQ(fields.comPort, "1");
  EXPECT_EQ(fields.serialSettings, "19200, 8, EVENPARITY, 1");
  EXPECT_EQ(fields.nodeIndex, 1);

  // Each row is one Complete call that breaks exactly one field and names the single box expected.
  // An empty box means accepted. The port must be a whole number from 1 to 65535, so 0, 65536, -1
  // and 1.5 are refused. The node must lie in the adapter's range 1 to 99. The last row passes
  // with the port at its upper bound.
  struct {
    const char* com;
    const char* serial;
    const char* node;
    const char* title;
    const char* box;  // "" accepted
  } const cases[] = {
      {"", "9600", "1", "T", "Fill in a COM port."},
      {"0", "9600", "1", "T", "Input a valid COM port (1-65535 integer)."},
      {"65536", "9600", "1", "T", "Input a valid COM port (1-65535 integer)."},
      {"-1", "9600", "1", "T", "Input a valid COM port (1-65535 integer)."},
      {"1.5", "9600", "1", "T", "Input a valid COM port (1-65535 integer)."},
      {"3", "", "1", "T", "Make serial communication setting by 'detail' button."},
      {"3", "9600", " ", "T", "Select a node address."},
      {"3", "9600", "0", "T", "Node address of selected network adapter can have 1 ~ 99."},
      {"3", "9600", "100", "T", "Node address of selected network adapter can have 1 ~ 99."},
      {"3", "9600", "99", " ", "Input a title."},
      {"65535", "9600", "99", "Line", ""},
  };
  // boxes is cleared per case so each case's messages are compared alone. The first field of the
  // entry is the IP, left empty on a serial line. Complete returns true exactly when no box is
  // expected.
  for (const auto& c : cases) {
    boxes.clear();
    EXPECT_EQ(state.Complete({"", c.com, c.serial, c.node, c.title}), std::string(c.box).empty()) << c.com;
    EXPECT_EQ(boxes, std::string(c.box).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
  }
  // GetResult returns the chosen definition together with the fields of the last accepted
  // Complete. That is the 65535 row, so the IP stays empty and the text reads
  // "|65535|9600|99|Line".
  std::string ip, com, serial, node, title;
  EXPECT_EQ(state.GetResult(ip, com, serial, node, title), state.Chosen());
  EXPECT_EQ(ip + "|" + com + "|" + serial + "|" + node + "|" + title, "|65535|9600|99|Line");
}

TEST_F(AddNaStateTest, JoiningASharedLineAndOfflineProjects) {
  project.SetCommType("RS485");
  AddNaState joining(catalogue, textIds);
  // Passing the shared line's port, settings and node makes the new adapter join that line. The
  // COM field and serial button are locked to the shared values.
  joining.SetPrjCommInfo(&project, kCommRs485, "4", "9600, 8, NOPARITY, 1", "7");
  const AddNaFields fields = joining.InitialFields();
  EXPECT_FALSE(fields.comEnabled);
  EXPECT_FALSE(fields.serialButtonEnabled);
  EXPECT_EQ(fields.comPort + "|" + fields.serialSettings, "4|9600, 8, NOPARITY, 1");
  EXPECT_EQ(fields.nodeIndex, 7);
  int checks = 0;
  joining.SetPropertyCheck([&](CProjectUsr*, int, const std::string&, const std::string&, const std::string& node,
                               const std::string&) {
    ++checks;
    return node == "7" ? qmx::err::kRuleAddressTwice : 1;
  });
  EXPECT_FALSE(joining.Complete({"", "4", "9600, 8, NOPARITY, 1", "7", "A"}));
  EXPECT_TRUE(joining.Complete({"", "4", "9600, 8, NOPARITY, 1", "8", "A"}));
  // Both Complete calls reach the check, so it runs on every entry that passes the local checks,
  // and only node 7 is refused.
  EXPECT_EQ(checks, 2);

  // An offline project needs a definition and a title; a bus type that no
  // adapter serves leaves none.
  project.SetCommType("CAN");
  AddNaState offline(catalogue, textIds);
  // kCommNone with a CAN project leaves no chosen definition. Complete then refuses even a titled
  // entry with the bug box, until Choose sets a definition by hand.
  offline.SetPrjCommInfo(&project, kCommNone, "", "", "");
  boxes.clear();
  EXPECT_FALSE(offline.Complete({"", "", "", "", "Title"}));
  EXPECT_EQ(boxes, (std::vector<std::string>{"[Bug] Cannot find NA definition information."}));
  offline.Choose(catalogue.definitions.front().get());
  // With a definition chosen, an offline entry needs nothing but the title. IP, port, settings and
  // node are all left empty.
  EXPECT_TRUE(offline.Complete({"", "", "", "", "Title"}));

  project.SetCommType("TCP");
  AddNaState tcp(catalogue, textIds);
  tcp.SetPrjCommInfo(&project, kCommTcp, "", "", "");
  boxes.clear();
  // The all-zero address, a multicast address, a three-part address and an empty field are all
  // refused. Each refusal adds one box, which gives four boxes, and the first carries the IP
  // message.
  for (const char* ip : {"0.0.0.0", "224.1.1.1", "10.0.0", ""}) EXPECT_FALSE(tcp.Complete({ip, "", "", "", "T"}));
  EXPECT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0], "Input a IP Address or Check IP Address format.");
  EXPECT_TRUE(tcp.Complete({"192.168.0.10", "", "", "", "T"}));
  // Taken, checked and handed on as the driver reads addresses.
  std::string checkedIp;
  tcp.SetPropertyCheck([&](CProjectUsr*, int, const std::string& ip, const std::string&, const std::string&,
                           const std::string&) {
    checkedIp = ip;
    return 1;
  });
  EXPECT_TRUE(tcp.Complete({" 127.0.0.010 ", "", "", "", "T"}));
  std::string ip, com, serial, node, title;
  tcp.GetResult(ip, com, serial, node, title);
  EXPECT_EQ(ip + "|" + checkedIp, "127.0.0.10|127.0.0.10");
}

TEST_F(DialogTest, PropertiesEditsReachTheObjectOnlyOnOk) {
  // The range text is trimmed and put behind "1,". An empty range falls back to 0 to 127.
  EXPECT_EQ(NodeAddressDefinition(""), "1,0,127");  // not "1," which refuses every address
  EXPECT_EQ(NodeAddressDefinition(" 1,99 "), "1,1,99");

  CProjectUsr project;
  project.SetCommType("RS485");
  // Mapping RS485 to a driver entry makes the adapter a serial one under this RS485 project, so
  // its rows show the COM port and serial settings.
  adapterDef.commTypeMap["RS485"] = CommDriverEntry{"RS485", "Tessivar", "dll", ""};
  // The last value of each spec item is its visibility. Output Max. Size is 0, and the loop below
  // also hides three more items, so none of them appear in Rows.
  adapterDef.maxExpansion = {"T_MaxExpansion", "Max. Expansion", "", "32", "", 1};
  adapterDef.inputMaxSize = {"T_InputMaxSize", "Input Max. Size", "", "128", "Byte", 1};
  adapterDef.outputMaxSize = {"T_OutputMaxSize", "Output Max. Size", "", "128", "Byte", 0};
  for (SpecItem* hidden : {&adapterDef.dimension, &adapterDef.powerDissipation, &adapterDef.maxPowerForIOs})
    hidden->visible = 0;
  adapter.comPort = "1";
  adapter.serialSettings = "9600, 8, NOPARITY, 1";
  adapter.nodeAddress = "3";
  project.AddAdapter(&adapter);

  // The comm check starts by answering kRuleComPort. As the expectations show, this result makes
  // OnOK ask whether to apply the serial settings to all adapters.
  int checkResult = qmx::err::kRuleComPort;
  std::string checked;
  int applied = 0;
  const TextIdMap textIds;
  PropertiesState state(textIds, errors);
  // The frame gives the state three callbacks: the project that owns the adapter, the comm check
  // that receives the edited texts, and the apply step. The apply step counts its calls and
  // reports success.
  state.SetFrame({[&](CNAUsr&) { return &project; },
                  [&](CNAUsr&, int, const AdapterCommTexts& texts) {
                    checked = texts.comPort + "|" + texts.nodeAddress;
                    return checkResult;
                  },
                  [&](CNAUsr&) { return ++applied > 0; }});
  state.SetTarget(&adapter, "NA");
  std::vector<std::string> rows;
  // Each row is listed as name=value|definition. A unit is shown in parentheses after the name, as
  // in "Input Max. Size (Byte)". The empty node range shows up as "1,0,127".
  for (const PropertyRow& r : state.Rows()) rows.push_back(r.name + "=" + r.value + "|" + r.definition);
  EXPECT_EQ(rows, (std::vector<std::string>{"Com Port=1|1,1,65535", "Serial Comm. Set=9600, 8, NOPARITY, 1|",
                                            "Node Address=3|1,0,127", "Model Name=QMX-T|",
                                            "Input Max. Size (Byte)=128|", "Max. Expansion=32|"}));

  // The edited port is what OK checks; No to "apply to all" keeps the
  // dialog open and the adapter as it was, Yes hands the edit over.
  state.Edit("Com Port", "2");
  state.Edit("Model Name", "X");  // not settable
  // The queued reply answers the first question box. The later OnOK finds the queue empty and goes
  // on as Yes.
  answers = {7};
  EXPECT_EQ(state.OnOK(), 0);
  EXPECT_EQ(boxes.back(), "Do you want to apply new parameters of serial communication to all network adapter?");
  // The check saw the edited port 2 and the unchanged node 3, while the adapter itself still holds
  // port 1 with no change flag.
  EXPECT_EQ(checked, "2|3");
  EXPECT_EQ(adapter.comPort + "|" + std::to_string(adapter.channelChanged), "1|0");
  EXPECT_EQ(state.OnOK(), 1);  // Yes
  EXPECT_EQ(adapter.comPort + "|" + std::to_string(adapter.channelChanged), "2|1");
  EXPECT_EQ(applied, 1);
  // The edit to Model Name was ignored, because the row is not settable.
  EXPECT_EQ(adapter.GetModelName(), "QMX-T");
  // With the check now reporting a duplicate address, OK shows "Rule -107." and keeps the
  // adapter's node at 3.
  checkResult = qmx::err::kRuleAddressTwice;
  state.Edit("Node Address", "4");
  boxes.clear();
  EXPECT_EQ(state.OnOK(), 0);
  EXPECT_EQ(boxes, (std::vector<std::string>{"Rule -107."}));
  EXPECT_EQ(adapter.nodeAddress, "3");

  // A project of no communication shows its three fixed rows only.
  project.SetCommType("Offline");
  // An offline project gives three fixed rows. OK on them succeeds without any comm check.
  project.filePath = "/p/a.KPX";
  state.SetTarget(&project, "PROJECT");
  EXPECT_EQ(state.Rows().size(), 3u);
  EXPECT_EQ(state.OnOK(), 1);

  // The project's interval: an edit that was not confirmed reaches neither
  // the project nor its adapters; OK gives it to both.
  project.SetCommType("TCP");
  // A TCP project adds two interval rows to the three fixed ones. Edits stay in the dialog until
  // OK, so the project's pair still sums to 1000 and the adapter keeps 500.
  state.SetTarget(&project, "PROJECT");
  ASSERT_EQ(state.Rows().size(), 5u);
  state.Edit("Communication Interval", "2000");
  state.Edit("View Update Time", "900");
  EXPECT_EQ(project.CommInterval() + project.ViewUpdateTime(), 1000);
  EXPECT_EQ(adapter.UpdateTime(), 500);
  EXPECT_EQ(project.CommIntervalChanged() + project.ViewUpdateTimeChanged(), 0);
  // OK writes both values, sets both changed flags and passes the communication interval on to the
  // adapter's update time.
  EXPECT_EQ(state.OnOK(), 1);
  EXPECT_EQ(project.CommInterval(), 2000);
  EXPECT_EQ(project.ViewUpdateTime(), 900);
  EXPECT_EQ(project.CommIntervalChanged() + project.ViewUpdateTimeChanged(), 2);
  EXPECT_EQ(adapter.UpdateTime(), 2000);

  // While monitoring the interval is only shown.
  project.monitoring = 1;
  state.SetTarget(&project, "PROJECT");
  // While monitoring, row 3 is shown but locked, and row 4 stays settable. The edit to the locked
  // interval is dropped on OK.
  EXPECT_FALSE(state.Rows()[3].settable);
  EXPECT_TRUE(state.Rows()[4].settable);
  state.Edit("Communication Interval", "100");
  EXPECT_EQ(state.OnOK(), 1);
  EXPECT_EQ(project.CommInterval(), 2000);
}

TEST_F(DialogTest, ConfigurationAppliesOnlyOnAValidOk) {
  AppOptions options;
  int saves = 0;
  // The save callback counts its calls, so the test can tell whether Complete saved anything.
  ConfigState state(options, [&] { return ++saves; });
  const std::vector<ConfigRow> rows = state.Rows("/prj");
  ConfigState::Entries entries;
  // Only rows that have a value become entries, keyed by EntryKey. There are 14 of them, and the
  // folder row shows the folder passed to Rows.
  for (const ConfigRow& row : rows) {
    if (row.hasValue) entries[ConfigState::EntryKey(row)] = row.value;
  }
  EXPECT_EQ(entries.size(), 14u);
  EXPECT_EQ(entries["Project Default Folder"], "/prj");

  // Complete with unchanged entries accepts them without calling save.
  ASSERT_TRUE(state.Complete(entries));  // no change: not saved
  EXPECT_EQ(saves, 0);

  struct {
    const char* key;
    const char* value;
    const char* box;
  } const refusals[] = {
      {"Project Default Folder", " ", "Choose a Project Default folder."},
      {"Max Log Display", "0", "Input a integer value in max. log display (1-65535)."},
      {"Max Log Display", "65536", "Input a integer value in max. log display (1-65535)."},
      {"Max File Size (MB)", "101", "Input a integer value in max. file size (MB) (1-100)."},
      {"Erase Old Log File (Days)", "x", "Input a integer value in Erase Old Log File (1-100)."},
  };
  const AppOptions before = options;
  // After each refusal, View Mode and MaxWndDisplay are still as before, so a refused Complete
  // applies no field at all, not even the valid ones.
  for (const auto& r : refusals) {
    ConfigState::Entries edited = entries;
    edited["View Mode"] = "Product View";  // applied only when all is well
    edited[r.key] = r.value;
    boxes.clear();
    EXPECT_FALSE(state.Complete(edited));
    EXPECT_EQ(boxes, (std::vector<std::string>{r.box}));
    EXPECT_EQ(options.ViewMode, before.ViewMode);
    EXPECT_EQ(options.MaxWndDisplay, before.MaxWndDisplay);
  }
  EXPECT_EQ(saves, 0);

  ConfigState::Entries edited = entries;
  // Flipping this entry must change only the file flag of index 3. The window flag of the same
  // index stays as it was.
  edited["Log File Enable/Developer Info"] = options.FileEnable[3] ? "False" : "True";
  edited["Max Log Display"] = "50";  // below the grid's range, within OK's
  ASSERT_TRUE(state.Complete(edited));
  // One valid change gives exactly one save. The value 50 is applied although the grid's own range
  // would not take it.
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(options.FileEnable[3], before.FileEnable[3] ? 0 : 1);
  EXPECT_EQ(options.WndEnable[3], before.WndEnable[3]);
  EXPECT_EQ(options.MaxWndDisplay, 50);
  EXPECT_EQ(options.PrjUsrFolder, before.PrjUsrFolder);  // the folder shown was not changed
}

TEST_F(DialogTest, NewProjectAsksAndDeletesNothing) {
  qmx::test::TempDir dir("newprj");
  qmx::test::WriteFile(dir / "Line.KPX", "old");
  // The callback reports "Open" as the name of an already opened project. The state asks it during
  // Complete.
  ProjectNewState state([](const std::string&, const std::string& name) { return name == "Open"; });
  const std::string folder = dir.path().string();
  struct {
    const char* name;
    const char* folder;
    int bus;
    const char* box;
  } const refusals[] = {
      {"  ", "f", 0, "Please, input a project name."},
      {"A", "f", -1, "Please, select a bus type."},
      {"A", " ", 0, "Please, select a project directory."},
      {"a/b", "f", 0, "Project name cannot have / : \" * ? \\ < > |"},
      {"a|b", "f", 0, "Project name cannot have / : \" * ? \\ < > |"},
      {"Open", "f", 0, "The project name exists in opened project. Please input another name."},
  };
  for (const auto& r : refusals) {
    boxes.clear();
    EXPECT_FALSE(state.Complete(r.name, r.folder, r.bus)) << r.name;
    EXPECT_EQ(boxes, (std::vector<std::string>{r.box}));
  }
  // A refused Complete stores no bus type, so it stays -1.
  EXPECT_EQ(state.BusType(), -1);

  answers = {7};
  // The existing file is found even though the case differs. The queued No refuses the overwrite.
  EXPECT_FALSE(state.Complete("line", folder, 1));  // the file exists (any case); No
  EXPECT_EQ(boxes.back(), "Project name already exists. Do you want to overwrite it?");
  // The name is trimmed and the overwrite accepted, but the old file still reads "old". The state
  // only records that it is to be replaced.
  EXPECT_TRUE(state.Complete(" Line ", folder, 1));  // Yes
  EXPECT_TRUE(state.ReplaceExistingFile());
  EXPECT_EQ(qmx::test::ReadFile(dir / "Line.KPX"), "old");
  // Bus index 1 is reported as BusType 2, the index plus one.
  EXPECT_EQ(state.Name() + "|" + std::to_string(state.BusType()), "Line|2");
  // A name with no file clears the earlier overwrite flag.
  EXPECT_TRUE(state.Complete("Fresh", folder, 0));
  EXPECT_FALSE(state.ReplaceExistingFile());
}

TEST(InquiryCsv, BlankAfterTheDataCommasAndQuotedFields) {
  // The scope decides the middle part of the name: "project" gives _Prj_, and "NA" gives _NA_.
  EXPECT_EQ(InquiryDefaultFileName("P1", "project"), "P1_Prj_Inquiry");
  EXPECT_EQ(InquiryDefaultFileName("N1", "NA"), "N1_NA_Inquiry");
  // Rows are numbered from 1 after the header and a blank line. Fields are joined by ", " and each
  // line ends in CRLF. A field with a comma, a quote or a leading space is quoted, with its quotes
  // doubled. An empty field is written empty.
  EXPECT_EQ(InquiryCsvText({{"2", "QMX-1808", "12-345"}, {"0", "Pt100, 2-wire", "say \"hi\""}, {"1", " x", ""}}),
            "No,Quantity,Model Name,Part No.\r\n"
            "\r\n"
            "1, 2, QMX-1808, 12-345\r\n"
            "2, 0, \"Pt100, 2-wire\", \"say \"\"hi\"\"\"\r\n"
            "3, 1, \" x\", \r\n");
}

// The quantities of a parts list are typed by hand: a list that does not
// fit leaves the earlier file as it was (cmp), nothing beside it, and the
// box and the line say why in the system's words.
TEST_F(DialogTest, APartsListThatDoesNotFitLeavesTheEarlierFileAndSaysWhy) {
  qmx::test::TempDir dir("inquiry");
  const fs::path earlier = dir / "earlier.csv";
  const std::vector<InquiryRow> few = {{"2", "QMX-1808", "12-345"}};
  ASSERT_EQ(SaveInquiryCsv(earlier.string(), few), 1);
  const fs::path folder = dir / "disk";
  // A 16 KiB (16384-byte) disk of the test's own. The 2000 rows of about fifty bytes each need far
  // more, so the save must run out of space.
  qmx::test::SmallDisk disk(folder, 16 << 10);
  if (!disk.ok()) GTEST_SKIP() << "no small disk of the test's own: " << disk.why();
  const fs::path target = folder / "parts.csv";
  fs::copy_file(earlier, target);
  const uint64_t freeBefore = disk.Free();
  std::vector<InquiryRow> many(2000, InquiryRow{"7", "QMX-3404 analog input, 4 channels", "34-04-001"});

  // The failed save returns 0. cmp -s exits 0 only when both files are identical, so the earlier
  // content survives.
  EXPECT_EQ(SaveInquiryCsv(target.string(), many), 0);
  EXPECT_EQ(std::system(("cmp -s '" + earlier.string() + "' '" + target.string() + "'").c_str()), 0);
  // One entry in the folder and unchanged free space mean no partial or temporary file was left
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_EQ(disk.Free(), freeBefore);
  // The box and the log entry carry the same code, file and system cause, in two different
  // layouts.
  EXPECT_EQ(boxes, (std::vector<std::string>{"Cannot save the file. Check if the file exists or using.\nError Code: "
                                             "-1035. File: " + target.string() + ". Cause: No space left on device."}));
  EXPECT_TRUE(log.Has("[Error Code: -1035] Cannot save the file. Check if the file exists or using. File: " +
                          target.string() + ". Cause: No space left on device.",
                      qmx::kLogError));
}

// A parts list meets links and a read-only file as every writer of a
// user's file does (tests/support/write_targets.h).
TEST_F(DialogTest, APartsListFollowsALinkAndAReadOnlyFileIsRefused) {
  qmx::test::TempDir dir("inquiry");
  const std::vector<InquiryRow> rows = {{"2", "QMX-1808", "12-345"}};
  // Saves the one-row list to the target, gathers any boxes into said for the helper to compare,
  // and reports whether SaveInquiryCsv returned 1.
  const auto save = [&](const fs::path& target, std::string& said) {
    boxes.clear();
    const bool saved = SaveInquiryCsv(target.string(), rows) == 1;
    for (const std::string& box : boxes) said += box + "\n";
    return saved;
  };
  // The file reached through the link must hold exactly the CSV text of the rows.
  EXPECT_EQ(qmx::test::ReadFile(qmx::test::ExpectLinksWrittenThrough(
                dir.path(), "parts.csv", save,
                ". Cause: No such file or directory: the link leads to " +
                    (dir.path() / "away" / "../unplugged/parts.csv").string() + ".")),
            InquiryCsvText(rows));
  qmx::test::ExpectReadOnlyRefused(dir.path(), "parts.csv", save, ". Cause: Permission denied.");
}

// A desktop without a text viewer: the box names the program that was tried
// (not the Windows name) and the saved file, so it can be opened by hand.
TEST_F(DialogTest, AViewerThatCannotRunIsNamedWithTheFile) {
  qmx::test::TempDir empty("no-viewer");
  // PATH is pointed at an empty folder so no viewer program can be found. It is restored right
  // after the call so later tests see the real PATH.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", empty.path().c_str(), 1);
  const int result = OpenInTextViewer("/data/parts list.csv", empty.path().string());
  ::setenv("PATH", oldPath.c_str(), 1);
  // A viewer that cannot start gives 0 and one box naming xdg-open and the file.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(boxes, (std::vector<std::string>{
                       "Cannot run xdg-open. Error Code: -1009. API Code: -2.\nFile: /data/parts list.csv."}));
}

// A viewer that ran and opened nothing is told as one that cannot run, with
// the file. An xdg-open that finds no program for CSV files ends with 3
// ("no method"); it starts, and its end reaches the user from the thread
// that waited for it.
TEST_F(DialogTest, AViewerThatEndsWithoutOpeningTheFileIsToldWithTheFile) {
  // An xdg-open exit of 0 leaves no box. The gedit exit of 1 leaves the first of the two boxes
  // expected below.
  EXPECT_EQ(ReportViewerEnd("xdg-open", 0, "/data/parts.csv"), 0);
  EXPECT_EQ(ReportViewerEnd("gedit", 1, "/data/parts.csv"), 1);
  qmx::test::TempDir bin("no-csv-program");
  // A fake xdg-open that only exits with 3, made executable by owner_all and found first through
  // PATH.
  qmx::test::WriteFile(bin / "xdg-open", "#!/bin/sh\nexit 3\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  std::mutex mutex;
  std::condition_variable shown;
  // The box hook locks the mutex and notifies, because the viewer's end is reported from another
  // thread, and the main thread waits below for that box.
  qmx::Services().messageBox = [&](const std::string& text, unsigned) {
    std::lock_guard lock(mutex);
    boxes.push_back(text);
    shown.notify_all();
    return 1;  // OK
  };
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", bin.path().c_str(), 1);
  // The program started, so the call returns 1. Its exit code arrives later as a box.
  EXPECT_EQ(OpenInTextViewer("/data/parts list.csv", bin.path().string()), 1);
  ::setenv("PATH", oldPath.c_str(), 1);
  std::unique_lock lock(mutex);
  // Waits up to 30 seconds, under the mutex, until the second box has come.
  ASSERT_TRUE(shown.wait_for(lock, std::chrono::seconds(30), [&] { return boxes.size() == 2; }));
  EXPECT_EQ(boxes, (std::vector<std::string>{
                       "gedit did not open the file. Error Code: -1009. gedit exit code: 1.\nFile: /data/parts.csv.",
                       "No program opens CSV files. Error Code: -1009. xdg-open exit code: 3.\nFile: /data/parts "
                       "list.csv."}));
  EXPECT_TRUE(log.Has("[Error Code: -1009] No program opens CSV files. xdg-open exit code: 3. File: /data/parts "
                      "list.csv.",
                      qmx::kLogError));
}

TEST_F(DialogTest, ValidationRowsFormThreeLevels) {
  ValidationList items;
  auto add = [&](const char* kind, const char* text, int code) {
    // Each item carries a kind, a text and a code. A nonzero code gets a fix text, and a zero code
    // gets none.
    items.push_back(std::make_unique<ValidationItem>(kind, 1, text, 0, code, code ? "fix it" : ""));
  };
  add("Error", "stray", -101);
  add("PROJECT", "Project: P", 0);
  add("Error", "N1", -107);
  add("Loc", "N1", 0);
  add("IO", "01: A", 0);
  add("Error", "Power", -101);
  add("Error", "Group", -105);
  add("Loc", "N2", 0);
  add("Error", "Size", -103);
  std::vector<std::string> plan;
  for (const ValidationRowPlan& row : PlanValidationRows(items))
    plan.push_back(std::to_string(row.parent) + " " + row.text + " " + row.errorNumber);
  // A PROJECT or Loc row, and an Error before any header, go to the top (-1). An Error goes under
  // the last header row, IO goes under the last Loc, and an Error after an IO goes under that IO.
  // So N1 is under 1, 01: A under 3, Power and Group under 4, and Size under 7. The number is left
  // blank for code 0.
  EXPECT_EQ(plan, (std::vector<std::string>{"-1 stray -101", "-1 Project: P ", "1 N1 -107", "-1 N1 ", "3 01: A ",
                                            "4 Power -101", "4 Group -105", "-1 N2 ", "7 Size -103"}));
  // The lowercase "project" still maps to Project, while "IO" gets Undefined.
  EXPECT_EQ(ValidationKindText("project"), "Project");
  EXPECT_EQ(ValidationKindText("NA"), "Network Adapter");
  EXPECT_EQ(ValidationKindText("IO"), "Undefined");
}

}  // namespace
