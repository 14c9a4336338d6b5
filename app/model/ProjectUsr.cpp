/*
 * Keeps a project's adapters and the driver instance they share on an RS422/RS485 line. AddAdapter
 * makes the project an adapter's CommLine, and RemoveChild or the destructor releases it; the
 * destructor does so before closing the shared instance. AssignCommTypeLoadMultiDropDriver maps
 * the communication type to a code and opens the shared driver at most once per project.
 * SetChannelProperty, StartComm and StopComm then call through that instance. Edits on the
 * Properties grid set the communication interval or view update time and flag them as changed.
 */
#include "app/model/ProjectUsr.h"

#include "app/model/Logging.h"
#include "app/model/NAUsr.h"
#include "app/model/Services.h"
#include "common/Utility.h"

#include <algorithm>

namespace {

int CodeOfName(const std::string& name) {
  if (CompareNoCase(name, "TCP") == 0) return kCommTcp;
  if (CompareNoCase(name, "RS232C") == 0) return kCommRs232c;
  if (CompareNoCase(name, "RS422") == 0) return kCommRs422;
  if (CompareNoCase(name, "RS485") == 0) return kCommRs485;
  return kCommNone;
}

}  // namespace

CProjectUsr::CProjectUsr() : Wrapper(kTypeProject) {}

CProjectUsr::~CProjectUsr() {
  // ReleaseCommLine clears only a line that is this project, so adapters already moved to another
  // project keep theirs.
  for (CNAUsr* adapter : adapters_) adapter->ReleaseCommLine(this);
  adapters_.clear();
  UnloadMultiDropDriver();
}

void CProjectUsr::AddAdapter(CNAUsr* adapter) {
  // Null and already-listed adapters are ignored, so each adapter appears once.
  if (!adapter || std::find(adapters_.begin(), adapters_.end(), adapter) != adapters_.end()) return;
  adapters_.push_back(adapter);
  adapter->SetCommLine(this);
}

void CProjectUsr::RemoveChild(CNAUsr* adapter, int deleteFlag) {
  const auto it = std::find(adapters_.begin(), adapters_.end(), adapter);
  if (it != adapters_.end()) {
    adapters_.erase(it);
    adapter->ReleaseCommLine(this);
  }
  // Only deleteFlag 1 deletes, and it does so even for an adapter that was not in the list.
  if (deleteFlag == 1) delete adapter;  // its destructor leaves the shared instance first
}

void CProjectUsr::SetCommType(const std::string& type) {
  commType_ = type;
  AssignCommTypeLoadMultiDropDriver();
}

int CProjectUsr::AssignCommTypeLoadMultiDropDriver() {
  static const char* kFunc = "AssignCommTypeLoadMultiDropDriver";
  commTypeCode_ = kCommNone;
  int code = CodeOfName(commType_);
  std::string file;
  // When the services provide a lookup, it replaces the name mapping and also yields the driver
  // file; without one the file stays empty.
  if (const auto& lookup = qmx::Services().multiDropDriverFile) {
    code = kCommNone;
    file = lookup(commType_, code);
  }
  commTypeCode_ = code;
  // TCP, RS232C and unknown types have no shared line: 2, and nothing is loaded.
  if (code != kCommRs422 && code != kCommRs485) return 2;
  // A later call does not reload, even after the type changed; 1 or 0 reports whether the loaded
  // instance has a driver.
  if (sharedLine_.Loaded()) return HasSharedDriver() ? 1 : 0;  // loaded once per project
  sharedDriverFile = file;
  if (sharedLine_.Open(qmx::Paths().appDir, file, kSharedLineDriverNeeds, {kFunc, "Project: " + name_}) !=
      DriverSession::Opening::kOpened) {
    return 0;
  }
  PostLog(qmx::kLogGeneral, qmx::kLogSource,
          StrFormat("Device driver for %s is loaded successfully. %s", GetLabel(CurrentViewMode()).c_str(),
                    sharedLine_.LoadedText().c_str()));
  return 1;
}

int CProjectUsr::SetChannelProperty(const std::string& channelProperty) {
  const DriverEntryPoints& entries = sharedLine_.Entries();
  if (!HasSharedDriver() || !entries.drvSetChannelProperty) return 0;
  // Text already accepted is not resent, and only a result of 1 records it, so a refused text is
  // tried again next time.
  if (channelSent_ && channelProperty == lastChannelText_) return 1;
  const int result = entries.drvSetChannelProperty(SharedHandle(), name_.c_str(), channelProperty.c_str());
  if (result == 1) {
    lastChannelText_ = channelProperty;
    channelSent_ = true;
  }
  return result;
}

int CProjectUsr::StartComm() {
  return SharedComm(sharedLine_.Entries().drvStartComm, "Start monitoring is failed. See below log in detail.");
}

int CProjectUsr::StopComm() {
  return SharedComm(sharedLine_.Entries().drvStopComm, "drvStopComm is failed. See below log in detail.");
}

int CProjectUsr::SharedComm(int (*call)(DriverHandle), const char* failedBox) {
  if (!HasSharedDriver()) {
    const std::string text =
        StrFormat("The network adapter does not support online communication. %s.", GetModelName().c_str());
    PostLog(qmx::kLogError, qmx::kLogSourceNoBlank, text);
    qmx::ShowBox(text, 0);
    return 0;
  }
  // A missing entry point counts as a failure; any positive driver result is passed through.
  const int result = call ? call(SharedHandle()) : 0;
  if (result > 0) return result;
  qmx::ShowBox(failedBox, 0);
  return 0;
}

int CProjectUsr::UnloadMultiDropDriver() {
  // Already closed: nothing to do, still 1.
  if (!sharedLine_.Loaded()) return 1;
  // Every adapter leaves the shared instance before it goes away.
  sharedLine_.Close("UnloadMultiDropDriver", name_);
  // Reset so the channel text is sent again after the next load.
  channelSent_ = false;
  lastChannelText_.clear();
  return 1;
}

void CProjectUsr::ChagnedValueByUsr(const std::string& grid, const std::string& key, const ParaItem* para,
                                    const IOItem* ioItem, const std::string& value) {
  if (grid != "Properties") {
    Wrapper::ChagnedValueByUsr(grid, key, para, ioItem, value);
    return;
  }
  if (key == "Communication Interval") {
    // The parsed 64-bit value is narrowed to int.
    SetCommInterval(static_cast<int>(DecimalTextToInt64(value)));
    commIntervalChanged_ = 1;
  } else if (key == "View Update Time") {
    SetViewUpdateTime(static_cast<int>(DecimalTextToInt64(value)));
    viewUpdateTimeChanged_ = 1;
  } else {
    PostLog(qmx::kLogDeveloper, qmx::kLogSource,
            StrFormat("[Bug] Undefined property lable. Key: %s. Func: %s", key.c_str(), "ProjectUsr::ChagnedValueByUsr"));
  }
}
