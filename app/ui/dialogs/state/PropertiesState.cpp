#include "app/ui/dialogs/state/PropertiesState.h"

#include "app/model/IOUsr.h"
#include "app/model/Logging.h"
#include "app/model/NAUsr.h"
#include "app/model/ProjectUsr.h"
#include "app/ui/dialogs/state/AddNaState.h"
#include "common/Utility.h"

#include <cstdint>

namespace qmx::dialogs {

// Turns " 1,31 " into "1,1,31", the same "1,min,max" form as the other integer rows. An empty
// range gives 0 to 127.
std::string NodeAddressDefinition(const std::string& settableRange) {
  const std::string range = TrimStr(settableRange);
  return range.empty() ? std::string(kFullNodeRangeDefinition) : StrFormat("1,%s", range.c_str());
}

namespace {

// A fixed row has no definition and can be neither edited nor opened as a serial cell.
PropertyRow Fixed(const std::string& name, const std::string& value) { return {name, value, {}, false, false}; }

// A specification item as a row: "name" or "name (unit)"; none when hidden
// or when the description does not name it (an item it does not have).
void AddSpec(std::vector<PropertyRow>& rows, const SpecItem& item, const std::string& value) {
  if (!item.visible || item.displayText.empty()) return;
  // An item "Power" with unit "W" is named "Power (W)".
  const std::string name =
      item.unit.empty() ? item.displayText : StrFormat("%s (%s)", item.displayText.c_str(), item.unit.c_str());
  rows.push_back(Fixed(name, value));
}

std::string DimensionText(const std::string& width, const std::string& height, const SpecItem& length) {
  // The length item supplies the third value: "20", "50" and "70" give "20 X 50 X 70 (WxHxL)".
  return StrFormat("%s X %s X %s (WxHxL)", width.c_str(), height.c_str(), length.value.c_str());
}

}  // namespace

PropertiesState::PropertiesState(const TextIdMap& textIds, const ErrorMap& errors)
    : textIds_(textIds), errors_(errors) {}

// False only when the target is a module; with no target, a project or an adapter, OK is offered.
bool PropertiesState::HasOk() const { return !(target_ && target_->IsType(kTypeIO)); }

void PropertiesState::SetTarget(Wrapper* object, const std::string& kindText) {
  target_ = object;
  kindText_ = kindText;
  rows_.clear();
  // Rows are cleared before any check, so a null target, or an object whose cast fails, shows no
  // rows.
  if (!object) return;
  if (object->IsType(kTypeProject)) {
    if (auto* project = dynamic_cast<CProjectUsr*>(object)) BuildProjectRows(*project);
  } else if (object->IsType(kTypeNA)) {
    if (auto* adapter = dynamic_cast<CNAUsr*>(object)) BuildAdapterRows(*adapter);
  } else if (object->IsType(kTypeIO)) {
    BuildSpecRows(*object);
  }
}

void PropertiesState::BuildProjectRows(CProjectUsr& project) {
  rows_.push_back(Fixed("Project File Path", project.filePath));
  rows_.push_back(Fixed("Bus Type", DisplayTextOf(textIds_, project.CommType())));
  rows_.push_back(Fixed("# of Network Adapter", StrFormat("%d", static_cast<int>(project.Adapters().size()))));
  // A project with no communication, or no driver, stops after the three fixed rows.
  if (project.CommTypeCode() == kCommNone || project.CommTypeCode() == kCommNoDriver) return;
  const bool monitoring = project.monitoring != 0;
  // The interval travels to the adapters as 16 bits.
  rows_.push_back({"Communication Interval", StrFormat("%d", static_cast<uint16_t>(project.CommInterval())),
                   monitoring ? "" : StrFormat("1,%d,%d", kMinCommInterval, kMaxCommInterval), !monitoring, false});
  // The update time can be edited even while monitoring, as an integer from 100 to 10000.
  rows_.push_back({"View Update Time", StrFormat("%d", project.ViewUpdateTime()), "1,100,10000", true, false});
}

void PropertiesState::BuildAdapterRows(CNAUsr& adapter) {
  const bool editable = adapter.monitoring == 0;
  // An empty value gives no row at all, so an adapter without, for example, a COM port has no Com
  // Port row. The serial cell opens only on an editable row.
  auto comm = [&](const char* name, const std::string& value, const std::string& definition, bool serial) {
    if (value.empty()) return;
    rows_.push_back({name, value, editable ? definition : std::string(), editable, serial && editable});
  };
  const NADef* def = adapter.GetNADef();
  comm("IP Address", adapter.ipAddress, "3", false);
  // The range Add Network Adapter takes.
  comm("Com Port", adapter.comPort, "1,1,65535", false);
  comm("Serial Comm. Set", adapter.serialSettings, "", true);
  // Without a definition the node address takes the full 0 to 127 range.
  comm("Node Address", adapter.nodeAddress, NodeAddressDefinition(def ? def->settableNodeAddrRange.value.str() : ""),
       false);
  BuildSpecRows(adapter);
}

void PropertiesState::BuildSpecRows(Wrapper& object) {
  // Reached for a module from SetTarget and for an adapter after its communication rows. With no
  // definition there is no Model Name row and no specification row.
  if (auto* adapter = dynamic_cast<CNAUsr*>(&object)) {
    const NADef* def = adapter->GetNADef();
    if (!def) return;
    rows_.push_back(Fixed("Model Name", adapter->GetModelName()));
    AddSpec(rows_, def->inputMaxSize, def->inputMaxSize.value);
    AddSpec(rows_, def->outputMaxSize, def->outputMaxSize.value);
    // The I/O data size row appears only when its text id is exactly "T_IOMaxDataSize" (case
    // matters).
    if (def->ioMaxDataSize.textId == "T_IOMaxDataSize") AddSpec(rows_, def->ioMaxDataSize, def->ioMaxDataSize.value);
    AddSpec(rows_, def->dimension, DimensionText(def->dimensionWidth, def->dimensionHeight, def->dimension));
    AddSpec(rows_, def->powerDissipation, def->powerDissipation.value);
    AddSpec(rows_, def->maxPowerForIOs, def->maxPowerForIOs.value);
    AddSpec(rows_, def->maxExpansion, def->maxExpansion.value);
    for (const SpecItem& item : def->moreSpecItems) AddSpec(rows_, item, item.value);
  } else if (auto* module = dynamic_cast<CIOUsr*>(&object)) {
    const IODef* def = module->GetIODef();
    if (!def) return;
    rows_.push_back(Fixed("Model Name", module->GetModelName()));
    AddSpec(rows_, def->dimension, DimensionText(def->dimensionWidth, def->dimensionHeight, def->dimension));
    AddSpec(rows_, def->powerDissipation, def->powerDissipation.value);
    AddSpec(rows_, def->allowedInSlots, def->allowedInSlots.value);
    for (const SpecItem& item : def->moreSpecItems) AddSpec(rows_, item, item.value);
  }
}

// Only the first settable row with that name changes. An unknown name, or a fixed row, is ignored,
// and the value is not checked here.
void PropertiesState::Edit(const std::string& key, const std::string& value) {
  for (PropertyRow& row : rows_) {
    if (row.settable && row.name == key) {
      row.value = value;
      row.edited = true;
      return;
    }
  }
}

// A row's value is taken whether or not it was edited. When a name has no row, because the
// adapter's text was empty, the adapter's own text is used.
AdapterCommTexts PropertiesState::EditedTexts(const CNAUsr& adapter) const {
  auto text = [this](const char* name, const std::string& current) {
    for (const PropertyRow& row : rows_) {
      if (row.name == name) return row.value;
    }
    return current;
  };
  return {text("IP Address", adapter.ipAddress), text("Com Port", adapter.comPort),
          text("Serial Comm. Set", adapter.serialSettings), text("Node Address", adapter.nodeAddress)};
}

// Clearing edited means a second Commit hands nothing again. target_ must be set, which OnOK makes
// sure of before calling this.
void PropertiesState::Commit() {
  for (PropertyRow& row : rows_) {
    if (!row.edited) continue;
    target_->ChagnedValueByUsr("Properties", row.name, nullptr, nullptr, row.value);
    row.edited = false;
  }
}

// No target, or a target that is neither a project nor an adapter, closes as Cancel. A project's
// edits are handed over unchecked. An adapter needs its definition and its project, and the type
// code comes from the definition, given the project's communication type.
int PropertiesState::OnOK() {
  if (!target_) return 2;
  if (target_->IsType(kTypeProject)) {
    Commit();
    return 1;
  }
  auto* adapter = target_->IsType(kTypeNA) ? dynamic_cast<CNAUsr*>(target_) : nullptr;
  if (!adapter) return 2;
  if (!adapter->GetNADef()) {
    qmx::ShowBox("[Bug] NAUsr does not have NA definition obj. CPropertiesDlg", 0);
    return 0;
  }
  CProjectUsr* project = frame_.projectOf ? frame_.projectOf(*adapter) : nullptr;
  if (!project) {
    qmx::ShowBox("[Bug] Invalid NA's project tree handle.", 0);
    return 0;
  }
  const int code = adapter->GetNADef()->GetCommTypeCode(CNAUsr::GetCommTypeStr(project->CommTypeCode()));
  // Without a check in the frame, the edits pass.
  const int result = frame_.checkAdapter ? frame_.checkAdapter(*adapter, code, EditedTexts(*adapter)) : 1;
  if (result == 1) {
    Commit();
    return 1;
  }
  // 0 keeps the dialog open with nothing shown here, and the rows keep their edits.
  if (result == 0) return 0;
  // An RS-422 or RS-485 line is shared, so a port or serial-setting conflict can be settled by
  // giving the new values to every adapter. Declining keeps the dialog open.
  if ((code == kCommRs422 || code == kCommRs485) &&
      (result == qmx::err::kRuleComPort || result == qmx::err::kRuleSerialSetting)) {
    if (qmx::ShowBox("Do you want to apply new parameters of serial communication to all network adapter?",
                     qmx::kBoxYesNo | qmx::kBoxIconQuestion) != qmx::kBoxIdYes) {
      return 0;
    }
    Commit();
    // Whatever applySerialToAll returns, the dialog closes with OK.
    if (frame_.applySerialToAll) frame_.applySerialToAll(*adapter);
    return 1;
  }
  std::string errClass, description, action;
  // Any other code is looked up under "ID_Ferrow" in the error table, and its description is
  // shown.
  GetErrInfo(errors_, "ID_Ferrow", result, errClass, description, action);
  qmx::ShowBox(description, 0);
  return 0;
}

}  // namespace qmx::dialogs
