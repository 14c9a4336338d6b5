// The frame's selection services and structure operations on a project tree
// built in code: fall-backs and refusals with their codes, log lines and
// boxes, position look-ups at the edges, numbering and labels after changes.
#include "tests/frame_selection/workspace_fixture.h"

namespace {

// The fixture adds one adapter definition and three module definitions to the inherited
// catalogues. Each test builds its tree objects from these through Station or through its own
// calls.
class Selection : public WorkspaceTest {
protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    // The definition's ID is NA_OFF, but Station asks for na_off, so these tests rely on the ID
    // lookup ignoring letter case.
    auto na = std::make_unique<NADef>();
    na->ID = "NA_OFF";
    na->modelName = "QMX-NA";
    na->iconIdx = 1;
    // A module created under this adapter is expected to copy this byte order, as checked in the
    // naming test.
    na->byteOrderMode = 2;
    // This gives the definition a communication entry named Offline, the type that Station sets on
    // its project.
    na->commTypeMap["Offline"] = CommDriverEntry{"Offline", "", "", ""};
    adapters.definitions.push_back(std::move(na));
    for (const char* id : {"IO_A", "IO_B", "IO_C"}) {
      auto io = std::make_unique<IODef>();
      io->ID = id;
      io->modelName = std::string("Model-") + id;
      io->description = std::string("Desc ") + id;
      // The naming test reads this value back as the tree image of a newly created module.
      io->iconIdx = 4;
      // Only IO_B is marked as unable to communicate. CollectIOUsrs with flag 0 is therefore
      // expected to leave it out.
      io->canCommunication = std::string(id) != "IO_B";
      // Each definition is registered under a file name built from its ID, for example IO_A.xml.
      modules.Register(std::move(io), std::string(id) + ".xml");
    }
  }

  // A project "P" with one adapter "N1" and modules A, B, C (numbered).
  CNAUsr* Station() {
    // CreateProject leaves the new project's item selected, as the project test checks. That
    // selection is where CreateNA below places the adapter.
    project = ws.CreateProject("P", "/tmp/prj");
    project->SetCommType("Offline");
    // naItem receives the adapter's tree item through the reference argument.
    CNAUsr* na = ws.CreateNA("N1", "na_off", naItem, nullptr);
    for (const char* id : {"IO_A", "IO_B", "IO_C"}) {
      TreeItem item = kNoTreeItem;
      // The handle is pushed first and ioItems.back() is passed, so CreateIO writes the new item
      // straight into the stored element. Index i of ioItems and ioObjects then belongs to the
      // same module.
      ioItems.push_back(item);
      ioObjects.push_back(ws.CreateIO(std::string("M") + id, id, ioItems.back(), nullptr, naItem));
    }
    // Module labels get their "NN: " prefix only when renumbering runs. Without this call the
    // labels the tests compare would lack numbers.
    ws.ReNumberingIOsDispath("PROJECT", project->treeItem);
    // The log is cleared so that each test sees only the lines its own calls produce.
    log.Clear();
    return na;
  }

  // Collects the texts of the parent's direct children, in tree order.
  std::vector<std::string> Labels(TreeItem parent) {
    std::vector<std::string> labels;
    for (TreeItem child : ws.tree().Children(parent)) labels.push_back(ws.tree().GetItemText(child));
    return labels;
  }

  // The members below are filled in by Station. ioItems and ioObjects hold IO_A, IO_B and IO_C at
  // indices 0, 1 and 2.
  CProjectUsr* project = nullptr;
  TreeItem naItem = kNoTreeItem;
  std::vector<TreeItem> ioItems;
  std::vector<CIOUsr*> ioObjects;
};

TEST_F(Selection, EmptyWorkspaceAnswersNothingAndStaysSilent) {
  // The object starts non-null and the text non-empty, so the checks below prove that the call
  // clears both outputs.
  Wrapper* object = reinterpret_cast<Wrapper*>(1);
  std::string text = "x";
  // With no project open the call returns kNoTreeItem, even though a label and show flag 1 are
  // passed.
  EXPECT_EQ(ws.GetSelUsrObj(object, text, "Cmd", 1), kNoTreeItem);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(text, "");
  // No project open: no line and no box for the missing selection.
  EXPECT_TRUE(ErrorLines().empty());
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(Selection, NothingSelectedFallsBackToTheFirstProjectButFindsNoSelectedProject) {
  CNAUsr* na = Station();
  // With nothing selected, GetSelUsrObj falls back to the first project. The adapter and project
  // look-ups below find nothing.
  ws.tree().SelectItem(kNoTreeItem);

  Wrapper* object = nullptr;
  std::string text;
  EXPECT_EQ(ws.GetSelUsrObj(object, text, "Cmd", 1), project->treeItem);
  EXPECT_EQ(object, project);
  EXPECT_EQ(text, "P");

  CNAUsr* adapter = na;
  EXPECT_EQ(ws.GetSelNAUsr(adapter, text, "Cmd", 1), kNoTreeItem);
  EXPECT_EQ(adapter, nullptr);

  // The item starts non-empty so the test can see it being reset.
  TreeItem item = 7;
  EXPECT_EQ(ws.GetSelectedProject(&item, "Cmd", 1), nullptr);
  EXPECT_EQ(item, kNoTreeItem);
  // There is one line for each failing call, in call order. GetSelUsrObj adds none because its
  // fall-back succeeded.
  EXPECT_EQ(ErrorLines(), (std::vector<std::string>{
                              "[Error Code: -1008] Cannot find a selected Network Adapter. Func: Cmd",
                              "[Error Code: -1000] Cannot find a selected project. Func: Cmd"}));
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].text, "Cannot find a selected Network Adapter. Error Code: -1008");
  EXPECT_EQ(Boxes()[1].text, "Cannot find a selected project. Error Code: -1000.");
  EXPECT_EQ(Boxes()[1].flags, qmx::kBoxIconStop);

  // Without a label nothing is logged, without show nothing is shown.
  log.Clear();
  Boxes().clear();
  // A null item pointer is accepted.
  EXPECT_EQ(ws.GetSelectedProject(nullptr, "", 0), nullptr);
  EXPECT_TRUE(ErrorLines().empty());
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(Selection, AdapterIsFoundFromItsModulesButNotFromItsProject) {
  CNAUsr* na = Station();
  CNAUsr* adapter = nullptr;
  std::string text;
  ws.tree().SelectItem(ioItems[2]);
  EXPECT_EQ(ws.GetSelNAUsr(adapter, text, "Cmd", 0), naItem);
  EXPECT_EQ(adapter, na);
  // An adapter's label is its name followed by "(Pos: n)".
  EXPECT_EQ(text, "N1 (Pos: 1)");

  int position = 0;
  EXPECT_EQ(ws.GetSelNAAndIOPos(position, "Cmd", 0), na);
  // The position is 3 for the third module. Selecting the adapter itself gives -1.
  EXPECT_EQ(position, 3);
  ws.tree().SelectItem(naItem);
  EXPECT_EQ(ws.GetSelNAAndIOPos(position, "Cmd", 0), na);
  EXPECT_EQ(position, -1);

  ws.tree().SelectItem(project->treeItem);
  // GetSelNAUsr is called with show 0 and only logs. GetSelNAAndIOPos is called with show 1 and
  // logs the item's type, so only one box appears.
  EXPECT_EQ(ws.GetSelNAUsr(adapter, text, "Cmd", 0), kNoTreeItem);
  EXPECT_EQ(ws.GetSelNAAndIOPos(position, "Cmd", 1), nullptr);
  EXPECT_EQ(ErrorLines(), (std::vector<std::string>{
                              "[Error Code: -1008] Cannot find a selected Network Adapter. Func: Cmd",
                              "[Error Code: -1007] Undefined Wrapper type. Type: PROJECT. Func: Cmd"}));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Undefined Wrapper type. Error Code: -1007.");

  // The project of an adapter is its parent's object.
  EXPECT_EQ(ws.GetPrjUsrOfNA(naItem), project);
  EXPECT_EQ(ws.ProjectOf(*na), project);
  EXPECT_EQ(ws.AdapterOf(*ioObjects[1]), na);
}

TEST_F(Selection, ModulesByPositionAtTheEdges) {
  Station();
  // Positions start at 1. Position 4 is past the end and gives null with no log line. Position 0
  // gives null together with a Bug line.
  EXPECT_EQ(ws.GetIOUsrObjByPos(naItem, 1), ioObjects[0]);
  EXPECT_EQ(ws.GetIOUsrObjByPos(naItem, 3), ioObjects[2]);
  EXPECT_EQ(ws.GetIOUsrObjByPos(naItem, 4), nullptr);
  EXPECT_TRUE(log.Records().empty());
  EXPECT_EQ(ws.GetIOUsrObjByPos(naItem, 0), nullptr);
  EXPECT_EQ(ErrorLines(),
            std::vector<std::string>{"[Bug] Cannot find IO Usr Obj by index. iSlotNo:0. Func: GetIOUsrObjByPos."});

  std::vector<CIOUsr*> all, communicating;
  // Flag 1 collects every module. Flag 0 collects only modules whose definition can communicate,
  // so IO_B is dropped.
  ws.CollectIOUsrs(project->treeItem, all, 1);
  ws.CollectIOUsrs(project->treeItem, communicating, 0);
  EXPECT_EQ(all, ioObjects);
  EXPECT_EQ(communicating, (std::vector<CIOUsr*>{ioObjects[0], ioObjects[2]}));
}

TEST_F(Selection, NewModulesAreLabelledByNamingModeAndNumberedOnlyByRenumbering) {
  Station();
  // Naming mode 1 labels modules by model name. Mode 2 labels them by description, as the check of
  // item's text shows.
  ws.namingMode = 1;
  ws.tree().SelectItem(ioItems[0]);
  TreeItem item = kNoTreeItem;
  // The module is created with IO_A selected, so it lands second among the adapter's children.
  CIOUsr* added = ws.CreateIO("Extra", "IO_C", item, nullptr, naItem);
  ASSERT_NE(added, nullptr);
  // Placed after the selected module, selected, its adapter's byte order.
  EXPECT_EQ(ws.tree().GetSelectedItem(), item);
  EXPECT_EQ(added->GetByteOrderMode(), 2);
  EXPECT_EQ(ws.tree().GetItemImage(item), 4);
  // Only the new module is unnumbered until renumbering runs. The others keep their earlier
  // labels.
  EXPECT_EQ(Labels(naItem), (std::vector<std::string>{"01: MIO_A", "Model-IO_C", "02: MIO_B", "03: MIO_C"}));

  // Scope "NA" is given the new module's item, yet every module of the adapter is relabelled.
  ws.ReNumberingIOsDispath("NA", item);
  EXPECT_EQ(Labels(naItem),
            (std::vector<std::string>{"01: Model-IO_A", "02: Model-IO_C", "03: Model-IO_B", "04: Model-IO_C"}));
  ws.namingMode = 2;
  // The counter advances once per module, from 10 to 14. The first module gets 11, so the new
  // second module gets 12.
  int counter = 10;
  ws.RenumberSubtree(naItem, counter);
  EXPECT_EQ(counter, 14);
  EXPECT_EQ(ws.tree().GetItemText(item), "12: Desc IO_C");
  // The adapter's label switches to the model name in mode 2.
  EXPECT_EQ(ws.tree().GetItemText(naItem), "QMX-NA (Pos: 1)");
}

TEST_F(Selection, RemovingAModuleRenumbersTheRestAndMarksTheProject) {
  CNAUsr* na = Station();
  // The flag is reset so that the check at the end shows it being set by the removal.
  na->moduleListChanged = 0;
  ws.tree().SelectItem(ioItems[1]);

  // The queued answer refuses the deletion. The call returns 2 and the adapter keeps all three
  // children.
  BoxAnswers() = {7};  // No
  EXPECT_EQ(ws.RemoveUsrObj(ioItems[1], ioObjects[1], "02: MIO_B", 1), 2);
  EXPECT_EQ(Boxes().back().text, "Do you really want to delete 02: MIO_B?");
  EXPECT_EQ(ws.tree().Children(naItem).size(), 3u);

  // With no queued answer left, the deletion goes through and returns 1.
  EXPECT_EQ(ws.RemoveUsrObj(ioItems[1], ioObjects[1], "02: MIO_B", 1), 1);
  EXPECT_EQ(project->modified, 1);
  EXPECT_EQ(ws.tree().GetSelectedItem(), kNoTreeItem);
  // Renumbering closes the gap: MIO_C changes from 03 to 02, and its posNo follows.
  ws.ReNumberingIOsDispath("NA", naItem);
  EXPECT_EQ(Labels(naItem), (std::vector<std::string>{"01: MIO_A", "02: MIO_C"}));
  EXPECT_EQ(ioObjects[2]->posNo, 2);
  EXPECT_EQ(na->moduleListChanged, 1);
  EXPECT_EQ(ws.GetIOUsrObjByPos(naItem, 2), ioObjects[2]);

  // The Add Module dialog's rebuild frees the modules it marked as removed.
  ioObjects[0]->removeMark = ioObjects[2]->removeMark = 1;
  // The middle module is already gone. Marking the remaining two therefore leaves the adapter with
  // no modules.
  ws.DeleteModuleItems(naItem);
  EXPECT_TRUE(ws.ModulesOf(*na).empty());
}

TEST_F(Selection, RemovingAdaptersRenumbersTheAdaptersAndTheLastProjectClearsTheViews) {
  Station();
  TreeItem second = kNoTreeItem, third = kNoTreeItem;
  ws.tree().SelectItem(project->treeItem);
  CNAUsr* n2 = ws.CreateNA("N2", "NA_OFF", second, nullptr);
  CNAUsr* n3 = ws.CreateNA("N3", "NA_OFF", third, nullptr);
  // The adapters are numbered 1 to 3 in tree order, so N3 shows Pos: 3.
  ws.ReCalNAPosNo(project->treeItem, 1);
  EXPECT_EQ(ws.tree().GetItemText(third), "N3 (Pos: 3)");

  EXPECT_EQ(ws.RemoveUsrObj(second, n2, "N2", 0), 1);
  EXPECT_EQ(project->Adapters().size(), 2u);
  ws.ReCalNAPosNo(kNoTreeItem, 1);  // the selection's project
  // After N2 is gone, N3 moves from position 3 to 2, both in posNo and in its label.
  EXPECT_EQ(n3->posNo, 2);
  EXPECT_EQ(ws.tree().GetItemText(third), "N3 (Pos: 2)");

  // RemoveAllNAs empties the project's list and its tree children alike.
  EXPECT_EQ(ws.RemoveAllNAs(project), 1);
  EXPECT_TRUE(project->Adapters().empty());
  EXPECT_TRUE(ws.tree().Children(project->treeItem).empty());

  int cleared = 0;
  // The callback counts its calls. Removing the last project is expected to call it exactly once.
  ws.clearAllViews = [&cleared] { ++cleared; };
  ws.tree().SelectItem(project->treeItem);
  EXPECT_EQ(ws.RemoveUsrObj(project->treeItem, project, "P", 0), 1);
  EXPECT_TRUE(ws.Projects().empty());
  EXPECT_TRUE(ws.tree().Empty());
  EXPECT_EQ(cleared, 1);

  // With no project left, ReCalNAPosNo logs a Bug line, and RemoveUsrObj without an item or object
  // returns -1000.
  ws.ReCalNAPosNo(kNoTreeItem, 0);
  EXPECT_EQ(ErrorLines().back(), "[Bug] Cannot find ProjectUsr. Func: ReCalNAPosNo.");
  EXPECT_EQ(ws.RemoveUsrObj(kNoTreeItem, nullptr, "x", 0), -1000);
}

TEST_F(Selection, MissingDefinitionsAreRefusedAndNothingIsLeftBehind) {
  Station();
  ws.tree().SelectItem(project->treeItem);
  // The item starts non-empty so the test can see the failure reset it.
  TreeItem item = 5;
  // A new adapter without definition is freed (the sanitizer run checks).
  EXPECT_EQ(ws.CreateNA("N9", "NA_NONE", item, nullptr), nullptr);
  EXPECT_EQ(item, kNoTreeItem);
  EXPECT_EQ(ErrorLines().back(),
            "[Error Code: -1010] Cannot find NA definition object. NA ID: NA_NONE. Func: MainFrame:CreateNA.");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Cannot find NA definition object. NA ID: NA_NONE. Error Code: -1010.");

  // A given adapter stays the caller's, and no box is shown for it.
  CNAUsr given;
  EXPECT_EQ(ws.CreateNA("N9", "NA_NONE", item, &given), nullptr);
  // The box count stays at 1, so this call shows no new box.
  EXPECT_EQ(Boxes().size(), 1u);

  EXPECT_EQ(ws.CreateIO("X", "IO_NONE", item, nullptr, naItem), nullptr);
  EXPECT_EQ(ErrorLines().back(),
            "[Error Code: -1011] Cannot find IO definition object. IO ID: IO_NONE. Func: CreateIO.");
  // The failed creations leave one adapter and three modules in place.
  EXPECT_EQ(project->Adapters().size(), 1u);
  EXPECT_EQ(ws.tree().Children(naItem).size(), 3u);

  // Without a parent item the module is still made, with a bug line.
  CIOUsr* orphan = ws.CreateIO("X", "IO_A", item, nullptr, kNoTreeItem);
  ASSERT_NE(orphan, nullptr);
  EXPECT_EQ(log.Records().back().source, "QMX-410Tools");
  // The Bug line is logged under the QMX-410Tools source.
  EXPECT_EQ(ErrorLines().back(), "[Bug] htRoot is NULL. Func: CreateIO.");
  delete orphan;  // inserted as a root item of its own: it has no project to go with
  // The orphan's own root item is removed as well, so no stray item is left in the tree.
  ws.tree().DeleteItem(item);
}

TEST_F(Selection, ProjectsGetTheirPathTimerAndABoldSelectedItem) {
  CProjectUsr* first = ws.CreateProject("Plant1", "D:\\Work");
  // The file path joins the directory, "/", the name and ".KPX".
  EXPECT_EQ(first->filePath, "D:\\Work/Plant1.KPX");
  EXPECT_EQ(first->timerId, 50);
  EXPECT_TRUE(ws.tree().IsBold(first->treeItem));
  EXPECT_EQ(ws.tree().GetSelectedItem(), first->treeItem);
  CProjectUsr* second = ws.CreateProject("Plant2", "/srv");
  EXPECT_EQ(second->timerId, 51);
  // A matching path is enough, even though PLANT3 names no project. The path comparison ignores
  // letter case.
  EXPECT_TRUE(ws.IsOpenedProject("d:\\work/plant1.kpx", "PLANT3"));
  EXPECT_FALSE(ws.IsOpenedProject("/other", "Plant3"));

  // The counter wraps to 50 after 499, so the timers stay within 50 to 549.
  ws.projectCounter = 499;
  // The timer is 50 plus the counter: 50 + 499 = 549. The counter then wraps to 50.
  EXPECT_EQ(ws.CreateProject("P3", "/srv")->timerId, 549);
  EXPECT_EQ(ws.projectCounter, 50);

  // A null project means the selected one. That is the last project created, since CreateProject
  // selects its item.
  ws.SetProjectModified(1, nullptr);
  EXPECT_EQ(ws.Projects().back()->modified, 1);
  EXPECT_EQ(first->modified, 0);
  EXPECT_FALSE(ws.IsSelPrjMonitoring());
  ws.Projects().back()->monitoring = 1;
  // IsSelPrjMonitoring reads the monitoring flag of the selected project.
  EXPECT_TRUE(ws.IsSelPrjMonitoring());
}

TEST_F(Selection, SerialParametersGoToEveryAdapterOfTheProject) {
  CNAUsr* na = Station();
  TreeItem second = kNoTreeItem;
  ws.tree().SelectItem(project->treeItem);
  CNAUsr* other = ws.CreateNA("N2", "NA_OFF", second, nullptr);
  na->comPort = "COM3";
  na->serialSettings = "19200, 8, EVENPARITY, 1";
  // The adapter's COM port and serial settings are copied to the other adapter of its project,
  // which is marked as changed.
  EXPECT_TRUE(ws.ChangeCommParasOfAllNA(na));
  EXPECT_EQ(other->comPort, "COM3");
  EXPECT_EQ(other->serialSettings, "19200, 8, EVENPARITY, 1");
  EXPECT_EQ(other->channelChanged, 1);

  // A null adapter and an adapter outside the tree are both refused, each with a Bug box.
  EXPECT_FALSE(ws.ChangeCommParasOfAllNA(nullptr));
  EXPECT_EQ(Boxes().back().text, "[Bug] dwNAPointer is NULL.");
  CNAUsr loose;
  EXPECT_FALSE(ws.ChangeCommParasOfAllNA(&loose));
  EXPECT_EQ(Boxes().back().text, "[Bug] Invalid NA's project tree handle.");
}

}  // namespace
