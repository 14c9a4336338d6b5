// The Check Validation commands of the main window on a copy of the staged
// program folder: a valid station is reported in a box and the log, a station
// over its power budget opens the "Validation Result" dialog with the error
// list's texts (its picture goes into the build folder).
#include "app/frame/FerrowynApp.h"
#include "app/frame/MainFrame.h"
#include "app/model/Logging.h"
#include "app/model/NAUsr.h"
#include "app/model/ProjectUsr.h"
#include "app/model/Services.h"
#include "app/ui/dialogs/CheckValidationDlg.h"
#include "platform/os/os.h"
#include "platform/toolkit/message_box.h"
#include "tests/support/access_audit.h"
#include "tests/support/program_services.h"
#include "tests/support/test_support.h"
#include "widgets/grid/GridCtrl.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(CheckValidation, CommandsShowTheVerdict) {
  qmx::test::TempDir dir("qmx-validation");
  const std::filesystem::path programDir = qmx::test::UseProgramCopy(dir.path());
  std::vector<std::string> boxes;
  // Every box is answered OK at once and its text is kept in boxes, so the checks count boxes
  // instead of waiting on a window.
  qmx::toolkit::SetMessageBoxScript([&](const qmx::toolkit::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return qmx::toolkit::kIdOk;
  });
  {
    // The app lives in its own block, so it is destroyed before the script, the folder override
    // and the services are reset at the end.
    CFerrowynApp app;
    ASSERT_TRUE(app.InitInstance({(programDir / "QMX410Tools").string()}));
    CMainFrame* frame = app.mainFrame();
    CProjectUsr* project = frame->CreateProject("Plant", programDir.string() + "/Projects");
    project->SetCommType("TCP");
    // naItem is passed to CreateNA and is then used as the station's item, both as the modules'
    // parent and for selection.
    TreeItem naItem = kNoTreeItem;
    CNAUsr* station = frame->CreateNA("Line A", "QMX-4101", naItem, nullptr);
    ASSERT_NE(station, nullptr);
    station->ipAddress = "192.168.0.10";
    TreeItem item = kNoTreeItem;
    // Four digital modules stay within the adapter's power, so the first check must pass.
    for (int i = 0; i < 4; ++i) ASSERT_NE(frame->CreateIO("DI", "QMX-1808", item, nullptr, naItem), nullptr);
    frame->ReNumberingIOsDispath("PROJECT", project->treeItem);

    // Valid: a box and a line, no dialog.
    frame->workspace().tree().SelectItem(naItem);
    boxes.clear();
    // The station command must show exactly one box and no dialog. The VALID phrase, trailing
    // blanks included, may stand anywhere in the box's text.
    frame->OnEditChkValidNa();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("network adapter configuration is VALID.  "), std::string::npos) << boxes[0];

    // 17 analog modules of 90 mA each are more than the adapter's 1500 mA.
    for (int i = 0; i < 17; ++i) ASSERT_NE(frame->CreateIO("AI", "QMX-3408", item, nullptr, naItem), nullptr);
    frame->ReNumberingIOsDispath("PROJECT", project->treeItem);
    // The project is selected here, not the station, for the project command.
    frame->workspace().tree().SelectItem(project->treeItem);
    int shown = 0;
    // The dialog is modal, so OnEditChkValidPrj blocks in its event loop. This zero-delay timer,
    // queued before that call, runs inside the loop while the dialog is open.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<qmx::dialogs::CheckValidationDlg*>(QApplication::activeModalWidget());
      // A failed ASSERT leaves only this lambda; shown then stays 0, and the check after the
      // command fails.
      ASSERT_NE(dialog, nullptr);
      ++shown;
      qmx::grid::GridCtrl* grid = dialog->grid();
      std::string category, code;
      // Column -1 gives the row's category. rfind at position 0 is a prefix test for the station's
      // name.
      ASSERT_TRUE(grid->GetRowText(0, -1, category));
      EXPECT_EQ(category.rfind("Line A", 0), 0u) << category;
      bool power = false;
      // Every row is scanned for the power code -101, and the last matching row is selected before
      // the measure field is read.
      for (int row = 0; row < grid->GetItemCount(); ++row) {
        grid->GetRowText(row, 0, code);
        power = power || code == "-101";
        if (code == "-101") grid->SetSelectedRow(row);
      }
      EXPECT_TRUE(power);
      EXPECT_EQ(dialog->measureField()->text().toStdString(),
                " The modules consume more system power than the network adapter and the power modules before them "
                "supply.");
      // Pending events are handled so the selection is painted before the picture is taken.
      QApplication::processEvents();
      EXPECT_TRUE(dialog->SavePicture((qmx::test::DistDir().parent_path() / "ui_dialogs_check_project.png").string()));
      EXPECT_EQ(qmx::test::AuditAccess(dialog), std::vector<std::string>{});
      // Clicking OK closes the modal dialog, which lets OnEditChkValidPrj return.
      for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == "OK") QTest::mouseClick(b, Qt::LeftButton);
      }
    });
    boxes.clear();
    frame->OnEditChkValidPrj();
    // Exactly one dialog was shown, and since boxes was cleared, the project command showed no
    // box.
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(boxes.empty());
  }
  // These resets leave later tests with no script, no folder override and fresh services.
  qmx::toolkit::SetMessageBoxScript({});
  qmx::os::OverrideProgramFolder({});
  qmx::ResetServices();
}

}  // namespace
