/*
 * Gathers the toolkit-free work of several small dialogs: the tree rows of the validation list,
 * kind and file-name texts, the inquiry CSV and its viewer, the New Project checks and the rename
 * check. The functions share no state. OpenInTextViewer sets ReportViewerEnd as the exit callback
 * of the program it starts, so a viewer that ends badly is reported later than a failed start.
 * Failures are shown in a message box, and file and launch failures are also logged with their
 * error code.
 */
#include "app/ui/dialogs/state/SmallDialogState.h"

#include "app/errors/ErrorCodes.h"
#include "app/model/Logging.h"
#include "app/model/ProjectWorkspace.h"
#include "app/model/SaveFile.h"
#include "app/ui/dialogs/state/AddNaState.h"
#include "common/Utility.h"
#include "platform/os/os.h"

#include <cctype>
#include <cstring>
#include <filesystem>

namespace qmx::dialogs {

namespace fs = std::filesystem;

// Parents are indices into the returned vector. A "Loc" row sets no parent and starts a new
// location. Any kind other than "Loc" or "Error" is a heading under the latest location, and an
// "Error" goes under the latest heading of that location, or under the location itself. Loc, Head,
// Error, Loc, Error gives parents unset, 0, 1, unset, 3. Null items take no index, and rows before
// any location get parent -1.
std::vector<ValidationRowPlan> PlanValidationRows(const ValidationList& items) {
  std::vector<ValidationRowPlan> rows;
  int location = -1;
  int heading = -1;
  for (const auto& item : items) {
    if (!item) continue;
    ValidationRowPlan row;
    row.text = item->text;
    row.icon = item->icon;
    row.treeItem = item->treeItem;
    const int index = static_cast<int>(rows.size());
    if (item->kind == "Loc") {
      location = index;
      heading = -1;
    } else if (item->kind == "Error") {
      row.parent = heading >= 0 ? heading : location;
      row.errorNumber = item->codeText;
      row.measure = item->detail;
    } else {
      row.parent = location;
      heading = index;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Matching ignores case, and any other kind is "Undefined".
std::string ValidationKindText(const std::string& kind) {
  if (CompareNoCase(kind, "Project") == 0) return "Project";
  if (CompareNoCase(kind, "NA") == 0) return "Network Adapter";
  return "Undefined";
}

// Name "Line1" with scope "project" gives "Line1_Prj_Inquiry"; any other scope gives
// "Line1_NA_Inquiry".
std::string InquiryDefaultFileName(const std::string& name, const std::string& scope) {
  return CompareNoCase(scope, "PROJECT") == 0 ? StrFormat("%s_Prj_Inquiry", name.c_str())
                                              : StrFormat("%s_NA_Inquiry", name.c_str());
}

// A field is quoted when it holds a comma, a quote, CR or LF, or begins or ends with a blank, and
// each inner quote is doubled: a"b becomes "a""b".
std::string CsvField(const std::string& text) {
  const bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The header is separated by commas, the data lines by a comma and a blank;
// lines end in CR LF like every text file the program writes.
std::string InquiryCsvText(const std::vector<InquiryRow>& rows) {
  // The header is followed by an empty line, and the rows are numbered from 1.
  std::string text = "No,Quantity,Model Name,Part No.\r\n\r\n";
  int number = 1;
  for (const InquiryRow& row : rows) {
    text += StrFormat("%d, %s, %s, %s\r\n", number++, CsvField(row.quantity).c_str(), CsvField(row.modelName).c_str(),
                      CsvField(row.partNumber).c_str());
  }
  return text;
}

int SaveInquiryCsv(const std::string& path, const std::vector<InquiryRow>& rows) {
  // Whole or not at all: the quantities were typed by hand, and an earlier
  // list stays as it was when this one cannot be written.
  const qmx::os::SaveOutcome outcome = qmx::os::WriteSafely(path, InquiryCsvText(rows), qmx::ExportSavePolicy());
  // Returns 1 when saved; otherwise the failure is logged and shown with its cause, and 0 is
  // returned.
  if (!outcome.ok()) {
    const int code = qmx::err::kFileNotSaved;
    const std::string cause = outcome.Cause();
    PostLog(qmx::kLogError, qmx::kLogSource,
            StrFormat("[Error Code: %d] Cannot save the file. Check if the file exists or using. File: %s. Cause: %s.",
                      code, path.c_str(), cause.c_str()));
    qmx::ShowBox(StrFormat("Cannot save the file. Check if the file exists or using.\nError Code: %d. File: %s. "
                           "Cause: %s.",
                           code, path.c_str(), cause.c_str()),
                 qmx::kBoxIconStop);
    return 0;
  }
  return 1;
}

int OpenInTextViewer(const std::string& path, const std::string& workingFolder) {
  const char* viewer = "notepad.exe";
  // Name the program that was tried, and the file, so that it can be opened by hand.
  const std::string tried = qmx::os::LaunchedProgramName(viewer);
  qmx::os::LaunchRequest request{viewer, {path}, workingFolder};
  // xdg-open starts on a desktop that has no program for the file's type,
  // and says so only by how it ends.
  request.exited = [tried, path](int exitCode) { ReportViewerEnd(tried, exitCode, path); };
  // Only 1 counts as started; any other value is logged and shown as the API code.
  const int result = qmx::os::LaunchProgram(request);
  if (result == 1) return 1;
  const int code = qmx::err::kProgramNotStarted;
  PostLog(qmx::kLogError, qmx::kLogSource,
          StrFormat("[Error Code: %d] Cannot run %s. API Code: %d. File: %s.", code, tried.c_str(), result,
                    path.c_str()));
  qmx::ShowBox(StrFormat("Cannot run %s. Error Code: %d. API Code: %d.\nFile: %s.", tried.c_str(), code, result,
                         path.c_str()),
               qmx::kBoxIconStop);
  return 0;
}

int ReportViewerEnd(const std::string& program, int exitCode, const std::string& path) {
  // A clean exit reports nothing and returns 0. Anything reported returns 1.
  if (exitCode == 0) return 0;
  std::string what;
  // The name compared is the one LaunchedProgramName gave. The extension is shown without its dot
  // and in capitals, so "list.csv" gives "No program opens CSV files."
  if (program == "xdg-open" && (exitCode == 3 || exitCode == 4)) {
    std::string type = fs::path(path).extension().string();
    if (!type.empty()) type.erase(0, 1);
    for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    what = type.empty() ? "No program opens the file." : StrFormat("No program opens %s files.", type.c_str());
  } else {
    what = StrFormat("%s did not open the file.", program.c_str());
  }
  const int code = qmx::err::kProgramNotStarted;
  PostLog(qmx::kLogError, qmx::kLogSource,
          StrFormat("[Error Code: %d] %s %s exit code: %d. File: %s.", code, what.c_str(), program.c_str(), exitCode,
                    path.c_str()));
  qmx::ShowBox(StrFormat("%s Error Code: %d. %s exit code: %d.\nFile: %s.", what.c_str(), code, program.c_str(),
                         exitCode, path.c_str()),
               qmx::kBoxIconStop);
  return 1;
}

std::vector<std::string> ProjectNewState::BusTypeTexts(const std::vector<std::string>& busTypes,
                                                       const TextIdMap& textIds) {
  std::vector<std::string> texts;
  // The texts keep the order of busTypes, so a list index also indexes busTypes.
  for (const std::string& busType : busTypes) texts.push_back(DisplayTextOf(textIds, busType));
  return texts;
}

// The checks run in order: trimmed name, bus index, folder, allowed characters, not already open,
// then overwrite. The folder is used untrimmed. The name, folder and bus are stored only when
// every check passes.
bool ProjectNewState::Complete(const std::string& nameEntered, const std::string& folderEntered, int busIndex) {
  const std::string name = TrimStr(nameEntered);
  const std::string folder = folderEntered;
  // Reset on every call, so a refused attempt never leaves an overwrite pending.
  replaceExisting_ = false;
  if (name.empty()) {
    qmx::ShowBox("Please, input a project name.", 0);
    return false;
  }
  if (busIndex < 0) {
    qmx::ShowBox("Please, select a bus type.", 0);
    return false;
  }
  if (IsStrEmpty(folder, 1)) {
    qmx::ShowBox("Please, select a project directory.", 0);
    return false;
  }
  if (!IsValidFileName(name, 1)) {
    qmx::ShowBox("Project name cannot have / : \" * ? \\ < > |", 0);
    return false;
  }
  if (isOpen_ && isOpen_(StrFormat("%s/%s", folder.c_str(), name.c_str()), name)) {
    qmx::ShowBox("The project name exists in opened project. Please input another name.", 0);
    return false;
  }
  const std::string fileName = StrFormat("%s.%s", name.c_str(), kProjectFileExtension);
  // Only a result of exactly 1 counts as an existing file.
  if (IsFileExistInDir(folder, fileName) == 1) {
    if (qmx::ShowBox("Project name already exists. Do you want to overwrite it?",
                     qmx::kBoxYesNo | qmx::kBoxIconQuestion) != qmx::kBoxIdYes) {
      return false;
    }
    // The old file stays until the new project is saved over it, so
    // declining to save later still leaves it.
    replaceExisting_ = true;
  }
  name_ = name;
  folder_ = folder;
  // The stored bus type counts from 1: list index 0 gives 1.
  busType_ = busIndex + 1;
  return true;
}

// The name is trimmed, and accepted is left as it was when the name is empty.
bool AcceptNewName(const std::string& entered, std::string& accepted) {
  const std::string name = TrimStr(entered);
  if (name.empty()) {
    qmx::ShowBox("Please, input a new name.", 0);
    return false;
  }
  accepted = name;
  return true;
}

}  // namespace qmx::dialogs
