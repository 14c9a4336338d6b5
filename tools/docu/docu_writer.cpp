/*
 * Runs the program's documentation export without a window. Load parses a program folder's text
 * ids, adapter catalogue and module catalogue into a Program and points the shared Services at its
 * workspace. Write then opens one project file, selects the project or one of its stations,
 * exports it and closes the project again. Each call installs an ErrorLines log target for its
 * duration, so an error line logged during an export turns a written set into a failure. Write
 * needs Load to have run first.
 */
#include "tools/docu/docu_writer.h"

#include "app/frame/ProgramServices.h"
#include "app/frame/ProjectFile.h"
#include "app/model/IOCatalogue.h"
#include "app/model/Logging.h"
#include "app/model/NACatalogue.h"
#include "app/model/NAUsr.h"
#include "app/model/ProgramPaths.h"
#include "app/model/ProjectUsr.h"
#include "app/model/ProjectWorkspace.h"
#include "app/model/Services.h"
#include "app/model/TextIdList.h"
#include "app/ui/image/ImageLog.h"

#include <iostream>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace qmx::docutool {

namespace {

// Keeps the error lines of one export; the others are dropped.
class ErrorLines : public LogTarget {
public:
  // Becomes the log target when built and leaves no target set when destroyed, so it collects only
  // while its call runs.
  ErrorLines() { SetLogTarget(this); }
  ~ErrorLines() override { SetLogTarget(nullptr); }
  // The mutex guards the lines against posts from several threads. Each record is owned here and
  // deleted whether its line is kept or not.
  void Post(LogRecord* record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (record->category == kLogError) lines_.push_back(record->text);
    delete record;
  }
  // Each kept line ends in a newline and the reason comes last: lines "a" and "b" with reason "r"
  // give "a\nb\nr".
  std::string Joined(const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    for (const std::string& line : lines_) text += line + '\n';
    return text + reason;
  }
  bool Empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.empty();
  }

private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace

// Members are built in declaration order, so the catalogues and ws exist before files, which is
// built from ws and modules.
struct DocuWriter::Program {
  TextIdMap textIds;
  NACatalogue adapters;
  IOCatalogue modules;
  ProjectWorkspace ws;
  ProjectFiles files{ws, modules};

  ~Program() {
    // The projects go while the services they unbind through are still there.
    while (!ws.Projects().empty()) files.CloseProject(ws.Projects().front().get(), kNoTreeItem, 1, 0);
    ResetServices();
    // The sink that was active before this Program was built is put back last.
    SetImageLogSink(std::move(previousImageLog));
  }
  // The picture writers' lines (a picture that cannot be written) join the
  // export's, as in the program's log window.
  ImageLogSink previousImageLog = SetImageLogSink(
      [](int category, const std::string& source, const std::string& text) { PostLog(category, source, text); });
};

std::string DocuSet::ReportArgument() const {
  return (wholeProject ? "PROJECT*" : "NA*") + mainFile.string();
}

std::string DocuSet::ReportCommand(const fs::path& program) const {
  return ShellWord(program.string()) + " " + ShellWord(ReportArgument());
}

// An empty word is never plain, so it becomes ''. The word it's becomes 'it'\''s': the quote
// closes, an escaped quote follows, and the quote reopens.
std::string ShellWord(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                             "0123456789_-./,:=+@%") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

DocuWriter::DocuWriter() = default;
DocuWriter::~DocuWriter() = default;

bool DocuWriter::Load(const fs::path& programDir, std::string& error) {
  // Calling Load again replaces the earlier Program.
  program_ = std::make_unique<Program>();
  Program& p = *program_;
  const std::string dist = programDir.string();
  Paths().SetAppDir(dist);
  ErrorLines log;
  // Each parser reports success with 1. The chain stops at the first other value, and the error
  // lines logged up to then come before the reason.
  if (ParseTextIdFile(TextIdListPath(dist, "Eng"), p.textIds) != 1 ||
      ParseNAFiles(NAListPath(dist), p.textIds, p.adapters) != 1 ||
      ParseIOFiles(IOListPath(dist), p.textIds, p.modules) != 1) {
    error = log.Joined("the catalogue of " + dist + " did not load");
    return false;
  }
  p.ws.SetCatalogues(&p.adapters, &p.modules);
  ProgramServices& services = Services();
  // Nobody answers a box here: its text goes to standard error, answered Yes.
  services.messageBox = [](const std::string& text, unsigned) {
    std::cerr << "box: " << text << '\n';
    return kBoxIdYes;
  };
  // These services capture p by reference. They answer only while this Program lives, and its
  // destructor resets the services.
  services.adapterOf = [&p](const Wrapper& object) { return p.ws.AdapterOf(object); };
  services.modulesOf = [&p](const CNAUsr& adapter) { return p.ws.ModulesOf(adapter); };
  services.multiDropDriverFile = [&p](const std::string& commType, int& code) {
    return MultiDropDriverFile(p.adapters, commType, code);
  };
  return true;
}

DocuSet DocuWriter::Write(const DocuRequest& request, const fs::path& folder, std::string& error) {
  DocuSet set;
  // Station 0 means the whole project.
  set.wholeProject = request.station == 0;
  if (!program_) {
    error = "no catalogue is loaded";
    return set;
  }
  Program& p = *program_;
  ErrorLines log;
  if (p.files.OpenProject(request.project.string()) != 1) {
    error = log.Joined("cannot open " + request.project.string());
    return set;
  }
  // The project just opened is taken to be the last one in the workspace's list.
  CProjectUsr* opened = p.ws.Projects().back().get();
  const Wrapper* selected = opened;
  if (!set.wholeProject) {
    const size_t stations = opened->Adapters().size();
    // Stations are counted from 1. Asking for 3 on a two-station project closes it again and gives
    // "<path> has 2 stations, not 3".
    if (request.station < 1 || static_cast<size_t>(request.station) > stations) {
      p.files.CloseProject(opened, opened->treeItem, 1, 0);
      error = request.project.string() + " has " + std::to_string(stations) + " stations, not " +
              std::to_string(request.station);
      return set;
    }
    selected = opened->Adapters()[static_cast<size_t>(request.station) - 1];
  }
  // The station export writes the selected station, so the project or the chosen station is
  // selected in the tree first.
  p.ws.tree().SelectItem(p.ws.tree().FindItem(selected));

  std::error_code ec;
  // The error_code overload never throws. The export itself reports a folder it cannot write to.
  fs::create_directories(folder, ec);
  docu::DocExporter exporter(p.ws, p.textIds);
  exporter.language = request.language;
  exporter.imageDir = Paths().imageDir;
  // Without a clock in the request, the exporter keeps its own.
  if (request.clock) exporter.clock = request.clock;
  std::string mainFile;
  // mainFile receives the main file's name, which is joined to the folder only on success.
  const int written = set.wholeProject ? exporter.SavePrjToXmlForDocu(folder.string(), mainFile)
                                       : exporter.SaveSelNaToXmlForDocu(folder.string(), mainFile);
  // The project is closed on every path before the result is judged.
  p.files.CloseProject(opened, opened->treeItem, 1, 0);
  if (written != 1) {
    error = log.Joined("the export gave " + std::to_string(written));
  } else if (!log.Empty()) {
    error = log.Joined("the export logged errors");
  } else {
    // mainFile stays empty on every failure, which is how callers tell a failure apart.
    set.mainFile = folder / mainFile;
  }
  return set;
}

}  // namespace qmx::docutool
