// An adapter's and a project's binding to the fake driver library: what the
// journal shows for binding, shared instance and release, which entry points
// are required, and the warnings and errors of a failed binding.
#include "fixture.h"

#include "app/model/DriverSession.h"

#include <filesystem>

namespace {

// The tests share ObjectTest's setup, reading its log, Boxes() and sharedDriverFile; this class
// adds no members of its own.
class Binding : public ObjectTest {};

// A TCP project with one adapter named "Station 1".
struct TcpSetup {
  // variant names the fake library that the definition points to, and type sets the project's
  // line. The adapter is already on the project when a test calls SetCommSettings, so binding sees
  // the project's line type. Its name, "Station 1", is what the logs and journal texts below show,
  // followed by the address.
  explicit TcpSetup(const std::string& variant = "FakeTessivar", const std::string& type = "TCP")
      : def(MakeDefinition(variant)) {
    project.SetName("Line A");
    project.SetCommType(type);
    na = new CNAUsr();
    na->SetName("Station 1");
    na->SetNADef(def.get());
    project.AddAdapter(na);
  }
  // The destructor body runs before any member is destroyed. So the adapter and the release of its
  // driver go first, then project, then def. The journal checks made after each setup's scope
  // depend on that release having happened.
  ~TcpSetup() { delete na; }
  // Declared first so that it is destroyed last, after the project and the adapter that hold a
  // pointer to it.
  std::unique_ptr<NADef> def;
  CProjectUsr project;
  CNAUsr* na = nullptr;
};

// One adapter on a TCP line binds its own instance, and that instance lives exactly as long as the
// setup.
TEST_F(Binding, OwnDriverJournalOfBindingAndRelease) {
  FakeDriver fake;
  {
    TcpSetup s;
    s.na->SetCommSettings(" 10.0.0.7 ", "", "", "");
    ASSERT_EQ(s.na->GetBinding(), CNAUsr::Binding::kOwn);
    EXPECT_EQ(fake.LiveInstances(), 1);
    const auto journal = fake.Journal();
    // Exactly six calls, in this order: the callback, the log switches, initialize, then the
    // channel, device and image-mode texts.
    ASSERT_EQ(journal.size(), 6u);
    EXPECT_EQ(journal[0], "drvSetFuncPtr callback");
    EXPECT_EQ(journal[1], "drvSetLogOption 1,1,1,1");
    EXPECT_EQ(journal[2].rfind("drvInitialize ", 0), 0u);
    EXPECT_EQ(journal[3], "drvSetChannelProperty Station 1 (10.0.0.7)|TCP\t10.0.0.7,502");
    // The third field is the project's interval (500 here; 2000 once the project sets 2000 further
    // down). Next come product code 0x4101 and the node, which is empty on a TCP line.
    EXPECT_EQ(journal[4], "drvSetDeviceProperty key|QMX-ETH|500\t0x4101,");
    EXPECT_EQ(journal[5], "drvSetProcessImgMode key,2,1");
    EXPECT_TRUE(log.Has("Device driver for Station 1 (10.0.0.7) is loaded successfully.", qmx::kLogGeneral));
    // The driver's own lines come back through the program's log.
    bool driverLine = false;
    // The fake writes its own line through the callback handed to drvSetFuncPtr, and the line has
    // to come back tagged with the library's file name.
    for (const auto& r : log.Records()) driverLine |= r.source == "FakeTessivar.so" && r.text == "fake driver log line";
    EXPECT_TRUE(driverLine);
    // Binding sends every text itself, so no change flag is left set for a later SetModuleList.
    EXPECT_EQ(s.na->channelChanged + s.na->deviceChanged + s.na->moduleListChanged, 0);
    // Clears what was recorded during binding, so the check after the scope sees only the release
    // calls.
    fake.Reset();
  }
  // Leaving the scope destroys the setup. The release stops communication before uninitializing,
  // and no instance is left live.
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"drvStopComm", "drvUninitialize"}));
  EXPECT_EQ(fake.LiveInstances(), 0);
}

// The four log switches go out in the order General, Error, Comm, Developer, and each one takes
// its window flag or its file flag.
TEST_F(Binding, LogSwitchesAreWindowOrFileEnableInGeneralErrorCommDeveloperOrder) {
  FakeDriver fake;
  // Static so that the captureless lambda given to Services() can name it, and so that it outlives
  // this test's frame.
  static AppOptions options;
  for (int i = 0; i < 4; ++i) options.WndEnable[i] = options.FileEnable[i] = 0;
  options.WndEnable[qmx::kSwitchError] = 1;
  options.FileEnable[qmx::kSwitchDeveloper] = 1;
  qmx::Services().options = [] { return &options; };
  TcpSetup s;
  s.na->SetCommSettings("10.0.0.7", "", "", "");
  // Error is the second switch and Developer the fourth. Window Error on plus file Developer on,
  // with all else off, gives 0,1,0,1.
  EXPECT_EQ(fake.Journal().at(1), "drvSetLogOption 0,1,0,1");
}

// Each variant lacks exactly one required entry point. The binding has to fail before it calls any
// entry point.
TEST_F(Binding, MissingRequiredEntryPointFailsWithoutCallingAnything) {
  for (const char* variant : {"FakeNoFuncPtr", "FakeNoLogOption", "FakeNoInitialize", "FakeNoChannelProperty",
                              "FakeNoDeviceProperty", "FakeNoProcessImgMode"}) {
    // The log is cleared for each variant, so a message left by the previous variant cannot
    // satisfy this variant's checks.
    log.Clear();
    FakeDriver fake(variant);
    {
      TcpSetup s(variant);
      s.na->SetCommSettings("10.0.0.7", "", "", "");
      EXPECT_EQ(s.na->GetBinding(), CNAUsr::Binding::kNone) << variant;
      EXPECT_FALSE(s.na->HasDriver());
      EXPECT_TRUE(log.Has("Cannot find drv", qmx::kLogError)) << variant;
      // The journal is empty, not even drvSetFuncPtr: every required entry is looked up before the
      // first call is made.
      EXPECT_TRUE(fake.Journal().empty()) << variant;
      EXPECT_EQ(fake.LiveInstances(), 0);
      // With no driver, starting monitoring answers 0 and explains why in the log.
      EXPECT_EQ(s.na->StartMonitoring(0), 0);
      EXPECT_TRUE(log.Has("The network adapter does not support online communication. QMX-ETH."));
    }
  }
}

// Binding succeeds without the optional entries. Each call that needs one then answers 0 or
// nullptr and logs its own error code.
TEST_F(Binding, OptionalEntryPointsMayBeMissing) {
  FakeDriver fake("FakeNoOptional");
  TcpSetup s("FakeNoOptional");
  s.na->SetCommSettings("10.0.0.7", "", "", "");
  ASSERT_EQ(s.na->GetBinding(), CNAUsr::Binding::kOwn);
  fake.Reset();
  EXPECT_EQ(s.na->SetModuleList(), 0);
  EXPECT_TRUE(log.Has("[Error Code: -1025] Cannot find drvSetModuleList function. Contact the dealer. NA: QMX-ETH."));
  EXPECT_EQ(s.na->SendSpecialCmd(0), 0);
  EXPECT_TRUE(log.Has("[Error Code: -1024] Cannot find drvSendSpecialCmd function."));
  EXPECT_EQ(s.na->ShowAddresMap(0, 0), 0);
  EXPECT_TRUE(log.Has("[Error Code: -1023] The network adapter does not support address map function."));
  // Of the missing entries checked here, the address-map call alone also shows a box to the user.
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back(), "The network adapter does not support address map. NA: QMX-ETH.");
  EXPECT_EQ(s.na->GetAddresMap(0, 1), nullptr);
  EXPECT_TRUE(log.Has("[Error Code: -1024] Cannot find drvGetAddresMap function."));
  EXPECT_EQ(s.na->ClearGettedAddresMap(nullptr), 0);
  EXPECT_TRUE(log.Has("[Error Code: -1029]"));
  EXPECT_EQ(s.na->ClearGettedOnlineConfig(nullptr), 0);
  EXPECT_TRUE(log.Has("[Error Code: -1030]"));
  // None of the calls without an entry point reached the library.
  EXPECT_TRUE(fake.Journal().empty());
}

// These line types load no driver: each one logs the -3500 warning and leaves the adapter unbound.
TEST_F(Binding, AdapterWithoutDriverEntryWarnsAndLoadsNothing) {
  FakeDriver fake;
  for (const char* type : {"RS422", "Offline", "POWERLINK"}) {
    log.Clear();
    TcpSetup s("FakeTessivar", type);
    // Serial settings and a node are given, yet nothing is loaded.
    s.na->SetCommSettings("", "COM1", "9600, 8, NOPARITY, 1", "3");
    EXPECT_TRUE(log.Has("[Warning: -3500] Comm. driver don't be defined. So, some functions don't be supported. "
                        "NA: QMX-ETH. Func: LoadCommunicateDriver",
                        qmx::kLogGeneral))
        << type;
    EXPECT_EQ(s.na->GetBinding(), CNAUsr::Binding::kNone);
    EXPECT_EQ(s.na->IsSupportOnline(), 0);
    EXPECT_TRUE(fake.Journal().empty()) << type;
    // Unload answers 2 when no driver was bound. The objects test shows the same value once the
    // adapter's project is gone.
    EXPECT_EQ(s.na->UnloadCommunicateDriver(), 2) << type;
    // A read without a driver returns nullptr, and the bug log names the caller text passed in,
    // "Caller".
    EXPECT_EQ(s.na->ReadOnlineData(s.na, 0, 0, 2, "Caller", 0, 1), nullptr);
    EXPECT_TRUE(log.Has("[Bug] Cannot find Communication driver. Func: Caller"));
  }
}

// Two failures each log their own code: -1021 when the library file is missing, and -1022 when the
// instance is refused.
TEST_F(Binding, MissingLibraryAndRefusedInstanceAreLogged) {
  {
    auto def = MakeDefinition("NoSuchDriver");
    CProjectUsr project;
    project.SetCommType("TCP");
    CNAUsr na;
    na.SetNADef(def.get());
    project.AddAdapter(&na);
    na.SetCommSettings("10.0.0.7", "", "", "");
    // The message goes on with the full path, which the next check matches by its end.
    EXPECT_TRUE(log.Has("[Error Code: -1021] Cannot find Communication driver. File: "));
    EXPECT_TRUE(log.Has("NoSuchDriver.so. Func: LoadCommunicateDriver"));  // the file the loader looked for
    EXPECT_EQ(na.GetBinding(), CNAUsr::Binding::kNone);
    project.RemoveChild(&na, 0);
  }
  FakeDriver fake;
  // drvInitialize answering 0 counts as a refused instance. The adapter is then left without a
  // driver.
  fake.SetResult("drvInitialize", 0);
  TcpSetup s;
  s.na->SetCommSettings("10.0.0.7", "", "", "");
  EXPECT_TRUE(log.Has("[Error Code: -1022] Cannot create comm. driver instance. May be out of memory. NA: QMX-ETH."));
  EXPECT_FALSE(s.na->HasDriver());
}

// Communication is still running when the setup goes, so the release has to stop it before
// uninitializing.
TEST_F(Binding, RunningCommunicationIsStoppedBeforeUninitialize) {
  FakeDriver fake;
  {
    TcpSetup s;
    s.na->SetCommSettings("10.0.0.7", "", "", "");
    // 1 means monitoring started on the bound instance.
    EXPECT_EQ(s.na->StartMonitoring(0), 1);
    fake.Reset();
  }
  const auto journal = fake.Journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0], "drvStopComm -> 1");
  // The second entry is the uninitialize call; only its result of 1 is checked.
  EXPECT_NE(journal[1].find("-> 1"), std::string::npos);
  EXPECT_EQ(fake.LiveInstances(), 0);
}

// drvUninitialize refuses with DRV_ERR_RUNNING. The adapter drops its binding and logs the error,
// but the library is not unloaded.
TEST_F(Binding, LibraryStaysLoadedWhenUninitializeIsRefused) {
  {
    FakeDriver fake;
    TcpSetup s;
    s.na->SetCommSettings("10.0.0.7", "", "", "");
    fake.SetResult("drvUninitialize", DRV_ERR_RUNNING);
    s.na->UnloadCommunicateDriver();
    EXPECT_EQ(s.na->GetBinding(), CNAUsr::Binding::kNone);
    EXPECT_TRUE(log.Has("drvUninitialize is failed", qmx::kLogError));
    // The refused uninitialize was the last call made; nothing was called after it.
    EXPECT_EQ(fake.Calls().back(), "drvUninitialize");
  }
  // The test's own handle is gone; the refused instance keeps the library.
  EXPECT_TRUE(IsLibraryLoaded("FakeTessivar"));
}

// With no drvUninitialize entry, the release logs that and calls nothing. The instance stays live
// and the library stays loaded.
TEST_F(Binding, WithoutUninitializeTheLibraryIsKeptAndNothingIsCalled) {
  FakeDriver fake("FakeNoUninitialize");
  {
    TcpSetup s("FakeNoUninitialize");
    s.na->SetCommSettings("10.0.0.7", "", "", "");
    ASSERT_EQ(s.na->GetBinding(), CNAUsr::Binding::kOwn);
    fake.Reset();
  }
  EXPECT_TRUE(log.Has("Cannot find drvUninitialize function"));
  // The instance was never uninitialized, so it still counts as live.
  EXPECT_EQ(fake.LiveInstances(), 1);
  // Closes the test's own handle. The check below then shows the library held by the live instance
  // alone.
  fake.Close();
  EXPECT_TRUE(IsLibraryLoaded("FakeNoUninitialize"));
}

// ---- the shared instance of an RS485 line -----------------------------------------------

struct SharedSetup {
  // An RS485 project with two adapters, Station 1 and Station 2. Everything is created with new
  // because tests delete the project and the adapters themselves, in whichever order they check.
  SharedSetup() : def(MakeDefinition()) {
    project = new CProjectUsr();
    project->SetName("Line B");
    project->SetCommType("RS485");
    for (int node = 1; node <= 2; ++node) {
      auto* na = new CNAUsr();
      na->SetName("Station " + std::to_string(node));
      na->SetNADef(def.get());
      project->AddAdapter(na);
      adapters.push_back(na);
    }
  }
  // Gives every adapter COM1 with the same serial settings, and node 1, 2, … in list order. That
  // binds each one to the project's shared instance.
  void Bind() {
    int node = 1;
    for (CNAUsr* na : adapters) na->SetCommSettings("", "COM1", "9600, 8, NOPARITY, 1", std::to_string(node++));
  }
  std::unique_ptr<NADef> def;
  CProjectUsr* project;
  std::vector<CNAUsr*> adapters;
};

// One instance serves the whole line. The channel text goes once, while each adapter sends its own
// device text.
TEST_F(Binding, SharedInstanceIsCreatedOnceAndTheChannelSentOnce) {
  FakeDriver fake;
  SharedSetup s;
  // Creating the RS485 project alone loads the library and initializes one instance, before any
  // adapter binds.
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"drvSetFuncPtr", "drvSetLogOption", "drvInitialize"}));
  // Without a version text the line still names the library it loaded.
  EXPECT_TRUE(log.Has("Device driver for Line B is loaded successfully. File: " +
                      (std::filesystem::path(QMX_FAKE_DRIVER_DIR) / "FakeTessivar.so").string() + "."));
  fake.Reset();
  s.Bind();
  const auto journal = fake.Journal();
  // Five entries; the fifth is not checked. The channel goes once under the project name "Line B",
  // with port and serial settings. Then come node 1's device and image-mode texts, and node 2's
  // device text.
  ASSERT_EQ(journal.size(), 5u);
  EXPECT_EQ(journal[0], "drvSetChannelProperty Line B|RS485\tCOM1,9600, 8, NOPARITY, 1,1000");
  EXPECT_EQ(journal[1], "drvSetDeviceProperty key|QMX-ETH|500\t0x4101,1");
  EXPECT_EQ(journal[2], "drvSetProcessImgMode key,2,1");
  EXPECT_EQ(journal[3], "drvSetDeviceProperty key|QMX-ETH|500\t0x4101,2");
  EXPECT_EQ(fake.LiveInstances(), 1);
  for (CNAUsr* na : s.adapters) {
    EXPECT_EQ(na->GetBinding(), CNAUsr::Binding::kShared);
    // Both adapters hold the project's shared handle rather than an instance of their own.
    EXPECT_EQ(na->GetDriverHandle(), s.project->SharedHandle());
  }
  EXPECT_TRUE(log.Has("Device driver info is assigned successfully. Station 2 (Port:COM1. Node:2)"));
  // An edited port reaches the shared instance under the project's name,
  // refused first (the edit stays to be offered again), then taken; the
  // other adapter, given the same port, sends no channel again.
  fake.Reset();
  // The next channel text is refused.
  fake.SetResult("drvSetChannelProperty", 0);
  s.adapters[0]->ChagnedValueByUsr("Properties", "Com Port", nullptr, nullptr, "COM2");
  // SetModuleList answers 0 and channelChanged stays 1, so the next call offers COM2 again.
  EXPECT_EQ(s.adapters[0]->SetModuleList(), 0);
  EXPECT_EQ(s.adapters[0]->channelChanged, 1);
  EXPECT_TRUE(log.Has("drvSetChannelProperty is failed. Result: 0. NA: Station 1 (Port:COM2. Node:1).",
                      qmx::kLogError));
  fake.Reset();
  // Accepted now: the channel text goes first, then the module list.
  EXPECT_EQ(s.adapters[0]->SetModuleList(), 1);
  EXPECT_EQ(fake.Journal().at(0), "drvSetChannelProperty Line B|RS485\tCOM2,9600, 8, NOPARITY, 1,1000");
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"drvSetChannelProperty", "drvSetModuleList"}));
  fake.Reset();
  // The second adapter gets the port the shared instance already has, so it sends only its module
  // list and no channel text.
  s.adapters[1]->ChagnedValueByUsr("Properties", "Com Port", nullptr, nullptr, "COM2");
  EXPECT_EQ(s.adapters[1]->SetModuleList(), 1);
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"drvSetModuleList"}));
  // Here the adapters are deleted before the project; the next test checks the other order.
  for (CNAUsr* na : s.adapters) delete na;
  delete s.project;
}

// The shared instance is released only after every device has left it, whichever object goes
// first.
TEST_F(Binding, AdaptersLeaveTheSharedInstanceBeforeTheProjectReleasesIt) {
  FakeDriver fake;
  {
    SharedSetup s;
    s.Bind();
    fake.Reset();
    // Deleting the project removes both devices, then stops and uninitializes. The adapters are
    // left unbound, and deleting them calls nothing.
    delete s.project;  // the project goes first
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"drvRemoveDevice", "drvRemoveDevice", "drvStopComm",
                                                      "drvUninitialize"}));
    EXPECT_EQ(fake.LiveInstances(), 0);
    fake.Reset();
    for (CNAUsr* na : s.adapters) {
      EXPECT_EQ(na->GetBinding(), CNAUsr::Binding::kNone);
      delete na;
    }
    EXPECT_TRUE(fake.Journal().empty());
  }
  {
    SharedSetup s;
    s.Bind();
    fake.Reset();
    // The adapter removed through the project and the one deleted directly each remove their own
    // device. The project then only stops and uninitializes.
    s.project->RemoveChild(s.adapters[1], 1);  // one adapter is deleted through its project
    delete s.adapters[0];
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"drvRemoveDevice", "drvRemoveDevice"}));
    fake.Reset();
    delete s.project;
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"drvStopComm", "drvUninitialize"}));
  }
}

// Every device polls at its project's interval on every line type: the one
// the project has when its adapters bind (as an opened file gives it), one
// the user changes later (sent at the adapter's next online call), and the
// one an adapter added after that binds with.
TEST_F(Binding, EveryDevicePollsAtItsProjectsInterval) {
  // TCP cases fill in ip and leave port empty; serial cases do the opposite.
  struct Case {
    const char* type;
    const char* ip;
    const char* port;
  };
  for (const Case& c : {Case{"TCP", "10.0.0.7", ""}, Case{"RS232C", "", "COM1"}, Case{"RS485", "", "COM1"}}) {
    SCOPED_TRACE(c.type);
    FakeDriver fake;
    auto def = MakeDefinition();
    CProjectUsr project;
    project.SetCommType(c.type);
    project.SetCommInterval(2000);
    // Serial settings are given only when the port text is non-empty (checked through its first
    // character). Each adapter is owned by a unique_ptr, so it is destroyed before the project at
    // the end of the iteration.
    auto add = [&](const char* node) {
      auto na = std::make_unique<CNAUsr>();
      na->SetNADef(def.get());
      project.AddAdapter(na.get());
      na->SetCommSettings(c.ip, c.port, *c.port ? "9600, 8, NOPARITY, 1" : "", node);
      return na;
    };
    // Keeps only the device texts and resets the fake, so each call sees only what has happened
    // since the previous call.
    auto deviceLines = [&] {
      std::vector<std::string> lines;
      for (const std::string& line : fake.Journal())
        if (line.rfind("drvSetDeviceProperty", 0) == 0) lines.push_back(line);
      fake.Reset();
      return lines;
    };
    const std::unique_ptr<CNAUsr> first = add("1");
    // The adapter binds with the project's 2000, and its node 1 ends the text.
    EXPECT_EQ(deviceLines(), std::vector<std::string>{"drvSetDeviceProperty key|QMX-ETH|2000\t0x4101,1"});
    EXPECT_EQ(first->UpdateTime(), 2000);

    // The edit itself sends nothing; the new 1000 goes out at the adapter's next online call.
    project.ChagnedValueByUsr("Properties", "Communication Interval", nullptr, nullptr, "1000");
    EXPECT_EQ(first->SetModuleList(), 1);
    EXPECT_EQ(deviceLines(), std::vector<std::string>{"drvSetDeviceProperty key|QMX-ETH|1000\t0x4101,1"});
    // A second call sends no device text, because the change has already been taken.
    EXPECT_EQ(first->SetModuleList(), 1);
    EXPECT_EQ(deviceLines(), std::vector<std::string>{});

    // An adapter added later binds with the current 1000 and its own node 2.
    const std::unique_ptr<CNAUsr> second = add("2");
    EXPECT_EQ(deviceLines(), std::vector<std::string>{"drvSetDeviceProperty key|QMX-ETH|1000\t0x4101,2"});
  }
}

// The session binds its members' entry points: a shared library without one
// that a device's binding calls at once takes no adapter, the refusal names
// the adapter, and nothing of a device is called, then or when the line goes.
TEST_F(Binding, ASharedLibraryWithoutTheDeviceEntryPointsTakesNoAdapter) {
  // variant is the fake library, and missing is the entry point it lacks, named in the expected
  // error.
  struct Case {
    const char* variant;
    const char* missing;
  };
  for (const Case& c : {Case{"FakeNoDeviceProperty", "drvSetDeviceProperty"},
                        Case{"FakeNoProcessImgMode", "drvSetProcessImgMode"}}) {
    log.Clear();
    FakeDriver fake(c.variant);
    // The shared project looks this name up; the session test's log shows a ".dll" name being
    // loaded from the matching ".so" file.
    sharedDriverFile = std::string(c.variant) + ".dll";
    SharedSetup s;
    // The instance is still created, because making it does not need the device entry points.
    ASSERT_TRUE(s.project->HasSharedDriver()) << c.variant;
    fake.Reset();
    s.Bind();
    EXPECT_TRUE(log.Has(std::string("[Error Code: -1027] Cannot find ") + c.missing +
                        " function. Contact the dealer. NA: QMX-ETH. Func: AttachMultiDropDriver",
                        qmx::kLogError))
        << c.variant;
    // Only the channel text reached the library. No device entry was called, and neither adapter
    // is bound.
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"drvSetChannelProperty"})) << c.variant;
    for (CNAUsr* na : s.adapters) EXPECT_EQ(na->GetBinding(), CNAUsr::Binding::kNone) << c.variant;
    fake.Reset();
    for (CNAUsr* na : s.adapters) delete na;
    delete s.project;
    // Releasing the line still stops and uninitializes, with no device removal for the adapters
    // that never attached.
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"drvStopComm", "drvUninitialize"})) << c.variant;
  }
}

// With no library, the project logs -1021 when it is created. Binding adapters then shows the bug
// box, and StartComm answers 0.
TEST_F(Binding, SharedProjectWithoutLibraryAttachesNoAdapter) {
  sharedDriverFile = "NoSuchDriver.dll";
  SharedSetup s;
  EXPECT_TRUE(log.Has("[Error Code: -1021] Cannot find Communication driver."));
  s.Bind();
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back(), "[Bug] MultiDropCommDrvID is NULL");
  EXPECT_EQ(s.project->StartComm(), 0);
  for (CNAUsr* na : s.adapters) delete na;
  delete s.project;
}

// ---- a tool's own session (scan, messenger) ----------------------------------------------

// A library without the tool's entry points is no driver for it; an
// instance that refuses to go keeps its library loaded, and nothing the tool
// did not look up is called.
TEST_F(Binding, AToolsSessionRefusesAForeignLibraryAndKeepsOneWhoseInstanceStays) {
  // The same four names are passed twice along with a flag. FakeNoUninitialize lacks the last of
  // them, so Open refuses it with kEntryMissing.
  const std::vector<const char*> entries = {"drvSetFuncPtr", "drvSetLogOption", "drvInitialize", "drvUninitialize"};
  const DriverNeeds tool = {entries, entries, true};
  {
    DriverSession session;
    // "Tool" is the caller that the -1021 message names after "Func:".
    EXPECT_EQ(session.Open(QMX_FAKE_DRIVER_DIR, "FakeNoUninitialize.dll", tool, {"Tool", ""}),
              DriverSession::Opening::kEntryMissing);
    EXPECT_TRUE(log.Has("[Error Code: -1021] Cannot find Communication driver. File: " +
                        std::string(QMX_FAKE_DRIVER_DIR) + "/FakeNoUninitialize.so. Func: Tool"));
    EXPECT_FALSE(session.Loaded());
  }
  {
    // This library has all four names, so Open makes the three calls of binding and nothing else.
    FakeDriver fake("FakeNoOptional");
    DriverSession session;
    ASSERT_EQ(session.Open(QMX_FAKE_DRIVER_DIR, "FakeNoOptional.dll", tool, {"Tool", ""}),
              DriverSession::Opening::kOpened);
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"drvSetFuncPtr", "drvSetLogOption", "drvInitialize"}));
    fake.Reset();
    fake.SetResult("drvUninitialize", DRV_ERR_RUNNING);
    // Close passes the refusal back as its result, calls only drvUninitialize, and still leaves
    // the session unloaded.
    EXPECT_EQ(session.Close(), DRV_ERR_RUNNING);
    EXPECT_EQ(fake.Calls(), std::vector<std::string>{"drvUninitialize"});
    EXPECT_FALSE(session.Loaded());
  }
  // Checked after the session is gone: the refused instance keeps the library loaded.
  EXPECT_TRUE(IsLibraryLoaded("FakeNoOptional"));
}

// ---- online calls forward to the driver ----------------------------------------------------

TEST_F(Binding, ChangeFlagsDecideWhatReachesTheDriver) {
  // Change flags set by edits decide which texts SetModuleList sends before the module list
  // itself.
  FakeDriver fake;
  TcpSetup s;
  s.na->SetCommSettings("10.0.0.7", "", "", "");
  fake.Reset();
  // Straight after binding nothing is flagged, so the call succeeds without reaching the driver.
  EXPECT_EQ(s.na->SetModuleList(), 1);
  EXPECT_TRUE(fake.Journal().empty());
  // A node edit sets both flags, because the node is part of the channel label as well as the
  // device text.
  s.na->ChagnedValueByUsr("Properties", "Node Address", nullptr, nullptr, "7");
  EXPECT_EQ(s.na->channelChanged, 1);
  EXPECT_EQ(s.na->deviceChanged, 1);
  EXPECT_EQ(s.na->SetModuleList(), 1);
  const auto journal = fake.Journal();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].rfind("drvSetChannelProperty ", 0), 0u);
  EXPECT_EQ(journal[1], "drvSetDeviceProperty key|QMX-ETH|500\t0x4101,7");
  // 16641 is product code 0x4101 in decimal, and the 4 matches the para length checked just after.
  EXPECT_EQ(journal[2], "drvSetModuleList key 1 [16641,NA,Station 1 (10.0.0.7),4,2,2,]");
  EXPECT_EQ(s.na->OnlineLength(kOnlinePara), 4);
  EXPECT_EQ(s.na->OnlineLength(kOnlineMonFreq), 2);
  fake.Reset();
  // Nothing is flagged after the texts were taken, so nothing is sent.
  EXPECT_EQ(s.na->SetModuleList(), 1);
  EXPECT_TRUE(fake.Journal().empty());
  // Setting the project's interval directly, with no adapter flag touched, still sends a device
  // text carrying 1000 at the next call.
  s.project.SetCommInterval(1000);
  s.na->SetModuleList();
  EXPECT_EQ(fake.Journal().at(0), "drvSetDeviceProperty key|QMX-ETH|1000\t0x4101,7");
}

// UpdateCommStatus answers 1 only when status, bus or power differ from what the caller passes in,
// and writes the new values into the caller's variables.
TEST_F(Binding, StatusIsReportedOnlyWhenItChanges) {
  FakeDriver fake;
  TcpSetup s;
  s.na->SetCommSettings("10.0.0.7", "", "", "");
  int16_t status = 0, bus = 0, power = 0;
  EXPECT_EQ(s.na->UpdateCommStatus(status, bus, power), 1);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(bus, 1);
  EXPECT_EQ(power, 1);
  EXPECT_EQ(s.na->UpdateCommStatus(status, bus, power), 0);
  // A different status word from the fake gives status 5, bus 2 and power 2.
  fake.SetResult("status", 0x00820005);
  EXPECT_EQ(s.na->UpdateCommStatus(status, bus, power), 1);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(bus, 2);
  EXPECT_EQ(power, 2);
  // A failed read reports status 2.
  fake.SetResult("drvRead", 0);
  EXPECT_EQ(s.na->UpdateCommStatus(status, bus, power), 1);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(s.na->UpdateCommStatus(status, bus, power), 0);
}

// Writes and reads use the bound instance. They check the source type and lengths before calling
// anything.
TEST_F(Binding, WritesAndReadsGoThroughTheDriver) {
  FakeDriver fake;
  TcpSetup s;
  s.na->SetCommSettings("10.0.0.7", "", "", "");
  s.na->paraImage() = {1, 2, 3, 4};
  fake.Reset();
  // Source type 2 is refused with a bug log, before the driver is called.
  EXPECT_EQ(s.na->WriteOutputData(s.na, 2, 0, "Download", 0), 0);
  EXPECT_TRUE(log.Has("[Bug] This function cannot the source type. Src Type: 2. Func: Download"));
  EXPECT_TRUE(fake.Journal().empty());
  // Marking the module list lets the write send it first; the last journal entry is then the write
  // itself.
  s.na->moduleListChanged = 1;
  EXPECT_EQ(s.na->WriteOutputData(s.na, 0, 0, "Download", 0), 1);
  // All four para bytes, 1 to 4, go out as the hex text 01020304.
  EXPECT_EQ(fake.Journal().back(), "drvWriteByte key,0,0,0,4,01020304");
  EXPECT_EQ(s.na->WriteOutputData(s.na, 0, 1, "Download", 1), 0);  // the definition has no default image
  EXPECT_TRUE(log.Has("[Bug] Tx Length <= 0."));
  const OnlineBytes data = s.na->ReadOnlineData(s.na, 1, kOnlinePara, 2, "Upload", 0, 1);
  ASSERT_TRUE(data);
  // The bytes handed out are the adapter's own online image, not a copy.
  EXPECT_EQ(data.data(), s.na->OnlineImage(kOnlinePara));
  EXPECT_EQ(fake.Journal().back(), "drvRead key,-1,0");
  fake.SetResult("drvRead", 0);
  // drvRead answering 0 fails the read and shows a box that points to the log.
  EXPECT_FALSE(s.na->ReadOnlineData(s.na, 0, kOnlinePara, 2, "Upload", 1, 1));
  EXPECT_EQ(Boxes().back(), "drvRead is failed. See below log in detail.");
  OnlineIOConfig* config = s.na->GetOnlineConfig("Compare", 1);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->productCode, 0x4101);
  EXPECT_EQ(s.na->ClearGettedOnlineConfig(config), 1);
  EXPECT_EQ(s.na->SendSpecialCmd(1), 1);
  EXPECT_EQ(fake.Journal().back(), "drvSendSpecialCmd key,1");
}

// A text the driver refuses is reported, never logged as success, and stays
// marked until the driver takes it; a refused module list leaves the images
// closed to the driver's copies and writes unsent.
TEST_F(Binding, RefusedTextsStayMarkedUntilTheDriverTakesThem) {
  // entry is the text made to refuse, and flag is the change flag it should leave set. The
  // image-mode text has none, so its case stops after the binding checks.
  struct Case {
    const char* entry;
    int CNAUsr::*flag;
  };
  for (const Case& c : {Case{"drvSetChannelProperty", &CNAUsr::channelChanged},
                        Case{"drvSetDeviceProperty", &CNAUsr::deviceChanged},
                        Case{"drvSetProcessImgMode", nullptr}}) {
    log.Clear();
    FakeDriver fake;
    // Every call of this entry answers 0, so binding refuses the text while the adapter still
    // counts as bound.
    fake.SetResult(c.entry, 0);
    TcpSetup s;
    s.na->SetCommSettings("10.0.0.7", "", "", "");
    EXPECT_EQ(s.na->GetBinding(), CNAUsr::Binding::kOwn) << c.entry;
    EXPECT_FALSE(log.Has("is loaded successfully")) << c.entry;
    EXPECT_TRUE(log.Has("[Error Code: -1051] " + std::string(c.entry) +
                        " is failed. Result: 0. NA: Station 1 (10.0.0.7). Func: LoadCommunicateDriver"))
        << c.entry;
    if (!c.flag) continue;
    // The refused text stays flagged for the next online call.
    EXPECT_EQ(s.na->*c.flag, 1) << c.entry;
    // Still refused: the call answers the refusal and sends the module list
    // of nothing that changed.
    fake.Reset();
    fake.SetResult(c.entry, 0);
    // Refused again: SetModuleList answers 0 after calling only that entry, and the module list is
    // not sent.
    EXPECT_EQ(s.na->SetModuleList(), 0) << c.entry;
    EXPECT_EQ(fake.Calls(), std::vector<std::string>{c.entry}) << c.entry;
    EXPECT_EQ(s.na->*c.flag, 1) << c.entry;
    // Taken now: sent once more, then the module list follows.
    fake.Reset();
    // The fake answers normally after Reset, so the text is taken, the module list follows, and
    // the flag clears.
    EXPECT_EQ(s.na->SetModuleList(), 1) << c.entry;
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{c.entry, "drvSetModuleList"})) << c.entry;
    EXPECT_EQ(s.na->*c.flag, 0) << c.entry;
  }

  FakeDriver fake;
  TcpSetup s;
  s.na->SetCommSettings("10.0.0.7", "", "", "");
  s.na->moduleListChanged = 1;
  fake.SetResult("drvSetModuleList", DRV_ERR_RUNNING);
  // SetModuleList passes back the refusal, DRV_ERR_RUNNING (logged as -7007). The flag stays set
  // and the driver has no layout.
  EXPECT_EQ(s.na->SetModuleList(), DRV_ERR_RUNNING);
  EXPECT_EQ(s.na->moduleListChanged, 1);
  EXPECT_FALSE(s.na->DriverHasLayout());
  EXPECT_TRUE(log.Has("[Error Code: -1051] drvSetModuleList is failed. Result: -7007."));
  // Neither a read into the images nor a write by sequence numbers the driver
  // does not share reaches it.
  fake.Reset();
  fake.SetResult("drvSetModuleList", DRV_ERR_RUNNING);
  EXPECT_FALSE(s.na->ReadOnlineData(s.na, 1, kOnlinePara, 2, "Upload", 1, 1));
  EXPECT_EQ(Boxes().back(), "drvRead is failed. See below log in detail.");
  s.na->paraImage() = {1, 2, 3, 4};
  EXPECT_EQ(s.na->WriteOutputData(s.na, 0, 0, "Download", 1), 0);
  // The read and the write each try the still-flagged module list again, and each stops when it is
  // refused. So only two drvSetModuleList calls appear.
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"drvSetModuleList", "drvSetModuleList"}));
  // Taken: what a read hands out keeps its bytes after the next module list
  // replaced the images.
  fake.SetResult("drvSetModuleList", 1);
  const OnlineBytes before = s.na->ReadOnlineData(s.na, 1, kOnlinePara, 2, "Upload", 1, 1);
  ASSERT_TRUE(before);
  // The bytes handed out share this image, so writing 0x5A through the image changes them too.
  s.na->OnlineImage(kOnlinePara)[0] = 0x5A;
  s.na->moduleListChanged = 1;
  // The new module list replaces the images. The bytes handed out keep 0x5A and their 4 bytes,
  // while the fresh image reads 0.
  ASSERT_EQ(s.na->SetModuleList(), 1);
  EXPECT_EQ(before.size(), 4);
  EXPECT_EQ(before.data()[0], 0x5A);
  EXPECT_EQ(s.na->OnlineImage(kOnlinePara)[0], 0);
}

// An adapter made where one lived whose device the shared instance could not
// remove gets a key the instance does not know; a removed device frees it.
TEST_F(Binding, KeyOfADeviceTheDriverStillKnowsIsNeverGivenAgain) {
  // A device the shared instance refused to remove keeps its key, so a new adapter at the same
  // address must get a different one.
  FakeDriver fake;
  SharedSetup s;
  s.Bind();
  // Both adapters are built in this one buffer, so the second lives at exactly the first's
  // address.
  alignas(CNAUsr) unsigned char storage[sizeof(CNAUsr)];
  const auto address = reinterpret_cast<DeviceKey>(storage);
  auto make = [&] {
    auto* na = new (storage) CNAUsr();
    na->SetName("Station 9");
    na->SetNADef(s.def.get());
    s.project->AddAdapter(na);
    na->SetCommSettings("", "COM1", "9600, 8, NOPARITY, 1", "9");
    return na;
  };
  CNAUsr* first = make();
  // A fresh adapter's key is its own address.
  EXPECT_EQ(first->Key(), address);
  fake.SetResult("drvRemoveDevice", DRV_ERR_RUNNING);
  // Destroyed by hand because it was built with placement new. The refused drvRemoveDevice leaves
  // the key known to the instance.
  first->~CNAUsr();
  EXPECT_TRUE(IsDeviceKnown(s.project->SharedHandle(), address));
  CNAUsr* second = make();
  // Same address, but the key differs, because the instance still knows the old one.
  EXPECT_NE(second->Key(), address);
  fake.SetResult("drvRemoveDevice", 1);
  const DeviceKey secondKey = second->Key();
  second->~CNAUsr();
  EXPECT_FALSE(IsDeviceKnown(s.project->SharedHandle(), secondKey));
  // The instance's end forgets every key it knew.
  const DriverHandle handle = s.project->SharedHandle();
  for (CNAUsr* na : s.adapters) delete na;
  delete s.project;
  EXPECT_FALSE(IsDeviceKnown(handle, address));
}

// A set drops duplicates, so a size of 24 means the 24 names are all distinct.
TEST(EntryPointNames, AreTheTwentyFourExportsOfTheHeader) {
  std::set<std::string> names(std::begin(kDriverEntryNames), std::end(kDriverEntryNames));
  EXPECT_EQ(names.size(), 24u);
  EXPECT_TRUE(names.count("drvSetFuncPtr") && names.count("drvUninitialize") && names.count("drvShowIOMonitor"));
}

}  // namespace
