// A program of the project-file tests that saves and opens a project as
// whichever user runs it: the tests start it through setpriv as two users
// of one shared project file, each with a home and a cache folder of their
// own, and may kill it or fail its calls at a system call of their choice.
//
//   project_tool save PATH COMMENT PAD
//       builds a project of one station with two modules, its comment
//       COMMENT followed by PAD x's, and saves it as PATH
//   project_tool open PATH yes|no [COMMENT PAD [GO...]]
//       opens PATH answering every Yes/No box as told; when it opened and
//       COMMENT is given, saves it again over PATH with that comment, once,
//       or once for each GO file given: when it appears (the tool makes
//       "GO.waiting" while it waits for it)
//   project_tool backup PATH -
//       prints "backup <where the backup of PATH goes>" for this user
//
// Prints "open <result>", "comment <comment>" (of the opened project),
// "save <result>" and "modified <flag>" for each save, and every log line
// of category 0 as "line <text>" and every box as "box <text>" (line
// breaks as "\n"). Exits 0.
#include "app/frame/ProjectFile.h"
#include "app/model/IOCatalogue.h"
#include "app/model/NACatalogue.h"
#include "app/model/NAUsr.h"
#include "app/model/ProjectUsr.h"
#include "app/model/ProjectWorkspace.h"
#include "app/model/Services.h"
#include "tests/support/model_log_capture.h"
#include "tests/support/program_services.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string OneLine(std::string text) {
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.replace(at, 1, "\\n");
  return text;
}

void Print(const char* kind, const std::string& text) { std::printf("%s %s\n", kind, OneLine(text).c_str()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string mode = argv[1], path = argv[2];
  const qmx::test::ProgramServicesScope services;
  ModelLogCapture log;
  TextIdMap textIds;
  NACatalogue adapters;
  IOCatalogue modules;
  ProjectWorkspace ws;
  if (!qmx::test::LoadShippedCatalogues(ws, textIds, adapters, modules)) return 3;
  ProjectFiles files(ws, modules);
  files.appVersion = "1.0.0.7";
  const bool yes = mode == "open" && std::string(argv[3]) == "yes";
  std::vector<std::string> boxes;
  qmx::Services().messageBox = [&boxes, yes](const std::string& text, unsigned flags) {
    boxes.push_back(text);
    if ((flags & qmx::kBoxYesNo) == 0) return 1;
    return yes ? qmx::kBoxIdYes : 7;
  };
  qmx::Services().adapterOf = [&ws](const Wrapper& object) { return ws.AdapterOf(object); };
  qmx::Services().modulesOf = [&ws](const CNAUsr& adapter) { return ws.ModulesOf(adapter); };
  auto comment = [](int at, char** args) { return std::string(args[at]) + std::string(std::atoi(args[at + 1]), 'x'); };

  if (mode == "backup") {
    Print("backup", ProjectBackupPath(path));
    return 0;
  }
  if (mode == "save" && argc == 5) {
    CProjectUsr* project = ws.CreateProject("Source", "/");
    project->SetCommType("TCP");
    TreeItem naItem = kNoTreeItem;
    CNAUsr* na = ws.CreateNA("S1", "QMX-4101", naItem, nullptr);
    if (!na) return 3;
    na->SetCommSettings("127.0.0.1", "", "", "1");
    for (const char* id : {"QMX-1808", "QMX-3404"}) {
      TreeItem item = kNoTreeItem;
      ws.CreateIO(id, id, item, nullptr, naItem);
    }
    ws.ReNumberingIOsDispath(kTypeProject, project->treeItem);
    project->SetTitle(comment(3, argv));
    std::printf("save %d\n", files.SaveProject({}, path, project));
  } else if (mode == "open" && (argc == 4 || argc >= 6)) {
    const int opened = files.OpenProject(path);
    std::printf("open %d\n", opened);
    if (!ws.Projects().empty()) {
      CProjectUsr* project = ws.Projects().back().get();
      Print("comment", project->title);
      // An edit, as the user makes it: the project is modified.
      if (opened == 1 && argc >= 6) {
        project->SetTitle(comment(4, argv));
        project->modified = 1;
      }
      for (int go = 6; opened == 1 && argc >= 6 && go <= std::max(argc - 1, 6); ++go) {
        if (go < argc) {
          std::ofstream(std::string(argv[go]) + ".waiting").put('\n');
          while (!std::filesystem::exists(argv[go])) ::usleep(10000);
        }
        const int saved = files.SaveProject({}, path, project);
        std::printf("save %d\nmodified %d\n", saved, project->modified);
      }
    }
  } else {
    return 2;
  }
  for (const std::string& line : log.Lines(qmx::kLogError)) Print("line", line);
  for (const std::string& box : boxes) Print("box", box);
  std::fflush(stdout);
  while (!ws.Projects().empty()) files.CloseProject(ws.Projects().front().get(), kNoTreeItem, 1, 0);
  return 0;
}
