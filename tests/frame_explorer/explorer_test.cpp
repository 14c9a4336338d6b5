// The project window shows the workspace's tree (labels, icons, bold
// project, selection both ways, Delete key, right button), the tab host
// reaches only the children each operation names, and the main window with a
// project is pictured for a look.
#include "app/frame/FerrowynApp.h"
#include "app/frame/FerrowynView.h"
#include "app/frame/MainFrame.h"
#include "app/frame/TabDockWnd.h"
#include "app/model/IOCatalogue.h"
#include "app/model/IOUsr.h"
#include "app/model/Logging.h"
#include "app/model/NACatalogue.h"
#include "app/model/NAUsr.h"
#include "app/model/ProjectUsr.h"
#include "app/model/Services.h"
#include "platform/os/os.h"
#include "platform/toolkit/message_box.h"
#include "tests/support/access_audit.h"
#include "tests/support/program_services.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

std::string Products(const std::string& name) {
  return qmx::test::SourcePath("resources/QMX410Tools/Products/" + name).string();
}

// A function-local static so that the captureless message-box lambdas in both fixtures can record
// box texts; each fixture's SetUp clears it, so a test sees only its own boxes.
std::vector<std::string>& Boxes() {
  static std::vector<std::string> boxes;
  return boxes;
}

// A frame that records the commands its windows send.
class RecordingFrame : public qmx::toolkit::FrameWnd {
public:
  // Command ids in the order the frame received them.
  std::vector<int> commands;

protected:
  // Records the id instead of acting on it, so a test can check which command a window sent, and
  // when.
  void OnCommand(int id) override { commands.push_back(id); }
};

// Builds real catalogues from the product files, a frame with the menu bar, and a docked project
// window over an empty workspace; BuildPlant adds the objects when a test needs them.
class Explorer : public ::testing::Test {
protected:
  // The program folder is overridden first and the catalogues are parsed before the workspace is
  // given them; the text ids come first because both the adapter and module files take them.
  void SetUp() override {
    qmx::os::OverrideProgramFolder(qmx::test::DistDir());
    // Every box answers 1 and leaves its text in Boxes().
    qmx::Services().messageBox = [](const std::string& text, unsigned) {
      Boxes().push_back(text);
      return 1;
    };
    Boxes().clear();
    ParseTextIdFile(Products("listTextIdEng.xml"), texts);
    ParseNAFiles(Products("listNA.xml"), texts, adapters);
    ParseIOFiles(Products("listIO.xml"), texts, modules);
    ws.SetCatalogues(&adapters, &modules);
    // An ASSERT here ends SetUp at once, so no project window is made without its menu bar.
    ASSERT_TRUE(frame.LoadMenuBar(QString::fromStdString(
        qmx::test::SourcePath("resources/QMX410Tools/ui/menu128.xml").string())));
    bar = new TabDockWnd(ws, &frame);
    ASSERT_TRUE(bar->Create(&frame, qmx::commands::kIdViewProjectBar, "Project Window", 200));
    frame.DockControlBar(bar, Qt::LeftDockWidgetArea);
    frame.resize(600, 400);
    frame.show();
    // Cached so the tests reach the tree widget without going through the tab host.
    tree = bar->tree();
  }
  // Puts the services and the program folder back, so that the next fixture starts from the
  // defaults.
  void TearDown() override {
    qmx::ResetServices();
    qmx::os::OverrideProgramFolder({});
  }

  // "Plant" with one TCP adapter and three modules, numbered.
  void BuildPlant() {
    project = ws.CreateProject("Plant", "/tmp");
    project->SetCommType("TCP");
    // Starts as kNoTreeItem and is handed by reference to each creation call.
    TreeItem item = kNoTreeItem;
    adapter = ws.CreateNA("Station", "QMX-4101", item, nullptr);
    ASSERT_NE(adapter, nullptr);
    adapter->ipAddress = "192.168.0.10";
    // The modules are created in this order, which renumbering turns into 01, 02 and 03.
    for (const char* id : {"QMX-1808", "QMX-3408", "QMX-7124"}) {
      CIOUsr* module = ws.CreateIO(std::string("M-") + id, id, item, nullptr, adapter->treeItem);
      ASSERT_NE(module, nullptr) << id;
      moduleObjects.push_back(module);
    }
    // Renumbering from the project root gives the "NN: name" labels the tests check.
    ws.ReNumberingIOsDispath("PROJECT", project->treeItem);
  }

  // Maps a store item to the widget item that shows it.
  QTreeWidgetItem* Widget(TreeItem item) { return tree->WidgetItem(item); }

  TextIdMap texts;
  NACatalogue adapters;
  IOCatalogue modules;
  RecordingFrame frame;
  ProjectWorkspace ws;  // goes before the frame: its window lets go of the store
  // Raw pointer; the fixture never deletes it.
  TabDockWnd* bar = nullptr;
  TabTreeCtrl* tree = nullptr;
  CProjectUsr* project = nullptr;
  CNAUsr* adapter = nullptr;
  std::vector<CIOUsr*> moduleObjects;
};

TEST_F(Explorer, ShowsTheProjectWithLabelsIconsAndTheSelection) {
  EXPECT_EQ(bar->windowTitle().toStdString(), "Project Window");
  ASSERT_EQ(bar->tabs()->count(), 1);
  EXPECT_EQ(bar->tabs()->tabText(0).toStdString(), "Project Explorer");
  EXPECT_TRUE(bar->tabs()->tabIcon(0).isNull());

  // Attached before BuildPlant so that the selections made by the insertions are counted.
  QSignalSpy changes(bar, &TabDockWnd::selectionChanged);
  BuildPlant();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* root = tree->topLevelItem(0);
  EXPECT_EQ(root->text(0).toStdString(), "Plant");
  EXPECT_TRUE(root->font(0).bold());
  EXPECT_TRUE(root->isExpanded());
  // The project always has image 0; stations and modules take the icon index of their catalogue
  // definition.
  EXPECT_EQ(root->data(0, TabTreeCtrl::kImageRole).toInt(), 0);
  ASSERT_EQ(root->childCount(), 1);
  QTreeWidgetItem* station = root->child(0);
  // A station's label is its name, then its IP address in parentheses.
  EXPECT_EQ(station->text(0).toStdString(), "Station (192.168.0.10)");
  EXPECT_FALSE(station->font(0).bold());
  EXPECT_EQ(station->data(0, TabTreeCtrl::kImageRole).toInt(), adapter->GetNADef()->iconIdx);
  ASSERT_EQ(station->childCount(), 3);
  const char* labels[] = {"01: M-QMX-1808", "02: M-QMX-3408", "03: M-QMX-7124"};
  for (int i = 0; i < 3; ++i) {
    QTreeWidgetItem* module = station->child(i);
    EXPECT_EQ(module->text(0).toStdString(), labels[i]);
    EXPECT_EQ(module->data(0, TabTreeCtrl::kImageRole).toInt(),
              moduleObjects[static_cast<size_t>(i)]->GetIODef()->iconIdx);
    EXPECT_FALSE(module->icon(0).isNull());
  }
  // Every insertion selected its new item and the frame heard of each; the
  // window shows the last one once it has caught up.
  EXPECT_GE(changes.count(), 5);
  // The widget follows the store's selection later, so pending events are run before its current
  // item is read.
  QApplication::processEvents();
  EXPECT_EQ(tree->currentItem(), station->child(2));
  // The column is as wide as the widest label.
  const int needed = tree->visualItemRect(station).left() + tree->iconSize().width() +
                     QFontMetrics(station->font(0)).horizontalAdvance(station->text(0));
  // Needed before the next check, which would otherwise pass on the default width alone.
  EXPECT_GT(needed, tree->header()->defaultSectionSize());
  EXPECT_GE(tree->columnWidth(0), needed);

  // The store selects: the frame hears of it at once, the window follows.
  changes.clear();
  ws.tree().SelectItem(adapter->treeItem);
  EXPECT_EQ(changes.count(), 1);
  QApplication::processEvents();
  EXPECT_EQ(tree->currentItem(), station);

  // The user selects: the store follows.
  QTreeWidgetItem* second = station->child(1);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(second).center());
  EXPECT_EQ(ws.tree().GetSelectedItem(), moduleObjects[1]->treeItem);
  // Two: one from the store's SelectItem above and one from this click.
  EXPECT_EQ(changes.count(), 2);

  // The right button selects the item under it; over empty space nothing.
  QTest::mousePress(tree->viewport(), Qt::RightButton, {}, tree->visualItemRect(root).center());
  QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, tree->visualItemRect(root).center());
  EXPECT_EQ(ws.tree().GetSelectedItem(), project->treeItem);
  // Five pixels in and three above the viewport's bottom, a place the assert below proves has no
  // item.
  const QPoint empty(5, tree->viewport()->height() - 3);
  ASSERT_EQ(tree->itemAt(empty), nullptr);
  QTest::mousePress(tree->viewport(), Qt::RightButton, {}, empty);
  EXPECT_EQ(ws.tree().GetSelectedItem(), project->treeItem);

  // Relabelling and removal reach the window.
  ws.namingMode = 1;
  ws.ReNumberingIOsDispath("PROJECT", project->treeItem);
  EXPECT_EQ(station->text(0).toStdString(), "QMX-4101 (192.168.0.10)");
  EXPECT_EQ(station->child(0)->text(0).toStdString(), "01: QMX-1808");
  ws.tree().SelectItem(moduleObjects[0]->treeItem);
  EXPECT_EQ(ws.RemoveUsrObj(moduleObjects[0]->treeItem, moduleObjects[0], "01: QMX-1808", 0), 1);
  // Renumbering from the station makes the remaining modules start again at 01.
  ws.ReNumberingIOsDispath("NA", adapter->treeItem);
  ASSERT_EQ(station->childCount(), 2);
  EXPECT_EQ(station->child(0)->text(0).toStdString(), "01: QMX-3408");
  QApplication::processEvents();
  // The removed module was selected, so afterwards the widget has no current item.
  EXPECT_EQ(tree->currentItem(), nullptr);
}

namespace {

// How much of picture b differs visibly from picture a: the share of the
// pixels either covers whose colour is far from the other's.
double ShareDiffering(const QIcon& a, const QIcon& b) {
  // Both icons are rendered at 16x16 in ARGB32, so pixelColor compares like with like.
  const QImage x = a.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
  int covered = 0, differing = 0;
  for (int row = 0; row < 16; ++row) {
    for (int column = 0; column < 16; ++column) {
      const QColor p = x.pixelColor(column, row), q = y.pixelColor(column, row);
      // A pixel transparent in both pictures (alpha below 128) is counted in neither total.
      if (p.alpha() < 128 && q.alpha() < 128) continue;
      ++covered;
      // The sum of the four channel differences; opaque red (255,0,0,255) against opaque black
      // (0,0,0,255) gives 255, above 120, so that pixel differs.
      const int distance = std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                           std::abs(p.blue() - q.blue()) + std::abs(p.alpha() - q.alpha());
      if (distance > 120) ++differing;
    }
  }
  // Two fully transparent pictures give 0 instead of dividing by zero.
  return covered == 0 ? 0.0 : static_cast<double>(differing) / covered;
}

}  // namespace

// A station with a fault but still communicating is told apart from a
// healthy one and from a lost one at a glance (most of its picture differs),
// and the three faults from each other by their sign; each picture is also
// said in words.
TEST_F(Explorer, StatusPicturesTellTheStationsStateApart) {
  // Indexed by the image constants; at() throws on a constant beyond the list.
  const std::vector<QIcon> images = TabTreeCtrl::LoadItemImages();
  auto share = [&](int a, int b) { return ShareDiffering(images.at(static_cast<size_t>(a)), images.at(static_cast<size_t>(b))); };
  constexpr int kBus = kImageAdapterBusError, kPower = kImageAdapterFieldPowerFault,
                kBoth = kImageAdapterBusErrorAndFieldPower;
  for (int fault : {kBus, kPower, kBoth}) {
    // At least half the covered pixels differ from the healthy picture and from the lost one.
    EXPECT_GE(share(kImageAdapterRunning, fault), 0.5) << fault << " against running";
    EXPECT_GE(share(kImageAdapterFault, fault), 0.5) << fault << " against lost";
  }
  for (const auto& [a, b] : {std::pair{kBus, kPower}, {kBus, kBoth}, {kPower, kBoth}}) {
    // Each pair of fault pictures differs in at least a tenth of its covered pixels.
    EXPECT_GE(share(a, b), 0.1) << a << "/" << b;
  }

  BuildPlant();
  QTreeWidgetItem* station = tree->topLevelItem(0)->child(0);
  // The last case puts back the station's own catalogue icon, which is given no words.
  for (const auto& [image, words] : {std::pair<int, std::string>{kImageAdapterFault, "Communication fault"},
                                     {kImageAdapterFieldPowerFault, "Communicating, field power off"},
                                     {kImageAdapterBusErrorAndFieldPower, "Communicating, bus error, field power off"},
                                     {adapter->GetNADef()->iconIdx, ""}}) {
    // The image is set through the store; the tooltip and the accessible description follow it.
    ws.tree().SetItemImage(adapter->treeItem, image);
    EXPECT_EQ(station->toolTip(0).toStdString(), words) << image;
    EXPECT_EQ(station->data(0, Qt::AccessibleDescriptionRole).toString().toStdString(), words) << image;
  }
}

TEST_F(Explorer, DeleteKeySendsTheDeleteCommandToTheFrame) {
  BuildPlant();
  QTest::keyPress(tree, Qt::Key_Delete);
  EXPECT_TRUE(frame.commands.empty());  // on release, as the key comes up
  QTest::keyRelease(tree, Qt::Key_Delete);
  EXPECT_EQ(frame.commands, std::vector<int>{qmx::commands::kIdEditDelete});
}

// Delete and Move are enabled while the tree keeps the keyboard; a menu
// opened over it, by the mouse or by Alt and its letter, keeps it there.
TEST_F(Explorer, TheFocusFlagOutlivesOnlyAMenu) {
  // Each focus-out reason with the flag it must leave: the two menu reasons keep 1, Tab and mouse
  // give 0.
  const std::pair<Qt::FocusReason, int> cases[] = {{Qt::PopupFocusReason, 1},
                                                   {Qt::MenuBarFocusReason, 1},
                                                   {Qt::TabFocusReason, 0},
                                                   {Qt::MouseFocusReason, 0}};
  for (const auto& [reason, kept] : cases) {
    // Every round first gives the tree focus by mouse, so each starts with the flag at 1 whatever
    // the previous round left.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(tree, &in);
    ASSERT_EQ(tree->HasFocusFlag(), 1);
    QFocusEvent out(QEvent::FocusOut, reason);
    QCoreApplication::sendEvent(tree, &out);
    EXPECT_EQ(tree->HasFocusFlag(), kept) << reason;
  }
}

// A project window whose tree cannot be made.
class TreelessDockWnd : public TabDockWnd {
public:
  using TabDockWnd::TabDockWnd;

protected:
  // Returning null drives the creation failure path.
  TabTreeCtrl* CreateTree() override { return nullptr; }
};

TEST_F(Explorer, AProjectWindowWithoutItsTreeIsNotCreated) {
  // Created with new and not deleted by the test.
  auto* broken = new TreelessDockWnd(ws, &frame);
  EXPECT_FALSE(broken->Create(&frame, 59504, "Project Window", 200));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "Failed to create tree control because of resource lack. Error Code: -5161");
}

// ---- the tab host -------------------------------------------------------------

std::vector<std::string>& Calls() {
  // Shared record of the children's calls, written by Note and read through TabHost::Take.
  static std::vector<std::string> calls;
  return calls;
}

// A tab child that records each call as "type what argument" and returns 1, so the tests can see
// which children the host reaches.
class RecordingView : public CTabChildView {
public:
  RecordingView(int type, QWidget* parent) : CTabChildView(parent), type_(type) {}
  int RefreshView(int force) override { return Note("Refresh", force); }
  int DoChangeModuleNameIcon(int which) override { return Note("Relabel", which); }
  int UpdateOnlineVals(int value) override { return Note("Online", value); }
  int ClearView() override { return Note("Clear", 0); }
  // Note returns 1, so this gives 7; recording id plus mode shows both arguments arrived.
  int CanHandleCommand(int id, int mode) override { return Note("Can", id + mode) ? 7 : 0; }
  int ChangeValMode(int flag) override { return Note("ValMode", flag); }

private:
  // For example type 3 with Refresh and 1 records "3 Refresh 1".
  int Note(const char* what, int arg) {
    Calls().push_back(std::to_string(type_) + " " + what + " " + std::to_string(arg));
    return 1;
  }
  int type_;
};

// Makes every tab child a RecordingView by swapping the view factory, and puts the default factory
// back in TearDown.
class TabHost : public ::testing::Test {
protected:
  void SetUp() override {
    Calls().clear();
    Boxes().clear();
    qmx::Services().messageBox = [](const std::string& text, unsigned) {
      Boxes().push_back(text);
      return 1;
    };
    CFerrowynView::s_viewFactory = [](int type, QWidget* parent) -> CTabChildView* {
      return new RecordingView(type, parent);
    };
  }
  void TearDown() override {
    CFerrowynView::s_viewFactory = &CFerrowynView::DefaultViewFactory;
    qmx::ResetServices();
  }
  // Returns the calls since the last Take and clears them, so each check sees only what its own
  // step caused.
  std::vector<std::string> Take() {
    std::vector<std::string> calls = Calls();
    Calls().clear();
    return calls;
  }
};

TEST_F(TabHost, OnlyTheNamedChildrenAreCalled) {
  // Built after SetUp swapped the factory, so its children are recorders.
  CFerrowynView view;
  view.resize(500, 300);
  view.show();
  ASSERT_EQ(view.tabCtrl()->count(), 6);
  const char* texts[] = {"Starting...", "Image", "Process Image", "Parameter", "Address Map", "Comment"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(view.tabCtrl()->tabText(i).toStdString(), texts[i]);
  // The view starts on tab 0, and construction calls no child.
  EXPECT_EQ(view.GetActiveViewType(), 0);
  EXPECT_TRUE(Take().empty());

  // Makes tab 3 the active one without any call to its child.
  view.ShowChildView(3);  // by the program: nothing is refreshed
  EXPECT_TRUE(Take().empty());
  // A name that is not the active child's reaches nothing; the parameter view's name, below,
  // reaches child 3 with force 1.
  view.RefreshView(1, "processimgview");
  EXPECT_TRUE(Take().empty());
  view.RefreshView(1, "PARAMETERSVIEW");
  EXPECT_EQ(Take(), std::vector<std::string>{"3 Refresh 1"});
  view.UpdateOnlineVals("ImageView", 1);
  EXPECT_TRUE(Take().empty());
  // An empty name goes to the active child.
  view.UpdateOnlineVals("", 0);
  EXPECT_EQ(Take(), std::vector<std::string>{"3 Online 0"});
  view.ChangeValMode(1);
  EXPECT_TRUE(Take().empty());
  // The host passes on the child's 7, and the recorded argument is the id plus the mode.
  EXPECT_EQ(view.CanHandleCommand(qmx::commands::kIdOnlineDownload, 1), 7);
  EXPECT_EQ(Take(), std::vector<std::string>{"3 Can " + std::to_string(qmx::commands::kIdOnlineDownload + 1)});

  // An empty name with force 0 reaches children 1 to 5; child 0 is never called.
  view.RefreshView(0, "");
  EXPECT_EQ(Take(), (std::vector<std::string>{"1 Refresh 0", "2 Refresh 0", "3 Refresh 0", "4 Refresh 0",
                                              "5 Refresh 0"}));
  view.ClearAllViews();
  EXPECT_EQ(Take(), (std::vector<std::string>{"1 Clear 0", "2 Clear 0", "3 Clear 0", "4 Clear 0", "5 Clear 0"}));
  // -1 reaches the same five children.
  view.ChangeModuleNameIcon(-1);
  EXPECT_EQ(Take().size(), 5u);

  // The user picks tab 2: its child refreshes without force.
  QTabBar* bar = view.tabCtrl()->tabBar();
  // Clicking the tab, unlike ShowChildView, makes its child refresh.
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
  EXPECT_EQ(view.GetActiveViewType(), 2);
  EXPECT_EQ(Take(), std::vector<std::string>{"2 Refresh 0"});
  view.ChangeValMode(0);
  EXPECT_EQ(Take(), std::vector<std::string>{"2 ValMode 0"});

  // Tab 0's child gets nothing; tabs 4 and 5 get a refresh and the online values, and none of the
  // three handles Delete.
  for (int tab : {0, 4, 5}) {
    view.ShowChildView(tab);
    EXPECT_EQ(view.CanHandleCommand(qmx::commands::kIdEditDelete, 1), 0);
    view.RefreshActiveView();
    view.UpdateOnlineVals("", 1);
  }
  EXPECT_EQ(Take(), (std::vector<std::string>{"4 Refresh 0", "4 Online 1", "5 Refresh 0", "5 Online 1"}));

  // Re-creating the tab control keeps the selected tab.
  view.CreateTabCtrl();
  EXPECT_EQ(view.GetActiveViewType(), 5);
  EXPECT_NE(view.childView(5), nullptr);
}

TEST_F(TabHost, AChildThatCannotBeMadeStopsTheRest) {
  // Only type 2 fails; children are made in type order.
  CFerrowynView::s_viewFactory = [](int type, QWidget* parent) -> CTabChildView* {
    return type == 2 ? nullptr : new RecordingView(type, parent);
  };
  CFerrowynView view;
  EXPECT_EQ(view.tabCtrl()->count(), 6);
  EXPECT_NE(view.childView(1), nullptr);
  // Creation stops at the first child that cannot be made, so 2 to 5 stay empty while 1 exists.
  for (int i = 2; i < 6; ++i) EXPECT_EQ(view.childView(i), nullptr) << i;
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "Failed to create ProcessImg-view because of resource lack. Error Code: -5023");
  view.RefreshView(0, "");
  view.ClearAllViews();
  // The host calls only the child that was made.
  EXPECT_EQ(Take(), (std::vector<std::string>{"1 Refresh 0", "1 Clear 0"}));
}

// ---- the main window ------------------------------------------------------------

TEST(MainWindow, ShowsAProjectInTheExplorer) {
  // A private copy of the program, so the real application starts from its own folder.
  qmx::test::TempDir dir("qmx-explorer");
  const std::filesystem::path programDir = qmx::test::UseProgramCopy(dir.path());
  // Any box the application shows is answered OK.
  qmx::toolkit::SetMessageBoxScript([](const qmx::toolkit::MessageBoxRequest&) { return qmx::toolkit::kIdOk; });
  {
    // Inside a block so that the application is gone before the globals are reset at the end.
    CFerrowynApp app;
    ASSERT_TRUE(app.InitInstance({(programDir / "QMX410Tools").string()}));
    CMainFrame* frame = app.mainFrame();
    frame->resize(1200, 760);
    CProjectUsr* project = frame->CreateProject("Plant", programDir.string() + "/Projects");
    project->SetCommType("TCP");
    TreeItem item = kNoTreeItem;
    for (const char* name : {"Line A", "Line B"}) {
      frame->workspace().tree().SelectItem(project->treeItem);
      CNAUsr* na = frame->CreateNA(name, "QMX-4101", item, nullptr);
      ASSERT_NE(na, nullptr);
      // name[5] is the letter after "Line ": A gives .10 and B gives .11.
      na->ipAddress = std::string("192.168.0.") + (name[5] == 'A' ? "10" : "11");
      // The station's item is kept apart, since each module's creation call is handed item by
      // reference.
      const TreeItem naItem = item;
      for (const char* id : {"QMX-1808", "QMX-2808", "QMX-3404", "QMX-7124", "QMX-4402"}) {
        ASSERT_NE(frame->CreateIO(id, id, item, nullptr, naItem), nullptr);
      }
    }
    frame->ReNumberingIOsDispath("PROJECT", project->treeItem);
    // Selects the project's first child, Line A.
    frame->workspace().tree().SelectItem(frame->workspace().tree().GetChildItem(project->treeItem));
    EXPECT_EQ(frame->GetPrjTreeCtrl()->topLevelItem(0)->child(1)->text(0).toStdString(), "Line B (192.168.0.11)");
    QCoreApplication::processEvents();
    // Saved to the test output folder for a look; the test checks only that saving succeeds.
    const QString picture = QString(QMX_TEST_OUTPUT_DIR) + "/explorer_main_window.png";
    EXPECT_TRUE(frame->grab().save(picture));
    // An empty list means the audit found nothing to report.
    EXPECT_EQ(qmx::test::AuditAccess(frame), std::vector<std::string>{});
    // Tab from the project tree: the window in reading order, round again.
    EXPECT_EQ(frame->focusWidget(), frame->GetPrjTreeCtrl());
    using namespace qmx::commands;
    // The five regions in reading order: project bar, central widget, toolbox bar, log bar and
    // view-mode box.
    const std::vector<QWidget*> regions = {frame->Bar(kIdViewProjectBar), frame->centralWidget(),
                                           frame->Bar(kIdViewToolBoxBar), frame->Bar(kIdViewLogBar),
                                           frame->viewModeCombo()};
    // Tab and Shift+Tab as Qt takes them: a widget with a focus proxy stands
    // for its proxy, except a child met before (Tab) or a parent met after
    // (Shift+Tab) its proxy.
    for (const bool forward : {true, false}) {
      // Region indices in the order met, with repeats of the same region in a row collapsed into
      // one.
      std::vector<int> visited;
      QWidget* w = frame->GetPrjTreeCtrl();
      // Stops after six regions, the five and the return to the first, or after 1000 steps if the
      // chain never gets there.
      for (int step = 0; step < 1000 && visited.size() < 6;
           ++step, w = forward ? w->nextInFocusChain() : w->previousInFocusChain()) {
        QWidget* target = w;
        while (target->focusProxy()) target = target->focusProxy();
        if (target != w && (forward ? target->isAncestorOf(w) : w->isAncestorOf(target))) continue;
        // Only visible widgets whose final target takes Tab focus count.
        if (!w->isVisible() || !(target->focusPolicy() & Qt::TabFocus)) continue;
        for (int r = 0; r < static_cast<int>(regions.size()); ++r)
          if ((target == regions[r] || regions[r]->isAncestorOf(target)) && (visited.empty() || visited.back() != r))
            visited.push_back(r);
      }
      // Forward the tree leads to 0,1,2,3,4 and back to 0; backward the order is reversed.
      EXPECT_EQ(visited, forward ? (std::vector<int>{0, 1, 2, 3, 4, 0}) : (std::vector<int>{0, 4, 3, 2, 1, 0}));
    }
  }
  // This test has no fixture, so it puts back the box script, program folder and services itself.
  qmx::toolkit::SetMessageBoxScript({});
  qmx::os::OverrideProgramFolder({});
  qmx::ResetServices();
}

}  // namespace
