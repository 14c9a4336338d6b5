/*
 * Checks a project's adapters and modules against their catalogue limits and against each other.
 * The result is either rows of ValidationItem for a result view, or a refused edit shown in a
 * message box. PowerWalk carries the running power budget, consumption and field-power group
 * across an adapter's modules in the order given; ValidateNA, BalancePower and
 * CheckFieldPowerValid each run one walk. ValidatePrj runs ValidateNA for each adapter, then
 * compares addresses, COM ports and serial settings across adapters. IsValidNaPropInPrj checks a
 * single adapter's communication values against its project. Rule class and description texts come
 * from the error map through RuleTexts.
 */
#include "app/model/ConfigValidation.h"

#include "app/errors/ErrorCodes.h"
#include "app/model/DataTypes.h"
#include "app/model/IOUsr.h"
#include "app/model/Logging.h"
#include "app/model/NAUsr.h"
#include "app/model/ProjectUsr.h"
#include "app/model/ProjectWorkspace.h"
#include "common/SerialSetting.h"
#include "common/Utility.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

constexpr int kIconAdapterRow = 1;
constexpr int kIconModuleRule = 12;
constexpr int kIconProjectHeading = 0;

// Catalogue numbers are decimal texts; an empty text is 0.
long long Number(const std::string& text) { return DecimalTextToInt64(text); }

// The field-power group of a module, -1 when it names none.
long long FieldPowerGroup(const IODef* def) {
  // A missing definition or a blank FieldPower text means no group (-1); a text of "0" gives group
  // 0, which Add neither checks nor records.
  if (!def || TrimStr(def->fieldPower.value).empty()) return -1;
  return Number(def->fieldPower.value);
}

// The running sums of one walk over an adapter's modules in slot order.
struct PowerWalk {
  // Without an adapter definition the budget starts at 0, so any consuming module goes over it.
  explicit PowerWalk(const NADef* def) : budget(def ? Number(def->maxPowerForIOs.value) : 0) {}

  // Adds one module. Returns the group rule's verdict for it: true when the
  // module stands in another field-power group than the modules before it
  // without a cut-off in front of it.
  bool Add(const IODef* def) {
    consumption += def ? Number(def->powerDissipation.value) : 0;
    budget += def ? def->systemPwrExpansion : 0;
    const long long group = FieldPowerGroup(def);
    // Example: groups 1, 1, 2 with no cut-off before the third module. At the third, group 2
    // differs from lastGroup 1, and lastGroup is not -1, so the group is broken.
    const bool groupBroken = group > 0 && group != lastGroup && lastGroup != -1 && !(def && def->fieldPwrCutoffBefore);
    if (group > 0) lastGroup = group;
    // The free flag is applied after this module's verdict, so it lets only the next module start
    // any group.
    if (def && def->fieldPwrFreeNext) lastGroup = -1;
    return groupBroken;
  }
  // Consumption equal to the budget still counts as within it.
  bool OverBudget() const { return consumption > budget; }

  long long budget = 0;
  long long consumption = 0;
  long long lastGroup = -1;
};

// The address an adapter is reached by under a project's type code.
std::string AddressByType(int typeCode, const std::string& ip, const std::string& comPort,
                          const std::string& nodeAddress) {
  switch (typeCode) {
    case kCommTcp:
    case kCommUdp: return ip;
    case kCommRs232c: return comPort;
    case kCommRs422:
    case kCommRs485: return nodeAddress;
    // Other type codes give an empty address, which the callers report as an empty address.
    default: return {};
  }
}

bool SharedLine(int typeCode) { return typeCode == kCommRs422 || typeCode == kCommRs485; }

}  // namespace

PowerBalance BalancePower(const NADef* adapter, const std::vector<const IODef*>& lineUp) {
  PowerWalk walk(adapter);
  PowerBalance balance;
  for (const IODef* def : lineUp) {
    walk.Add(def);
    // The shortfall starts at 0, so it never goes negative. Example: budget 100, consumptions 60
    // and 60, with the second adding 50 of expansion: the differences are -40 then -30, so the
    // shortfall is 0. With the expansion on a later module, the second slot gives a shortfall of
    // 20.
    balance.shortfall = std::max(balance.shortfall, walk.consumption - walk.budget);
  }
  balance.consumption = walk.consumption;
  return balance;
}

bool PowerChangeRefused(const PowerBalance& before, const PowerBalance& after) {
  if (after.shortfall <= 0) return false;
  if (before.shortfall <= 0) return true;
  // Example: before, shortfall 20 and consumption 300. A change to shortfall 30 at consumption 280
  // is allowed; a change to shortfall 30 at consumption 310 is refused.
  return after.consumption > before.consumption && after.shortfall > before.shortfall;
}

ValidationItem::ValidationItem(std::string kindText, int iconIndex, std::string label, TreeItem item, int ruleCode,
                               std::string detailText)
    : kind(std::move(kindText)),
      icon(iconIndex),
      text(std::move(label)),
      treeItem(item),
      code(ruleCode),
      codeText(StrFormat("%d", ruleCode)),
      detail(std::move(detailText)) {}

ConfigValidator::ConfigValidator(ProjectWorkspace& workspace, const ErrorMap& errors)
    : workspace_(workspace), errors_(errors) {}

void ConfigValidator::RuleTexts(int code, std::string& errClass, std::string& description) const {
  std::string action;
  GetErrInfo(errors_, kValidationCategory, code, errClass, description, action);
}

int ConfigValidator::ValidateNA(CNAUsr* adapter, TreeItem adapterItem, ValidationList& results) {
  if (!adapter) return 0;
  const NADef* def = adapter->GetNADef();
  const int mode = workspace_.namingMode;
  std::vector<CIOUsr*> modules;
  workspace_.CollectIOUsrs(adapterItem, modules, 1);

  PowerWalk walk(def);
  const long long maxExpansion = def ? Number(def->maxExpansion.value) : 0;
  const long long inputMax = def ? Number(def->inputMaxSize.value) : 0;
  const long long outputMax = def ? Number(def->outputMaxSize.value) : 0;
  long long communicating = 0;
  // The adapter's own input and output lengths count toward its image limits before any module is
  // added.
  long long inputs = def ? def->inputLength : 0;
  long long outputs = def ? def->outputLength : 0;
  // Each limit is reported once per adapter, at the first module that crosses it; a broken
  // field-power group is reported at every module where it happens.
  bool powerReported = false, expansionReported = false, inputReported = false, outputReported = false;

  ValidationList rows;
  for (CIOUsr* module : modules) {
    const IODef* io = module->GetIODef();
    inputs += io ? io->inputLength : 0;
    outputs += io ? io->outputLength : 0;
    // Only modules that communicate count toward maxExpansion.
    if (module->CanCommunication()) ++communicating;
    const bool groupBroken = walk.Add(io);

    // The module heading is pushed first and removed below if no rule fails, so only failing
    // modules appear, each under its own heading.
    const size_t heading = rows.size();
    rows.push_back(std::make_unique<ValidationItem>(kTypeIO, io ? io->iconIdx : 0, module->GetLabel(mode),
                                                    module->treeItem, 0, std::string()));
    auto fail = [&](int code) {
      std::string errClass, description;
      RuleTexts(code, errClass, description);
      rows.push_back(
          std::make_unique<ValidationItem>("Error", kIconModuleRule, errClass, module->treeItem, code, description));
    };
    if (!powerReported && walk.OverBudget()) {
      powerReported = true;
      fail(qmx::err::kRulePower);
    }
    if (!expansionReported && communicating > maxExpansion) {
      expansionReported = true;
      fail(qmx::err::kRuleExpansion);
    }
    if (!inputReported && inputs > inputMax) {
      inputReported = true;
      fail(qmx::err::kRuleInputSize);
    }
    if (!outputReported && outputs > outputMax) {
      outputReported = true;
      fail(qmx::err::kRuleOutputSize);
    }
    if (groupBroken) fail(qmx::err::kRuleFieldPowerGroup);
    if (rows.size() == heading + 1) rows.pop_back();  // nothing failed at this module
  }
  // When nothing failed, `results` is left untouched.
  if (rows.empty()) return 1;
  results.push_back(std::make_unique<ValidationItem>("Loc", kIconAdapterRow, adapter->GetLabel(mode), adapterItem, 0,
                                                     std::string()));
  for (auto& row : rows) results.push_back(std::move(row));
  return 0;
}

int ConfigValidator::ValidatePrj(CProjectUsr* project, ValidationList& results, ValidationList& projectRows) {
  if (!project) return 0;
  const int mode = workspace_.namingMode;
  bool valid = true;
  for (CNAUsr* adapter : project->Adapters()) {
    // Each failing adapter appends its rows to `results`. The loop does not stop early, so every
    // adapter gets reported.
    if (ValidateNA(adapter, adapter->treeItem, results) == 0) valid = false;
  }

  ValidationList rows;
  const int type = project->CommTypeCode();
  // Projects without communication or without a driver skip the cross-adapter rules.
  if (type != kCommNone && type != kCommNoDriver) {
    std::map<std::string, CNAUsr*> seen;
    const CNAUsr* portReference = nullptr;
    const CNAUsr* serialReference = nullptr;
    for (CNAUsr* adapter : project->Adapters()) {
      auto fail = [&](int code) {
        std::string errClass, description;
        RuleTexts(code, errClass, description);
        rows.push_back(std::make_unique<ValidationItem>("Error", kIconAdapterRow, adapter->GetLabel(mode),
                                                        adapter->treeItem, code, description));
      };
      const std::string address = adapter->GetCommAddress();
      if (TrimStr(address).empty()) {
        fail(qmx::err::kRuleAddressEmpty);
      } else if (seen.count(address)) {
        fail(qmx::err::kRuleAddressTwice);
      } else {
        seen.emplace(address, adapter);
      }
      if (!SharedLine(type)) continue;
      // The first adapter with a non-empty COM port becomes the reference. Adapters before it are
      // not compared, but a later one with an empty port differs from the reference and fails.
      if (!portReference && !adapter->comPort.empty()) {
        portReference = adapter;
      } else if (portReference && CompareNoCase(adapter->comPort, portReference->comPort) != 0) {
        fail(qmx::err::kRuleComPort);
      }
      // The serial reference is chosen the same way, and lines are compared with SameSerialLine.
      if (!serialReference && !adapter->serialSettings.empty()) {
        serialReference = adapter;
      } else if (serialReference && !qmx::SameSerialLine(adapter->serialSettings, serialReference->serialSettings)) {
        fail(qmx::err::kRuleSerialSetting);
      }
    }
  }
  if (!rows.empty()) {
    projectRows.push_back(std::make_unique<ValidationItem>(
        project->TypeTag(), kIconProjectHeading, StrFormat("Project: %s", project->GetLabel(mode).c_str()),
        project->treeItem, 0, std::string()));
    for (auto& row : rows) projectRows.push_back(std::move(row));
    // The project rows lead the result; `projectRows` keeps no copies.
    ValidationList merged;
    // Every row already in `projectRows` also moves to the front, followed by the adapter rows.
    for (auto& row : projectRows) merged.push_back(std::move(row));
    projectRows.clear();
    for (auto& row : results) merged.push_back(std::move(row));
    results = std::move(merged);
    valid = false;
  }
  return valid ? 1 : 0;
}

int ConfigValidator::IsValidNaPropInPrj(CProjectUsr* project, CNAUsr* adapter, int typeCode, int showBox,
                                        const std::string& ip, const std::string& comPort,
                                        const std::string& nodeAddress, const std::string& serialSettings) {
  // With a project given, the proposed argument values are checked; with only an adapter, its
  // current fields are used instead.
  std::string address, port = comPort, serial = serialSettings;
  if (project) {
    // Type codes outside the range kCommTcp to kCommRs485 are not checked and count as valid.
    if (typeCode < kCommTcp || typeCode > kCommRs485) return 1;
    address = AddressByType(typeCode, ip, comPort, nodeAddress);
  } else if (adapter) {
    const ProjectTree& tree = workspace_.tree();
    const TreeItem parent = tree.GetParentItem(adapter->treeItem);
    if (parent == kNoTreeItem) {
      qmx::ShowBox("[Bug] Invalid NA's project tree handle.", 0);
      return 0;
    }
    Wrapper* object = tree.GetItemData(parent);
    // The adapter's parent tree item must hold a project object; otherwise a box is shown and 0 is
    // returned.
    project = object && object->IsType(kTypeProject) ? dynamic_cast<CProjectUsr*>(object) : nullptr;
    if (!project) {
      qmx::ShowBox("[Bug] Cannot get project tree handle.", 0);
      return 0;
    }
    if (typeCode < kCommTcp || typeCode > kCommRs485) return 1;
    address = AddressByType(typeCode, adapter->ipAddress, adapter->comPort, adapter->nodeAddress);
    port = adapter->comPort;
    serial = adapter->serialSettings;
  } else {
    qmx::ShowBox("[Bug] dwPrjPointer and dwNAPointer is NULL.", 0);
    return 0;
  }

  int result = 1;
  if (TrimStr(address).empty()) {
    result = qmx::err::kRuleAddressEmpty;
  } else {
    bool portDiffers = false, serialDiffers = false;
    for (CNAUsr* other : project->Adapters()) {
      // The adapter is skipped by pointer; when only a project is given, every adapter of the
      // project is compared.
      if (other == adapter) continue;
      const std::string otherAddress = AddressByType(typeCode, other->ipAddress, other->comPort, other->nodeAddress);
      // The first matching address ends the loop, and the address rule takes precedence over the
      // port and serial rules.
      if (CompareNoCase(otherAddress, address) == 0) {
        result = qmx::err::kRuleAddressTwice;
        break;
      }
      if (CompareNoCase(other->comPort, port) != 0) portDiffers = true;
      if (!qmx::SameSerialLine(other->serialSettings, serial)) serialDiffers = true;
    }
    // Port and serial differences only matter on shared RS422/RS485 lines, and a port difference
    // is reported ahead of a serial one.
    if (result == 1 && SharedLine(typeCode)) {
      if (portDiffers) result = qmx::err::kRuleComPort;
      else if (serialDiffers) result = qmx::err::kRuleSerialSetting;
    }
  }
  // The texts are looked up for every failed rule, but they are shown only when showBox is 1.
  if (result < 0) {
    std::string errClass, description;
    RuleTexts(result, errClass, description);
    if (showBox == 1) qmx::ShowBox(description, qmx::kBoxIconStop);
  }
  return result;
}

bool ConfigValidator::CheckFieldPowerValid(const std::string& operation) {
  static const char* kFunc = "MainFrame::CheckFieldPowerValid";
  CNAUsr* adapter = nullptr;
  std::string text;
  const TreeItem adapterItem = workspace_.GetSelNAUsr(adapter, text, kFunc, 0);
  if (!adapter) return false;
  Wrapper* selected = nullptr;
  if (workspace_.GetSelUsrObj(selected, text, kFunc, 0) == kNoTreeItem) return false;

  std::vector<CIOUsr*> order;
  workspace_.CollectIOUsrs(adapterItem, order, 1);
  auto definitions = [](const std::vector<CIOUsr*>& modules) {
    std::vector<const IODef*> defs;
    for (CIOUsr* module : modules) defs.push_back(module->GetIODef());
    return defs;
  };
  // The balance is taken on the current line-up, then the requested change is applied to a copy of
  // the order.
  const PowerBalance before = BalancePower(adapter->GetNADef(), definitions(order));
  const auto at = std::find(order.begin(), order.end(), selected);
  if (operation == "REMOVE") {
    // A selection that is not among the adapter's modules leaves the line-up unchanged, so the
    // checks below judge the current order.
    if (at != order.end()) order.erase(at);
  } else if (operation == "UP") {
    // Moving the first module up, or an unknown selection, changes nothing and is allowed.
    if (at == order.end() || at == order.begin()) return true;
    std::iter_swap(at, at - 1);
  } else if (operation == "DOWN") {
    if (at == order.end() || at + 1 == order.end()) return true;
    std::iter_swap(at, at + 1);
  } else {
    qmx::ReportError(qmx::err::kInvalidOperation, "Exception. Invalid operaion name.", kFunc);
    return false;
  }

  // When the budget change is not refused, later modules that go over the budget are not refused
  // for power.
  const bool budgetBinds = PowerChangeRefused(before, BalancePower(adapter->GetNADef(), definitions(order)));
  PowerWalk walk(adapter->GetNADef());
  for (CIOUsr* module : order) {
    const bool groupBroken = walk.Add(module->GetIODef());
    int refused = 0;
    // The first module in the new order that fails decides. Power is checked before the group
    // rule, and the box shows the budget and consumption at that slot.
    if (budgetBinds && walk.OverBudget()) refused = qmx::err::kRulePower;
    else if (groupBroken) refused = qmx::err::kRuleFieldPowerChange;
    if (!refused) continue;
    std::string errClass, description;
    RuleTexts(refused, errClass, description);
    const std::string box =
        refused == qmx::err::kRulePower
            ? StrFormat("%s \n\nMax power: %dmA. Power after add: %dmA. ", description.c_str(),
                        static_cast<int>(walk.budget), static_cast<int>(walk.consumption))
            : StrFormat("%s ", description.c_str());
    qmx::ShowBox(box, qmx::kBoxIconStop);
    return false;
  }
  return true;
}

namespace {

// The verdict of a check command that found nothing: a log line and a box.
void ReportValid(const std::string& label, const char* what) {
  // Shared by both check commands; the same text goes to the general log and to an information
  // box.
  const std::string text = StrFormat("%s %s configuration is VALID.  ", label.c_str(), what);
  PostLog(qmx::kLogGeneral, qmx::kLogSource, text);
  qmx::ShowBox(text, qmx::kBoxIconInformation);
}

}  // namespace

void ConfigValidator::OnEditChkValidPrj(const ResultSink& showResult) {
  TreeItem item = kNoTreeItem;
  CProjectUsr* project = workspace_.GetSelectedProject(&item, {}, 0);
  if (!project) return;
  ValidationList results, projectRows;
  const std::string label = project->GetLabel(workspace_.namingMode);
  // A valid project discards the empty result; an invalid one goes to the sink, and nothing
  // happens when no sink is given.
  if (ValidatePrj(project, results, projectRows) == 1) {
    ReportValid(label, "project");
    return;
  }
  if (showResult) showResult("Project", label, item, " Some errors exist.", results);
}

void ConfigValidator::OnEditChkValidNa(const ResultSink& showResult) {
  CNAUsr* adapter = nullptr;
  std::string text;
  const TreeItem item = workspace_.GetSelNAUsr(adapter, text, "OnEditChkValidNa", 1);
  if (!adapter) return;
  ValidationList results;
  const std::string label = adapter->GetLabel(workspace_.namingMode);
  // Results are only filled for an invalid adapter: its heading followed by its failing modules'
  // rows.
  if (ValidateNA(adapter, item, results) == 1) {
    ReportValid(label, "network adapter");
    return;
  }
  if (showResult) showResult("NA", label, item, " Some errors exist.", results);
}
