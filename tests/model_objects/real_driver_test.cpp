// The binding against the staged driver library itself.
#include "fixture.h"

#include "app/model/DriverSession.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(RealDriver, BindsInitializesAndReleases) {
  ModelLogCapture log;
  DriverSession session;
  ASSERT_EQ(session.Open(qmx::test::DistDir().string(), "Tessivar.dll", kAdapterDriverNeeds, {"Test", "NA: QMX-ETH"}),
            DriverSession::Opening::kOpened)
      << session.Library().LastError();
  // All 24 are exported.
  const std::vector<const char*> all(std::begin(kDriverEntryNames), std::end(kDriverEntryNames));
  EXPECT_EQ(FirstMissingEntry(session.Entries(), all), nullptr);
  ASSERT_NE(session.Handle(), nullptr);
  EXPECT_EQ(session.Entries().drvStopComm(session.Handle()), DRV_ERR_STOPPED);
  EXPECT_EQ(session.Close("Test", "QMX-ETH"), 1);
  EXPECT_FALSE(session.Loaded());
}

// A copy of the library cut short (a full disk) would be mapped beyond its
// end and kill the program with SIGBUS inside dlopen: it is refused first,
// with where it ends.
TEST(RealDriver, ACopyCutShortIsRefusedAsDamaged) {
  const qmx::test::TempDir dir("qmx-cut-driver");
  const fs::path staged = qmx::test::DistDir() / "Tessivar.so", copy = dir.path() / "Tessivar.so";
  const std::pair<std::uintmax_t, const char*> cuts[] = {{100, "its program header table"},
                                                         {5000, "its program header "},
                                                         {100000, "its program header "},
                                                         {fs::file_size(staged) - 1, "its section header table"}};
  for (const auto& [size, ending] : cuts) {
    fs::copy_file(staged, copy, fs::copy_options::overwrite_existing);
    fs::resize_file(copy, size);
    ModelLogCapture log;
    DriverSession session;
    EXPECT_EQ(session.Open(dir.path().string(), "Tessivar.dll", kAdapterDriverNeeds, {"Test", ""}),
              DriverSession::Opening::kNoLibrary);
    EXPECT_TRUE(log.Has("[Error Code: -1027] Cannot load Communication driver because the file is damaged: the file "
                        "has " + std::to_string(size) + " bytes, but " + ending, qmx::kLogError)) << size;
    EXPECT_TRUE(log.Has("File: " + copy.string() + ". Func: Test")) << size;
  }
}

class RealDriverAdapter : public ObjectTest {};

TEST_F(RealDriverAdapter, AdapterBindsTheStagedLibrary) {
  qmx::Paths().SetAppDir(qmx::test::DistDir().string());
  // The version is read from the file the binding loaded (the definition
  // names "Tessivar.dll"), and the line names that file.
  std::vector<std::string> versionOf;
  qmx::Services().fileVersionText = [&versionOf](const std::string& path) {
    versionOf.push_back(path);
    return std::string("Tessivar is started. ProductVersion: 1.2.");
  };
  const std::string loaded = (qmx::test::DistDir() / "Tessivar.so").string();
  auto def = MakeDefinition("Tessivar");
  def->commTypeMap["TCP"].commParas = "502,250,4322,5,10,0";  // the driver refuses a shorter list
  CProjectUsr project;
  project.SetCommType("TCP");
  auto* na = new CNAUsr();
  na->SetName("Station 1");
  na->SetNADef(def.get());
  project.AddAdapter(na);
  na->SetCommSettings("127.0.0.1", "", "", "1");
  EXPECT_EQ(na->GetBinding(), CNAUsr::Binding::kOwn);
  EXPECT_TRUE(na->HasDriver());
  EXPECT_EQ(versionOf, std::vector<std::string>{loaded});
  EXPECT_TRUE(log.Has("Device driver for Station 1 (127.0.0.1) is loaded successfully. Tessivar is started. "
                      "ProductVersion: 1.2. File: " + loaded + ".", qmx::kLogGeneral));
  // Nothing changed since the binding: nothing goes to the driver.
  EXPECT_EQ(na->SetModuleList(), 1);
  delete na;
  EXPECT_FALSE(log.Has("drvUninitialize is failed"));
}

}  // namespace
