// The report's targets that are not plain new files, for both writers (the
// PDF and the workbook), as every writer of a user's file meets them
// (tests/support/write_targets.h): links written through, a read-only file
// refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/report/report_render.h"
#include "report/core/ReportBuilders.h"
#include "tests/report/fixtures.h"
#include "tests/report/output_checks.h"
#include "tests/support/write_targets.h"

namespace fs = std::filesystem;
using namespace qmx::rendaval;
using qmx::rendaval::test::InstallSet;
using qmx::rendaval::test::ReadBack;

TEST(ReportTargets, BothWritersWriteThroughLinksAndRefuseAReadOnlyFile) {
  qmx::test::TempDir dir("targets");
  const DocuSet set = LoadDocuSet("NA", InstallSet("na1", dir / "na1").mainFile);
  for (const bool excel : {false, true}) {
    SCOPED_TRACE(excel ? "workbook" : "PDF");
    // The refusal comes before any drawing, so the child of a program with
    // windows only makes the staged file's checks.
    const auto write = [&set, excel](const fs::path& target, std::string& said) {
      return excel ? qmx::report::WriteXlsx(ReshapeWorkbook(BuildExcelPages(set)).workbook, target.string(), &said)
                   : qmx::report::WritePdf(qmx::report::LayOut(BuildPrintDocument(set)), target.string(), &said);
    };
    const std::string name = excel ? "report.xlsx" : "report.pdf";
    EXPECT_NE(ReadBack(qmx::test::ExpectLinksWrittenThrough(dir / name, name, write), excel), "");
    qmx::test::ExpectReadOnlyRefused(dir / name, name, write);
  }
}
