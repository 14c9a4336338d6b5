// The main window's table of commands: the shipped menu and toolbar hold
// exactly its commands, and its enabling rules as one table over frame
// states; the Start Monitoring rule by the adapters' definitions, the
// adapter proposals of Add Network Adapter. No display and no window: the
// table and the rules are asked as they are.
#include "app/frame/MainFrame.h"
#include "app/frame/rules/CommandRules.h"
#include "app/model/IOUsr.h"
#include "app/model/NAUsr.h"
#include "app/model/ProjectUsr.h"
#include "app/model/ProjectWorkspace.h"
#include "tests/support/program_services.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <set>

namespace {

using namespace qmx::commands;

// One adapter definition that serves TCP and the serial buses through a
// driver.
std::unique_ptr<NADef> MakeDefinition(const std::string& model) {
  // Each of the three comm types maps to a driver entry that names the same type, so the
  // definition serves all of them.
  auto def = std::make_unique<NADef>();
  def->ID = model;
  def->modelName = model;
  for (const char* type : {"TCP", "RS232C", "RS485"}) def->commTypeMap[type] = CommDriverEntry{type, "Tessivar", "dll", ""};
  return def;
}

// Every test works on a fresh ProjectWorkspace. SetUp runs the base class setup first, then makes
// the TCP-capable definition and the module definition that Module uses.
class CommandRules : public qmx::test::ProgramServicesTest {
protected:
  void SetUp() override {
    ProgramServicesTest::SetUp();
    tcp = Definition("QMX-4101");
    module.ID = "QMX-1808";
    module.modelName = "QMX-1808";
  }

  CProjectUsr* Project(const std::string& commType) {
    // Naming by the number of open projects keeps titles distinct: the first is "Plant0", the next
    // "Plant1".
    CProjectUsr* project = ws.CreateProject("Plant" + std::to_string(ws.Projects().size()), "/tmp");
    project->SetCommType(commType);
    return project;
  }
  CNAUsr* Adapter(const NADef* def, const std::string& title) {
    // The unique_ptr is released only when CreateNA returns an adapter. If it returns null, the
    // adapter is destroyed on return and null is passed back to the caller.
    auto adapter = std::make_unique<CNAUsr>();
    adapter->SetNADef(def);
    TreeItem item = kNoTreeItem;
    CNAUsr* made = ws.CreateNA(title, def->ID, item, adapter.get());
    if (made) adapter.release();
    return made;
  }
  TreeItem Module(CNAUsr* adapter) {
    TreeItem item = kNoTreeItem;
    // The module goes under the adapter's tree item, and CreateIO writes the new item into `item`.
    ws.CreateIO("DI", module.ID, item, &module, adapter->treeItem);
    return item;
  }

  // Definitions outlive the workspace's adapters.
  NADef* Definition(const std::string& model) { return defs.emplace_back(MakeDefinition(model)).get(); }

  // The definitions sit in separate heap objects, so their addresses stay valid even when the
  // vector reallocates as definitions are added.
  std::vector<std::unique_ptr<NADef>> defs;
  NADef* tcp = nullptr;
  IODef module;
  // ws is declared after defs, so it is destroyed first, while its adapters' definitions are still
  // alive.
  ProjectWorkspace ws;
};

// Every command of the table, by menu: a row is a frame state, a column a
// command, 1 enabled.
TEST_F(CommandRules, EnablingMatrixOverFrameStates) {
  const std::vector<int> fileEdit = {
      kIdFileNew, kIdFileOpen, kIdFileClose, kIdFileSave, kIdFileSaveAs, kIdFileDocuPrj, kIdFileDocuNa,
      kIdFileInquiryPrj, kIdFileInquiryNa, kIdFilePrintSetup, kIdAppExit,
      kIdEditAddNa, kIdEditAddModule, kIdEditDelete, kIdEditRename, kIdEditUp, kIdEditDown, kIdEditProperties,
      kIdEditFactoryDefault, kIdEditGenerateXdd};
  const std::vector<int> others = {
      kIdViewAddrMap,
      kIdOnlineScan, kIdOnlineCompare, kIdOnlineDownload, kIdOnlineUpload, kIdOnlineResetPara, kIdOnlineCopyToPrj,
      kIdOnlineSpecialCmds, kIdStartMonitoring, kIdStopMonitoring,
      kIdChkValidPrj, kIdChkValidNa, kIdOptionsConfiguration, kIdToolsBootp, kIdToolsModbusMessenger,
      kIdHelpTopics, kIdHelpFinder, kIdHelpTechData, kIdAppAbout};
  // 20 File and Edit ids plus 19 others must equal the size of the command table, so the matrix
  // covers every command.
  ASSERT_EQ(fileEdit.size() + others.size(), CMainFrame::CommandSpecs().size());

  // What the tab host's active view takes (CanHandleCommand(id, 1)).
  const std::vector<int> noView;
  const std::vector<int> processImage = {kIdOnlineDownload, kIdOnlineUpload};
  const std::vector<int> parameters = {kIdOnlineDownload, kIdOnlineUpload, kIdOnlineResetPara, kIdEditFactoryDefault};
  const std::vector<int> moduleButton = {kIdEditDelete};
  // A row sets up one frame state and gives the expected enable flags in the same column order as
  // the two id lists.
  struct Row {
    const char* state;
    std::function<void()> arrange;
    bool focus;
    const std::vector<int>* view;  // nullptr: no tab host
    bool xdd;                      // the XDD export takes the selection
    const char* fileEdit;
    const char* others;
  };
  CProjectUsr* project = nullptr;
  CNAUsr* adapter = nullptr;
  TreeItem moduleItem = kNoTreeItem;
  // Builds a TCP project with adapter "Line A" and two modules, and keeps the second module's tree
  // item for the module rows.
  auto station = [&] {
    project = Project("TCP");
    adapter = Adapter(tcp, "Line A");
    Module(adapter);
    moduleItem = Module(adapter);
  };
  auto select = [&](TreeItem item) { ws.tree().SelectItem(item); };
  const std::vector<Row> rows = {
      // Columns: File and Edit, then View, Online, Tools and Help.
      //  New Opn Clo Sav SvA DcP DcN InP InN Prt Ext AdN AdM Del Ren Up  Dwn Prp Fct Xdd
      //  Map Scn Cmp Dn  Up  Rst Cpy Spc StM SpM VlP VlN Cfg Btp Msg Hlp Fnd Tch Abt
      {"nothing open", [] {}, false, nullptr, false,
         "1   1   0   0   0   0   0   0   0   1   1   0   0   0   0   0   0   0   0   0",
         "0   0   0   0   0   0   0   0   0   0   0   0   1   1   1   1   1   1   1"},
      {"empty project", [&] { Project("TCP"); }, false, &noView, false,
         "1   1   1   1   1   0   0   0   0   1   1   1   0   0   0   0   0   1   0   0",
         "0   1   0   0   0   0   0   0   0   0   0   0   1   1   1   1   1   1   1"},
      {"project", [&] { station(); select(project->treeItem); }, true, &noView, false,
         "1   1   1   1   1   1   0   1   0   1   1   1   0   1   0   0   0   1   0   0",
         "0   1   0   0   0   0   0   0   1   0   1   0   1   1   1   1   1   1   1"},
      {"project the XDD export takes", [&] { station(); select(project->treeItem); }, true, &noView, true,
         "1   1   1   1   1   1   0   1   0   1   1   1   0   1   0   0   0   1   0   1",
         "0   1   0   0   0   0   0   0   1   0   1   0   1   1   1   1   1   1   1"},
      {"adapter", [&] { station(); select(adapter->treeItem); }, true, &noView, false,
         "1   1   1   1   1   1   1   1   1   1   1   1   1   1   1   0   0   1   0   0",
         "1   1   1   0   0   0   0   1   1   0   1   1   1   1   1   1   1   1   1"},
      {"module, tree focused", [&] { station(); select(moduleItem); }, true, &noView, false,
         "1   1   1   1   1   1   1   1   1   1   1   1   1   1   1   1   1   1   0   0",
         "1   1   1   0   0   0   0   1   1   0   1   1   1   1   1   1   1   1   1"},
      {"module, view focused", [&] { station(); select(moduleItem); }, false, &noView, false,
         "1   1   1   1   1   1   1   1   1   1   1   1   1   0   1   0   0   1   0   0",
         "1   1   1   0   0   0   0   1   1   0   1   1   1   1   1   1   1   1   1"},
      {"module, image view with a module button", [&] { station(); select(moduleItem); }, false, &moduleButton,
       false,
         "1   1   1   1   1   1   1   1   1   1   1   1   1   1   1   0   0   1   0   0",
         "1   1   1   0   0   0   0   1   1   0   1   1   1   1   1   1   1   1   1"},
      {"adapter, process image tab", [&] { station(); select(adapter->treeItem); }, false, &processImage, false,
         "1   1   1   1   1   1   1   1   1   1   1   1   1   0   1   0   0   1   0   0",
         "1   1   1   1   1   0   1   1   1   0   1   1   1   1   1   1   1   1   1"},
      {"module, parameter tab", [&] { station(); select(moduleItem); }, false, &parameters, false,
         "1   1   1   1   1   1   1   1   1   1   1   1   1   0   1   0   0   1   1   0",
         "1   1   1   1   1   1   1   1   1   0   1   1   1   1   1   1   1   1   1"},
      {"adapter, Product View", [&] { station(); ws.namingMode = 1; select(adapter->treeItem); }, true, &noView,
       false,
         "1   1   1   1   1   1   1   1   1   1   1   1   1   1   0   0   0   1   0   0",
         "1   1   1   0   0   0   0   1   1   0   1   1   1   1   1   1   1   1   1"},
      {"monitoring, process image tab", [&] { station(); project->monitoring = 1; select(adapter->treeItem); }, true,
       &processImage, false,
         "1   1   0   1   0   1   1   1   1   1   1   0   0   0   1   0   0   1   0   0",
         "1   0   0   1   0   0   1   0   0   1   1   1   1   1   1   1   1   1   1"},
      {"monitoring, parameter tab", [&] { station(); project->monitoring = 1; select(moduleItem); }, false,
       &parameters, false,
         "1   1   0   1   0   1   1   1   1   1   1   0   0   0   1   0   0   1   1   0",
         "1   0   0   1   0   0   1   0   0   1   1   1   1   1   1   1   1   1   1"},
      {"offline project", [&] {
         project = Project("Offline");
         adapter = Adapter(tcp, "Line B");
         select(adapter->treeItem);
       }, true, &processImage, false,
         "1   1   1   1   1   1   1   1   1   1   1   1   1   1   1   0   0   1   0   0",
         "1   0   0   0   0   0   0   0   0   0   1   1   1   1   1   1   1   1   1"},
  };
  // The workspace is shared across rows, so each row first closes every project and resets
  // namingMode, which the Product View row sets to 1.
  for (const Row& row : rows) {
    while (!ws.Projects().empty()) ws.CloseProject(ws.Projects().front().get());
    ws.namingMode = 0;
    row.arrange();
    CommandContext context;
    context.workspace = &ws;
    context.treeHasFocus = row.focus;
    if (const std::vector<int>* view = row.view) {
      // The view answers 1 only for ids in the row's list. Rows with a null view leave viewHandles
      // unset, meaning there is no tab host.
      context.viewHandles = [view](int id) { return std::count(view->begin(), view->end(), id) ? 1 : 0; };
    }
    if (row.xdd) context.xddExportable = [] { return true; };
    // Joins the 0/1 flags with three spaces to match the row strings. For example, New and Open
    // both enabled give "1   1".
    auto line = [&](const std::vector<int>& ids) {
      std::string got;
      for (int id : ids) {
        got += std::string(got.empty() ? "" : "   ") + (CMainFrame::IsCommandEnabled(id, context) ? "1" : "0");
      }
      return got;
    };
    EXPECT_EQ(line(fileEdit), row.fileEdit) << row.state;
    EXPECT_EQ(line(others), row.others) << row.state;
  }
}

// The ids an element of a menu or toolbar file carries, as the window reads
// them.
std::multiset<int> ResourceIds(const std::string& file, const char* element) {
  // Matches each element start such as `<Item id="42"` and collects the digits. A multiset keeps
  // duplicates, so an id listed twice makes the equality check fail.
  const std::string text = qmx::test::ReadFile(qmx::test::SourcePath("resources/QMX410Tools/ui/" + file));
  const std::regex entry(std::string("<") + element + R"re(\s+id="(\d+)")re");
  std::multiset<int> ids;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
    ids.insert(std::stoi((*it)[1]));
  }
  return ids;
}

// A menu entry without a command in the table would never be enabled, and a
// command without an entry would be a stale row: the menu holds exactly the
// commands and the bars, each once; every toolbar button is a command.
TEST(CommandSpecs, TheShippedMenuHoldsExactlyTheCommandsAndTheBars) {
  // The menu should hold each bar id once plus each command id once.
  std::multiset<int> expected(std::begin(kBarIds), std::end(kBarIds));
  for (const CommandSpec& spec : CMainFrame::CommandSpecs()) expected.insert(spec.id);
  EXPECT_EQ(ResourceIds("menu128.xml", "Item"), expected);

  const std::multiset<int> buttons = ResourceIds("toolbar128.xml", "Button");
  // The toolbar must have at least 10 buttons, and each button's id must resolve to a command in
  // the table.
  EXPECT_GE(buttons.size(), 10u);
  for (int id : buttons) EXPECT_NE(CMainFrame::FindCommandSpec(id), nullptr) << "toolbar button " << id;
}

TEST_F(CommandRules, AnIdWithoutACommandIsNeverEnabled) {
  Project("TCP");
  ws.tree().SelectItem(Adapter(tcp, "Line A")->treeItem);
  CommandContext context;
  context.workspace = &ws;
  context.treeHasFocus = true;
  context.viewHandles = [](int) { return 1; };
  context.xddExportable = [] { return true; };
  // The context answers yes to everything, and File New is enabled, so the ids below stay disabled
  // only because no command in the table carries them.
  ASSERT_TRUE(CMainFrame::IsCommandEnabled(kIdFileNew, context));
  for (int id : {0, 1, int{kIdViewModeCombo}, int{kIdViewLogBar}, qmx::toolkit::kRecentFileFirstId}) {
    EXPECT_FALSE(CMainFrame::IsCommandEnabled(id, context)) << id;
  }
  // Nor is any command without a workspace to read.
  context.workspace = nullptr;
  // Clearing the workspace disables even File New, which was enabled just above with the same
  // context.
  EXPECT_FALSE(CMainFrame::IsCommandEnabled(kIdFileNew, context));
}

// The cases show that the verdict follows the adapters' definitions and their order, not their
// titles. An excluded model as the last adapter disables Start Monitoring, a later online adapter
// enables it again, and an adapter whose only comm type is POWERLINK with no driver does not
// count.
TEST_F(CommandRules, StartMonitoringByTheAdaptersModelNotTheirNames) {
  NADef* excluded = Definition("KX-4410");
  NADef* offline = Definition("QMX-4109");
  offline->commTypeMap.clear();
  offline->commTypeMap["POWERLINK"] = CommDriverEntry{"POWERLINK", "", "", ""};
  struct Case {
    const char* what;
    std::vector<std::pair<const NADef*, std::string>> adapters;
    bool enabled;
  };
  const std::vector<Case> cases = {
      {"an excluded model, then an online one", {{excluded, "KX-4410"}, {tcp, "QMX-4101"}}, true},
      {"an online one, then an excluded model", {{tcp, "QMX-4101"}, {excluded, "KX-4410"}}, false},
      {"the excluded model renamed", {{tcp, "QMX-4101"}, {excluded, "Line 7"}}, false},
      {"an online adapter named like the model", {{excluded, "KX-4410"}, {tcp, "KX-4410 spare"}}, true},
      {"an offline adapter last", {{tcp, "QMX-4101"}, {offline, "QMX-4109"}}, true},
      {"offline only", {{offline, "QMX-4109"}}, false},
  };
  for (const Case& c : cases) {
    while (!ws.Projects().empty()) ws.CloseProject(ws.Projects().front().get());
    CProjectUsr* project = Project("TCP");
    for (const auto& [def, name] : c.adapters) ASSERT_NE(Adapter(def, name), nullptr) << c.what;
    ws.tree().SelectItem(project->treeItem);
    EXPECT_EQ(CanStartMonitoring(ws), c.enabled) << c.what;
  }
}

TEST_F(CommandRules, AdapterProposalsByCommType) {
  CProjectUsr* serial = Project("RS232C");
  // With no adapters yet, a serial project proposes port "1".
  EXPECT_EQ(ProposeAdapterComm(*serial).comPort, "1");
  for (const char* port : {"1", "3"}) {
    ws.tree().SelectItem(serial->treeItem);
    CNAUsr* adapter = Adapter(tcp, std::string("COM") + port);
    adapter->comPort = port;
  }
  // With ports 1 and 3 taken, the lowest free port, "2", is proposed. An RS232C project proposes
  // no node address.
  EXPECT_EQ(ProposeAdapterComm(*serial).comPort, "2");
  EXPECT_EQ(ProposeAdapterComm(*serial).nodeAddress, "");

  CProjectUsr* line = Project("RS485");
  EXPECT_EQ(ProposeAdapterComm(*line).nodeAddress, "1");
  // The settable node range "5, 9" comes from the adapters' definition. ProposeAdapterComm
  // receives only the project, so it reads the range through the adapters.
  NADef* ranged = Definition("QMX-4105");
  ranged->settableNodeAddrRange.value = "5, 9";
  for (const char* node : {"5", "6", "8"}) {
    ws.tree().SelectItem(line->treeItem);
    CNAUsr* adapter = Adapter(ranged, std::string("Node ") + node);
    adapter->nodeAddress = node;
    adapter->comPort = "4";
    adapter->serialSettings = "19200, 8, EVENPARITY, 1";
  }
  // With nodes 5, 6 and 8 taken inside the range 5 to 9, the lowest free node is 7. The port and
  // the serial settings are proposed from the adapters already on the line.
  const AdapterProposal next = ProposeAdapterComm(*line);
  EXPECT_EQ(next.nodeAddress, "7");
  EXPECT_EQ(next.comPort, "4");
  EXPECT_EQ(next.serialSettings, "19200, 8, EVENPARITY, 1");
}

}  // namespace
