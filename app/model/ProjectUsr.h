// The root object of one open project: its name, file, communication type,
// intervals, serial defaults and scan ranges, its adapters (not owned), and
// for RS422/RS485 projects the one driver instance its adapters share.
//
// The project is its adapters' line (CommLine): they read its communication
// type and interval from it whenever they need them. Both change only through
// the project's own operations, so nothing holds an older copy.
#pragma once

#include "app/model/CommLine.h"
#include "app/model/DriverSession.h"
#include "app/model/NADef.h"
#include "app/model/Wrapper.h"

#include <string>
#include <vector>

class CNAUsr;

class CProjectUsr : public Wrapper, public CommLine {
public:
  CProjectUsr();
  ~CProjectUsr() override;

  std::string GetModelName() const override { return name_; }
  std::string GetInfoText() const override { return "Project"; }
  std::string GetDescription() const override { return name_; }
  void ChagnedValueByUsr(const std::string& grid, const std::string& key, const ParaItem* para,
                         const IOItem* ioItem, const std::string& value) override;

  // ---- the line ----
  // Stores the bus type name and takes its code (loading the shared driver
  // of an RS422/RS485 line).
  void SetCommType(const std::string& commType);
  const std::string& CommType() const { return commType_; }
  int CommTypeCode() const override { return commTypeCode_; }
  // Milliseconds; a user's edit goes through ChagnedValueByUsr, which also
  // marks the value as edited.
  void SetCommInterval(int ms) { commInterval_ = ms; }
  int CommInterval() const override { return commInterval_; }
  void SetViewUpdateTime(int ms) { viewUpdateTime_ = ms; }
  int ViewUpdateTime() const { return viewUpdateTime_; }
  int CommIntervalChanged() const { return commIntervalChanged_; }
  int ViewUpdateTimeChanged() const { return viewUpdateTimeChanged_; }
  DriverSession* SharedSession() override { return &sharedLine_; }
  void Leave(CNAUsr* adapter) override { RemoveChild(adapter, 0); }

  int AssignCommTypeLoadMultiDropDriver();
  int SetChannelProperty(const std::string& channelProperty) override;
  int StartComm();
  int StopComm();
  int UnloadMultiDropDriver();
  int IsModified() const { return modified; }

  // Adds an adapter to the list (tree order) and puts it on the line.
  void AddAdapter(CNAUsr* adapter);
  // Takes the adapter out of the list and off the line; deletes it with
  // `deleteFlag` 1.
  void RemoveChild(CNAUsr* adapter, int deleteFlag);
  const std::vector<CNAUsr*>& Adapters() const { return adapters_; }

  // The shared instance and its library (RS422/RS485 projects); its
  // adapters join the session and leave it before the instance goes.
  bool HasSharedDriver() const { return sharedLine_.HasInstance(); }
  DriverHandle SharedHandle() const { return sharedLine_.Handle(); }

  intptr_t treeItem = 0;
  std::string filePath;
  int modified = 0;
  int timerId = 0;
  std::string sharedDriverFile;
  std::string serialSettings = "9600, 8, NOPARITY, 1";
  std::string comPortRange = "1,1";
  std::string nodeAddressRange = "1,32";

private:
  // Starts or stops the shared instance (`call`): the driver's positive
  // result, else 0 after the no-driver line and box or `failedBox`.
  int SharedComm(int (*call)(DriverHandle), const char* failedBox);
  std::string commType_;
  int commTypeCode_ = kCommNone;
  int commInterval_ = kDefaultCommInterval;
  int viewUpdateTime_ = 500;
  int commIntervalChanged_ = 0;
  int viewUpdateTimeChanged_ = 0;
  std::vector<CNAUsr*> adapters_;
  DriverSession sharedLine_;
  std::string lastChannelText_;
  bool channelSent_ = false;
};
