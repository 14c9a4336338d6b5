/*
 * Maps program windows, submenus and the project window's selection to help page names. Window and
 * submenu lookups follow one pattern: strip the decoration (a namespace prefix, or the mnemonic
 * ampersands), then look the bare name up in a static table. A miss gives an empty string. The
 * selection lookup instead reads the tree's selected item and the object attached to it.
 */
#include "app/frame/rules/HelpTopics.h"

#include "app/model/ProjectWorkspace.h"
#include "app/model/Wrapper.h"
#include "common/Utility.h"

#include <map>

namespace qmx::commands {
namespace {

// Windows by class name: the program's dialogs, the driver's windows, the
// folder chooser, Print Setup's dialog and the help window itself; the save
// dialogs, all of one class, by the object name their openers give them.
const std::map<std::string, const char*>& WindowPages() {
  // Built once on the first call and kept for the program's life; WindowHelpPage and
  // HelpWindowClasses read this same table.
  static const std::map<std::string, const char*> pages = {
      {"CProjectNewDlg", "Projects.htm#new"},
      {"FolderBrowser", "Projects.htm#folder"},
      {"CAddNaDlg", "Editing.htm#add-adapter"},
      {"AddIoDlg", "Editing.htm#add-modules"},
      {"CRenameDlg", "Editing.htm#rename"},
      {"CPropertiesDlg", "Editing.htm#properties"},
      {"CSerialCommSetDlg", "Editing.htm#serial"},
      {"CResetFactoryDlg", "Editing.htm#factory"},
      {"CDownloadTargetDlg", "Transfers.htm#target"},
      {"CheckValidationDlg", "Validation.htm"},
      {"CompareOfflineDlg", "Compare.htm"},
      {"ConfigDlg", "Configuration.htm"},
      {"InquiryDlg", "Documentation.htm#inquiry"},
      {"AutoScanDlg", "Scan.htm"},
      {"CSpecialCmdDlg", "SpecialCommands.htm"},
      {"CCommProgressDlg", "Transfers.htm"},
      {"CAboutDlg", "Introduction.htm#about"},
      {"MessengerDlg", "Messenger.htm"},
      {"SerialSettingDlg", "Messenger.htm#serial"},
      {"AddressMapDlg", "Views.htm#address-map"},
      {"CHelpWindow", "Introduction.htm#help"},
      {"QPageSetupDialog", "Projects.htm#print"},
      {"ProjectOpenDialog", "Projects.htm#open"},
      {"ProjectSaveAsDialog", "Projects.htm#save"},
      {"LogSaveDialog", kHelpLogPage},
      {"XddSaveDialog", "XddExport.htm"},
  };
  return pages;
}

// Submenus by their titles without the mnemonic mark.
const std::map<std::string, const char*>& SubmenuPages() {
  // Keys are the titles after SubmenuHelpPage has removed the mnemonic marks, so "&Documentation"
  // matches "Documentation".
  static const std::map<std::string, const char*> pages = {
      {"Documentation", "Documentation.htm#documentation"},
      {"Inquiry", "Documentation.htm#inquiry"},
      {"Add", "Editing.htm#add"},
      {"Check Validation", "Validation.htm"},
  };
  return pages;
}

}  // namespace

std::string WindowHelpPage(const std::string& className) {
  // rfind takes the last "::", so only the innermost name is kept: for "qmx::dialogs::CAddNaDlg"
  // it returns 12, and the substring from 14 is "CAddNaDlg".
  const size_t colon = className.rfind("::");
  const std::string bare = colon == std::string::npos ? className : className.substr(colon + 2);
  const auto it = WindowPages().find(bare);
  // An unknown name gives an empty string rather than a default page.
  return it == WindowPages().end() ? std::string() : it->second;
}

std::vector<std::string> HelpWindowClasses() {
  std::vector<std::string> names;
  // std::map iterates in key order, so the names come out sorted.
  for (const auto& [name, page] : WindowPages()) names.push_back(name);
  return names;
}

std::string SubmenuHelpPage(const std::string& title) {
  // "&&" stands for one "&" of the text; a single "&" marks the mnemonic.
  std::string bare;
  for (size_t i = 0; i < title.size(); ++i) {
    // An '&' is dropped and the character after it is kept: "&Add" gives "Add", "A&&B" gives
    // "A&B". A lone '&' at the end hits the size check and ends the loop without being added.
    if (title[i] == '&' && ++i == title.size()) break;
    bare += title[i];
  }
  const auto it = SubmenuPages().find(bare);
  return it == SubmenuPages().end() ? std::string() : it->second;
}

std::string SelectionHelpPage(const ProjectWorkspace& workspace) {
  const TreeItem selected = workspace.tree().GetSelectedItem();
  // With no selected item, or an item with no attached object, the contents page is returned.
  const Wrapper* object = selected == kNoTreeItem ? nullptr : workspace.tree().GetItemData(selected);
  if (!object) return kHelpContentsPage;
  if (object->IsType(kTypeNA) || object->IsType(kTypeIO)) {
    // Only adapters and modules carry a product help link; a link that is empty after trimming
    // falls back to the contents page.
    const std::string link = TrimStr(object->GetHelpLink());
    return link.empty() ? kHelpContentsPage : link;
  }
  // Every other selected object (a project or a folder) gets the project page.
  return kHelpProjectPage;
}

}  // namespace qmx::commands
