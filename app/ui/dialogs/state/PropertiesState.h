// What the "Properties" dialog shows and decides, free of any toolkit: the
// property rows of a project, adapter or module, and what OK does with them.
// Edits change the rows only; OK hands them to the object, once an adapter's
// passed its project's check, so Cancel leaves the object as it was.
#pragma once

#include "app/model/TextIdList.h"

#include <functional>
#include <string>
#include <vector>

class CNAUsr;
class CProjectUsr;
class Wrapper;

namespace qmx::dialogs {

// The node addresses an adapter takes when its definition names no range.
inline constexpr const char* kFullNodeRangeDefinition = "1,0,127";

// One row of the grid: the property name, its value and, for a row the user
// may change, the allowed-value definition and the key the edit is applied
// under (the row name).
struct PropertyRow {
  std::string name;
  std::string value;
  std::string definition;
  bool settable = false;
  bool serialCell = false;  // the value opens the serial settings dialog
  bool edited = false;      // the user changed it: OK hands it to the object
};

// An adapter's four communication texts.
struct AdapterCommTexts {
  std::string ip, comPort, serialSettings, nodeAddress;
};

// The allowed-value definition of an adapter's node address: integers within
// the definition's settable range, or within 0 to 127 when it names none.
std::string NodeAddressDefinition(const std::string& settableRange);

class PropertiesState {
public:
  // What OK asks of the frame: the project of an adapter, the property check
  // of an adapter with the edited texts against its project (messages off),
  // and applying an adapter's serial values to every adapter of its project.
  struct Frame {
    std::function<CProjectUsr*(CNAUsr& adapter)> projectOf;
    std::function<int(CNAUsr& adapter, int typeCode, const AdapterCommTexts& texts)> checkAdapter;
    std::function<bool(CNAUsr& adapter)> applySerialToAll;
  };

  PropertiesState(const TextIdMap& textIds, const ErrorMap& errors);

  // Builds the rows; no edits yet.
  void SetTarget(Wrapper* object, const std::string& kindText);
  void SetFrame(Frame frame) { frame_ = std::move(frame); }

  Wrapper* Target() const { return target_; }
  const std::vector<PropertyRow>& Rows() const { return rows_; }
  // A module's properties are only shown: no OK.
  bool HasOk() const;

  // An accepted edit of the settable row `key`, kept until OK.
  void Edit(const std::string& key, const std::string& value);
  // The communication texts an adapter has with the edits made so far.
  AdapterCommTexts EditedTexts(const CNAUsr& adapter) const;

  // OK: 1 close with IDOK, the edits handed to the object; 2 close as
  // Cancel; 0 stay open (what was wrong has been shown), the object as it was.
  int OnOK();

private:
  void BuildProjectRows(CProjectUsr& project);
  void BuildAdapterRows(CNAUsr& adapter);
  void BuildSpecRows(Wrapper& object);
  // Hands the edited rows to the object, as the user's edits.
  void Commit();

  const TextIdMap& textIds_;
  const ErrorMap& errors_;
  Frame frame_;
  Wrapper* target_ = nullptr;
  std::string kindText_;
  std::vector<PropertyRow> rows_;
};

}  // namespace qmx::dialogs
