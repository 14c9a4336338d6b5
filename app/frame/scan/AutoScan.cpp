/*
 * Runs the driver's automatic scan and turns its result into the project. Range texts are parsed
 * into ScanRanges, and PlanScan checks them to produce the time limit and the parameter text.
 * AutoScanSession::Start loads the driver, calls its scan and builds display rows from the
 * returned result list, which the driver owns until Free hands it back. ApplyScanResult creates
 * adapters and modules from a result. CopyOnlineValToPrj can then read the new adapters' online
 * images into their project images. The special commands and the Modbus messenger reuse the same
 * driver loading or the adapter's own calls.
 */
#include "app/frame/scan/AutoScan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/errors/ErrorCodes.h"
#include "app/frame/online/Compare.h"
#include "app/model/DataTypes.h"
#include "app/model/IOCatalogue.h"
#include "app/model/IODef.h"
#include "app/model/IOUsr.h"
#include "app/model/Logging.h"
#include "app/model/NACatalogue.h"
#include "app/model/NADef.h"
#include "app/model/NAUsr.h"
#include "app/model/ParaItem.h"
#include "app/model/ProjectUsr.h"
#include "app/model/ProjectWorkspace.h"
#include "common/SerialSetting.h"
#include "common/Utility.h"

namespace qmx::scan {

namespace {

// The scan's and the messenger's entry points, all called: a library
// without one of them is no driver for the tool.
const std::vector<const char*> kScanEntries = {"drvSetFuncPtr",   "drvSetLogOption", "drvStartAutoScan",
                                               "drvFreeAutoScan", "drvInitialize",   "drvUninitialize"};
// Each list is handed twice into its DriverNeeds below, and DriverSession::Open checks a library
// against it.
const std::vector<const char*> kMessengerEntries = {"drvSetFuncPtr", "drvSetLogOption", "drvInitialize",
                                                    "drvShowProtocolComm", "drvUninitialize"};
const DriverNeeds kScanNeeds = {kScanEntries, kScanEntries, true};
const DriverNeeds kMessengerNeeds = {kMessengerEntries, kMessengerEntries, true};

// Looks an adapter up by product code on the given bus. The icon out-value is discarded, while
// model and mismatch are filled for the caller to report.
const NADef* AdapterDef(const NACatalogue& adapters, const IOCatalogue& modules, const std::string& busType,
                        uint16_t code, std::string& model, int& mismatch, const char* func) {
  int icon = 0;
  return static_cast<const NADef*>(
      GetDefByProductId(adapters, modules, "NA", busType, code, icon, model, mismatch, func, 0));
}

// Looks a module up by product code within the given family letter; the icon and mismatch
// out-values are discarded.
const IODef* ModuleDef(const NACatalogue& adapters, const IOCatalogue& modules, const std::string& busType,
                       char letter, uint16_t code, std::string& model, const char* func) {
  int icon = 0, mismatch = 0;
  return static_cast<const IODef*>(
      GetDefByProductIdCat(adapters, modules, "IO", letter, busType, code, icon, model, mismatch, func, 0));
}

// The driver writes "9600,8,NOPARITY,1"; the project keeps its own form,
// "9600, 8, NOPARITY, 1". A text that is no serial setting stays as it is.
std::string ProjectSerialText(const char* driverText) {
  // A null driver text is treated as empty.
  const std::string text = driverText ? driverText : "";
  qmx::SerialSetting fields;
  // Only a text that SerialSetting accepts is rewritten in the project's spaced form; anything
  // else passes through unchanged.
  return fields.Take(text) ? fields.Text() : text;
}

}  // namespace

bool IsTcpCode(int code) { return code == kCommTcp || code == kCommUdp; }
bool IsSerialCode(int code) { return code == kCommRs232c || code == kCommRs422 || code == kCommRs485; }

void SetScanInfo(ScanRanges& r, const std::string& portRange, const std::string& nodeRange,
                 const std::string& serialSettings) {
  // std::atoi gives 0 for a non-numeric field, and the casts keep only the low bits: a node of
  // "300" becomes 44, and a port of "-1" becomes 4294967295.
  if (const auto f = SplitTrimmed(portRange, ','); f.size() == 2) {
    r.portFrom = static_cast<uint32_t>(std::atoi(f[0].c_str()));
    r.portTo = static_cast<uint32_t>(std::atoi(f[1].c_str()));
  }
  if (const auto f = SplitTrimmed(nodeRange, ','); f.size() == 2) {
    r.nodeFrom = static_cast<uint8_t>(std::atoi(f[0].c_str()));
    r.nodeTo = static_cast<uint8_t>(std::atoi(f[1].c_str()));
  }
  // The serial text is stored as given, not reformatted; it is only checked to be one
  // SerialSetting accepts.
  if (qmx::SerialSetting fields; fields.Take(serialSettings)) r.serialSettings = serialSettings;
}

std::string PortRangeText(const ScanRanges& r) { return StrFormat("%u,%u", r.portFrom, r.portTo); }
std::string NodeRangeText(const ScanRanges& r) { return StrFormat("%d,%d", r.nodeFrom, r.nodeTo); }

ScanPlan PlanScan(int code, ScanRanges& r) {
  ScanPlan plan;
  // TCP and UDP skip every range check and get a fixed 5000 ms with an empty param.
  if (IsTcpCode(code)) {
    plan.timeMs = 5000;
    return plan;
  }
  // Node order is checked for every serial code, but port order only for RS232C, because the
  // others are limited to one port just below.
  if (r.nodeFrom > r.nodeTo) {
    plan.refusal = "Min. value of node address must be below than max. value.";
    return plan;
  }
  if (code == kCommRs232c && r.portFrom > r.portTo) {
    plan.refusal = "Min. value of COM port must be below than max. value.";
    return plan;
  }
  // This writes back into the caller's ranges, so RS422 and RS485 leave with portTo equal to
  // portFrom.
  if (code != kCommRs232c) r.portTo = r.portFrom;
  // The counts are computed as long long so that a wide port range of uint32 values cannot
  // overflow. Example: the defaults give 1 port × 32 nodes × 300 = 9600 ms, which is accepted with
  // param "1,1:1,32:9600, 8, NOPARITY, 1".
  const long long ports = code == kCommRs232c ? static_cast<long long>(r.portTo) - r.portFrom + 1 : 1;
  const long long nodes = r.nodeTo - r.nodeFrom + 1;
  const long long time = ports * nodes * 300;
  // Exactly 100 port-node pairs (30000 ms) is already refused. Ports 1–4 with nodes 1–32 give
  // 38400 ms and are refused; 99 pairs (29700 ms) is the most accepted.
  if (time >= 30000) {
    plan.refusal =
        "Port or node out of range and scan time is limited in 30 seconds.\n"
        "Scan time (milisec.)= Node range * Port range* 300.";
    return plan;
  }
  plan.timeMs = static_cast<int>(time);
  plan.param = StrFormat("%u,%u:%d,%d:%s", r.portFrom, r.portTo, r.nodeFrom, r.nodeTo, r.serialSettings.c_str());
  return plan;
}

std::string ModuleFamilyLetters(const NACatalogue& adapters) {
  std::string letters;
  for (const auto& def : adapters.definitions) {
    // Skips null definitions and empty categories, and keeps each first character once, in the
    // order first seen.
    if (def && !def->category.empty() && letters.find(def->category[0]) == std::string::npos)
      letters += def->category[0];
  }
  return letters;
}

// ---- the scan -------------------------------------------------------------

int AutoScanSession::Start(const std::string& folder, const std::string& driverFile, const std::string& busType,
                           int code, int timeMs, const std::string& param) {
  // The function name passed with every log line and error this scan reports.
  static const char* kFunc = "ScanStart";
  // Releases any earlier result and driver instance first, so one session can be started again.
  Free();
  const std::string path = (std::filesystem::path(folder) / driverFile).string();
  // The line names the file the load opens (a Windows name maps to ours).
  PostLog(kLogGeneral, kLogSource,
          StrFormat("Starting auto scan. Device driver:%s.", qmx::os::Module::ResolvePath(path).string().c_str()));
  // If the driver cannot be opened, anything partly opened is released and Start reports 0.
  if (driver_.Open(folder, driverFile, kScanNeeds, {kFunc, ""}) != DriverSession::Opening::kOpened) {
    Free();
    return 0;
  }
  // The driver's lines carry its file name; its scan logs each failure (an
  // adapter it could not read, answers beyond what it lists) as an error.
  const std::string driverSource = qmx::os::Module::ResolvePath(path).filename().string();
  // Counting the driver's error lines before and after the scan is how a scan that succeeded but
  // logged failures is told apart as incomplete.
  const uint64_t errorsBefore = ErrorLinesPosted(driverSource);
  const intptr_t r = driver_.Entries().drvStartAutoScan(driver_.Handle(), 0, code, timeMs, param.c_str());
  const bool incomplete = ErrorLinesPosted(driverSource) > errorsBefore;
  // A non-positive return is the driver's failure and is passed through unchanged.
  if (r <= 0) {
    ReportError(err::kAutoScanFailed, "Auto scan is failed. See below log in detail.", kFunc);
    return static_cast<int>(r);
  }
  // A positive return is the address of the driver's result list; it stays valid until Free gives
  // it back through drvFreeAutoScan.
  result_ = reinterpret_cast<ScanResultList*>(r);

  const std::string letters = ModuleFamilyLetters(adapters_);
  bool unknown = false;
  // A missing adapters array or a null record adds no row and does not count as found.
  for (int i = 0; i < result_->count; ++i) {
    const ScannedAdapter* record = result_->adapters ? result_->adapters[i] : nullptr;
    if (!record) continue;
    // Counted first and taken back below for an adapter of another bus, which gets no row.
    ++found_;
    std::string model;
    int mismatch = 0;
    ScanRow row;
    if (AdapterDef(adapters_, modules_, busType, record->productCode, model, mismatch, kFunc)) {
      row.label = model;
    } else if (mismatch) {
      --found_;
      PostLog(kLogError, kLogSource,
              StrFormat("Network adapter having mismatch bus type exists same communication bus. Model: %s.",
                        model.c_str()));
      continue;
    } else {
      row.label = "Undefined";
      unknown = true;
    }
    // TCP rows hold four driver texts and serial rows three, matching the column layout described
    // in ScanRow.
    if (IsTcpCode(code))
      row.texts = {record->text2, record->text3, record->text4, record->text5};
    else
      row.texts = {record->text2, record->text3, record->text4};
    // The family letter comes from the row label's first character and is used only if the
    // catalogue has that letter; otherwise the lookup runs with 0.
    const char letter = row.label.empty() ? 0 : row.label[0];
    const char family = letters.find(letter) != std::string::npos ? letter : 0;
    for (int m = 0; m < record->moduleCount; ++m) {
      std::string moduleModel;
      const IODef* def =
          ModuleDef(adapters_, modules_, busType, family, record->modules[m].productCode, moduleModel, kFunc);
      if (!def) unknown = true;
      // Module rows are numbered from 1 with two digits, e.g. "01: <model>", and any unknown
      // module also sets the unknown flag.
      row.modules.push_back(StrFormat("%02d: %s", m + 1, def ? def->modelName.c_str() : "Undefined"));
    }
    rows_.push_back(std::move(row));
  }
  // The incomplete warning is logged even when unknown products then decide the return value.
  if (incomplete)
    PostLog(kLogGeneral, kLogSource, StrFormat("[Warning] %s See below log in detail.", kIncompleteScan));
  // Unknown products take precedence over an incomplete scan in the result; the completion line is
  // logged only when neither applies.
  if (unknown) {
    PostLog(kLogGeneral, kLogSource, "Unknown product detected. XML file does not exist.");
    return kScanUnknownProduct;
  }
  if (incomplete) return kScanIncomplete;
  PostLog(kLogGeneral, kLogSource, "Auto scan is successfully completed!");
  return kScanDone;
}

void AutoScanSession::Free() {
  // The result is handed back through the driver's own free entry while its instance is still
  // open. This must happen before Close, and only when there is a result and the entry exists.
  if (result_ && driver_.HasInstance() && driver_.Entries().drvFreeAutoScan) {
    driver_.Entries().drvFreeAutoScan(driver_.Handle(), result_);
  }
  driver_.Close();
  // Clearing the state lets Result, Rows and FoundCount report nothing after a Free.
  result_ = nullptr;
  rows_.clear();
  found_ = 0;
}

// ---- the project from a result ----------------------------------------------

std::vector<CNAUsr*> ApplyScanResult(ProjectWorkspace& workspace, CProjectUsr* project, const NACatalogue& adapters,
                                     const IOCatalogue& modules, const ScanResultList& result, int overwrite) {
  static const char* kFunc = "OnOnlineAutoScan";
  std::vector<CNAUsr*> created;
  // Without a project nothing is created and an empty list is returned.
  if (!project) return created;
  // Only an overwrite of 1 removes the project's adapters; any other value appends to them.
  if (overwrite == 1) workspace.RemoveAllNAs(project);
  const std::string letters = ModuleFamilyLetters(adapters);
  for (int i = 0; i < result.count; ++i) {
    const ScannedAdapter* record = result.adapters ? result.adapters[i] : nullptr;
    if (!record) continue;
    std::string model;
    int mismatch = 0;
    // The project's own comm type is the bus. Products that are unknown or on another bus are
    // skipped without a row or an entry in the returned list.
    const NADef* def = AdapterDef(adapters, modules, project->CommType(), record->productCode, model, mismatch, kFunc);
    if (!def) continue;
    TreeItem adapterItem = kNoTreeItem;
    // adapterItem receives the new adapter's tree item, which becomes the parent of its modules
    // below.
    CNAUsr* adapter = workspace.CreateNA(def->modelName, def->ID, adapterItem, nullptr);
    if (!adapter) continue;
    // TCP adapters take the first driver text as their only setting. Serial adapters take the
    // port, the settings rewritten into the project's form, and the node.
    if (IsTcpCode(project->CommTypeCode()))
      adapter->SetCommSettings(record->text2, "", "", "");
    else
      adapter->SetCommSettings("", record->text2, ProjectSerialText(record->text3), record->text4);
    created.push_back(adapter);
    // Adapters whose category is empty or whose letter is not in the catalogue stay in the
    // returned list but get no modules.
    const char letter = def->category.empty() ? 0 : def->category[0];
    if (letter == 0 || letters.find(letter) == std::string::npos) continue;
    for (int m = 0; m < record->moduleCount; ++m) {
      std::string moduleModel;
      const IODef* moduleDef = ModuleDef(adapters, modules, project->CommType(), letter,
                                         record->modules[m].productCode, moduleModel, kFunc);
      // Unknown modules are left out silently, so the adapter can end up with fewer modules than
      // were scanned.
      if (!moduleDef) continue;
      TreeItem moduleItem = kNoTreeItem;
      workspace.CreateIO(moduleDef->modelName, moduleDef->ID, moduleItem, moduleDef, adapterItem);
    }
  }
  // The project is marked modified and its modules renumbered once, after all creations rather
  // than per adapter.
  workspace.SetProjectModified(1, project);
  workspace.ReNumberingIOsDispath("PROJECT", project->treeItem);
  return created;
}

// ---- online values into the project -------------------------------------------

namespace {

// Copies `length` bytes of the adapter's online image `kind` from `offset`
// into `image` (as far as both reach).
void CopyFromOnline(const CNAUsr& adapter, int kind, int offset, std::vector<uint8_t>& image, int imageOffset,
                    int length) {
  const uint8_t* online = adapter.OnlineImage(kind);
  if (!online || offset < 0 || imageOffset < 0) return;
  // The length is clamped by the request, the room left in the image, and the online bytes after
  // offset. Example: length 10, an 8-byte image from 0, and 6 online bytes read from 2 give
  // min(10, 8, 4) = 4.
  length = std::min({length, static_cast<int>(image.size()) - imageOffset, adapter.OnlineLength(kind) - offset});
  if (length > 0) std::memcpy(image.data() + imageOffset, online + offset, static_cast<size_t>(length));
}

// Reads the adapter's whole online image `kind` (parameters or output) and
// copies it into the project images of the adapter and its modules; false
// (logged) when the read fails. Nothing to do without an online image.
bool CopyWholeImage(CNAUsr& adapter, const std::vector<CIOUsr*>& modules, const std::string& label, const char* func,
                    int kind) {
  // An adapter that has no online image of this kind counts as a success with nothing read.
  if (adapter.OnlineLength(kind) <= 0) return true;
  const bool para = kind == kOnlinePara;
  if (!adapter.ReadOnlineData(&adapter, 1, kind, 2, func, 0, 1)) {
    PostLog(kLogError, kLogSource, StrFormat("Cannot get NA's %s info from online. NA: %s. Func: %s.",
                                     para ? "parameters" : "output", label.c_str(), func));
    return false;
  }
  // The adapter's own bytes start at its online offset and are written from the start of its
  // project image.
  CopyFromOnline(adapter, kind, adapter.onlineOffsets[kind], para ? adapter.paraImage() : adapter.outputImage(), 0,
                 para ? adapter.ParaLength() : adapter.OutputLength());
  for (CIOUsr* module : modules) {
    const IODef* moduleDef = module->GetIODef();
    // Modules without a definition, or with a negative online offset, keep their project image
    // unchanged.
    if (!moduleDef || module->onlineOffsets[kind] < 0) continue;
    CopyFromOnline(adapter, kind, module->onlineOffsets[kind], para ? module->paraImage() : module->outputImage(), 0,
                   para ? moduleDef->paraLength : moduleDef->outputLength);
  }
  return true;
}

bool CopyParameters(CNAUsr& adapter, const std::vector<CIOUsr*>& modules, const std::string& label,
                    const char* func) {
  bool ok = true;
  const NADef* def = adapter.GetNADef();
  // This image is read only if the adapter has one. A failed read is logged and remembered, but
  // the parameter image is still attempted.
  if (adapter.OnlineLength(kOnlineMonInit) >= 1) {
    if (!adapter.ReadOnlineData(&adapter, 0, kOnlineMonInit, 2, func, 0, 1)) {
      PostLog(kLogError, kLogSource, StrFormat("Cannot get NA's CommInit info from online. NA: %s. Func: %s.", label.c_str(),
                                       func));
      ok = false;
    } else if (def && adapter.onlineOffsets[kOnlineMonInit] >= 0 && adapter.MonInitLength() > 0) {
      // Only items marked changeable are copied, each at the same byte offset in the online and
      // project images, with a size taken from its data type.
      for (const auto& item : def->blockItems[kMonInit]) {
        if (!item || item->changeable != 1) continue;
        CopyFromOnline(adapter, kOnlineMonInit, adapter.onlineOffsets[kOnlineMonInit] + item->byteOffset,
                       adapter.monInitImage(), item->byteOffset, GetDataTypeSize(item->dataType, item->length));
      }
    }
  }
  // CopyWholeImage is evaluated before `ok`, so it runs even after a failed earlier read.
  return CopyWholeImage(adapter, modules, label, func, kOnlinePara) && ok;
}

bool CopyOutputs(CNAUsr& adapter, const std::vector<CIOUsr*>& modules, const std::string& label, const char* func) {
  return CopyWholeImage(adapter, modules, label, func, kOnlineOutput);
}

}  // namespace

int CopyOnlineValToPrj(ProjectWorkspace& workspace, const std::vector<CNAUsr*>& adapters, int copyParameters,
                       int copyOutputs,
                       const std::function<int(const std::string&, int, std::function<int()>)>& run) {
  static const char* kFunc = "CopyOnlineValToPrj";
  // Both flags are compared with exactly 1; if neither is 1, or there are no adapters, nothing
  // runs and 0 is returned.
  if (adapters.empty() || (copyParameters != 1 && copyOutputs != 1)) return 0;
  const char* what = copyParameters == 1 && copyOutputs == 1 ? "parameters and output value"
                     : copyParameters == 1                  ? "parameters"
                                                            : "output value";
  int complete = 0;
  // The body captures by reference and counts successes into `complete`. run's own return value is
  // ignored, and the returned count comes from this body.
  auto body = [&]() -> int {
    for (CNAUsr* adapter : adapters) {
      const std::string label = adapter->GetLabel(workspace.namingMode);
      PostLog(kLogGeneral, kLogSource,
              StrFormat("Starting!. Copy online values to project. NA: %s. Func: %s.", label.c_str(), kFunc));
      // Forcing the module list to rebuild before ModulesOf makes the copy use the adapter's
      // current modules.
      adapter->moduleListChanged = 1;
      adapter->SetModuleList();
      const std::vector<CIOUsr*> modules = workspace.ModulesOf(*adapter);
      bool ok = true;
      // Each copy is called before `&& ok`, so a failed parameter copy does not stop the output
      // copy.
      if (copyParameters == 1) ok = CopyParameters(*adapter, modules, label, kFunc) && ok;
      if (copyOutputs == 1) ok = CopyOutputs(*adapter, modules, label, kFunc) && ok;
      if (ok) ++complete;
      PostLog(kLogGeneral, kLogSource,
              StrFormat("Completed!. Copy online values to project. NA: %s. Func: %s.", label.c_str(), kFunc));
    }
    return 1;
  };
  // With no runner the reads happen directly on this thread; otherwise run gets a message, a 30000
  // limit and the body.
  if (run)
    run(StrFormat("Copying %s of online to project...", what), 30000, body);
  else
    body();
  return complete;
}

// ---- tools that load the driver themselves -------------------------------------

int DoSpecialCommand(CNAUsr* adapter, const std::string& label, int command) {
  if (!adapter) return 0;
  // Only a return of exactly 1 counts as sent. Command 0 logs a restart message and any other
  // command a reset message.
  const int r = adapter->SendSpecialCmd(command);
  if (r == 1) {
    PostLog(kLogGeneral, kLogSource,
            command == 0 ? StrFormat("%s network adapter is restarted.", label.c_str())
                         : StrFormat("Error counters of %s is reseted..", label.c_str()));
  } else {
    PostLog(kLogError, kLogSourceNoBlank,
            command == 0 ? StrFormat("%s Restart is failed.\nSee below log in detail.", label.c_str())
                         : StrFormat("%s Reset is failed.\nSee below log in detail.", label.c_str()));
  }
  return r == 1 ? 1 : 0;
}

bool RunModbusMessenger(const std::string& folder, const std::string& file) {
  static const char* kFunc = "OnToolsModbusMsger";
  DriverSession driver;
  // A separate local driver session is used, independent of any scan session, and it is closed
  // right after the messenger window call returns.
  if (driver.Open(folder, file, kMessengerNeeds, {kFunc, ""}) != DriverSession::Opening::kOpened) return false;
  driver.Entries().drvShowProtocolComm(driver.Handle(), 1);
  driver.Close();
  return true;
}

}  // namespace qmx::scan
