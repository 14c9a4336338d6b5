/*
 * Builds the POWERLINK device description (XDD) text for a project whose single child is an
 * adapter, and writes it to disk. GenerateXdd loads the container template, finds its
 * dataTypeList, parameterList and ObjectList, and walks the adapter's modules in slot order. Each
 * input or output module adds a struct and a parameter built from the small fragments. Every
 * module with an object table adds one Object, laid out alone through the stylesheet and moved
 * into the container; the standard object list follows. The serialized text then gets its
 * namespace and profile-body attributes inserted as plain text.
 */
#include "app/frame/export/XddExport.h"

#include "app/model/IOUsr.h"
#include "app/model/Logging.h"
#include "app/model/NAUsr.h"
#include "app/model/ProjectWorkspace.h"
#include "app/model/SaveFile.h"
#include "common/Utility.h"
#include "platform/xml/xml.h"

#include <cerrno>
#include <cstring>

namespace qmx::xdd {
namespace {

using qmx::xml::Document;
using qmx::xml::Node;

// Each input or output module loads a fresh copy of these fragments. It fills the empty attributes
// with its ID and sequence number, then appends the struct or parameter element to the container's
// matching list.
constexpr const char* kDataTypeFragment =
    "<dataTypeList><struct name=\"\" uniqueID=\"\"><varDeclaration name=\"\" uniqueID=\"\" size=\"\"><UINT/>"
    "</varDeclaration></struct></dataTypeList>";
constexpr const char* kParameterFragment =
    "<parameterList><parameter uniqueID=\"\" access=\"\"><label lang=\"en\"></label><dataTypeIDRef uniqueIDRef=\"\"/>"
    "</parameter></parameterList>";

constexpr const char* kNamespace = "http://www.ethernet-powerlink.org";
constexpr const char* kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";

// Table rows: subIndex, name, objectType, dataType, accessType, defaultValue, PDOmapping.
XddObject::Table MakeStandardTable() {
  // Holds only the columns that differ between rows. MakeStandardTable fills the objectType and
  // defaultValue columns itself.
  struct Row {
    const char *sub, *name, *type, *access, *pdo;
  };
  static const Row rows[XddObject::kRows] = {
      {"00", "NumberOfEntries", "0005", "const", "no"},
      {"01", "NodeID_Switch_Value_U16", "0006", "ro", "no"},
      {"02", "NumberOfModules_U16", "0006", "ro", "no"},
      {"03", "Run_Command_U16", "0006", "rw", "no"},
      {"04", "All_Module_ID", "0009", "ro", "no"},
      {"06", "IO_MappMethod_RxPdo_Out", "0006", "rw", "no"},
      {"07", "IO_MappMethod_RxPdo_In", "0006", "rw", "no"},
      {"08", "IO_Update_Time_U32", "0007", "rw", "no"},
      {"0C", "Error_Info_U32", "0007", "ro", "no"},
      {"0E", "All_SizeofOutputBit_U16", "0006", "ro", "no"},
      {"0F", "All_SizeofInputBit_U16", "0006", "ro", "no"},
      {"10", "All_SizeofOutputByte_U16", "0006", "ro", "no"},
      {"11", "All_SizeofInputByte_U16", "0006", "ro", "no"},
      {"12", "All_IO_Data_Out_U16", "0006", "rw", "no"},
      {"13", "All_IO_Data_In_U16", "0006", "ro", "no"},
      {"18", "Eth_Phy_Mac_Addr_U8", "0005", "ro", "no"},
      {"19", "Eth_IP_Addr_U8", "0005", "rw", "no"},
      {"1A", "Eth_Subnet_Addr_U8", "0005", "rw", "no"},
      {"1B", "Eth_GW_Addr_U8", "0005", "rw", "optional"},
      {"1D", "All_Max_Consum_Curr_U16", "0006", "ro", "optional"},
      {"20", "IO_Update_Time_U32", "0007", "ro", "optional"},
      {"21", "IO_Update_Count_U16", "0007", "ro", "optional"},
      {"22", "IO_Update_Count_NG_U16", "0007", "ro", "optional"},
      {"28", "MOD_Status_U16", "0006", "ro", "optional"},
      {"29", "IOS_Status_U16", "0006", "ro", "optional"},
  };
  XddObject::Table table;  // every string starts empty; no braces: clang 14 crashes evaluating them
  for (int r = 0; r < XddObject::kRows; ++r) {
    const Row& row = rows[r];
    // Column 2 (objectType) is "7" on every row, and column 5 (defaultValue) is "41" on row 0
    // only. The remaining columns come from the row in the order given above the function.
    table[r] = {row.sub, row.name, "7", row.type, row.access, r == 0 ? "41" : "", row.pdo};
  }
  return table;
}

// A cell of a filled table. Column 3 (dataType) is not answered by the
// table's accessor; a filled table holds the standard rows, so it is taken
// from those.
std::string Cell(const XddObject& object, int row, int column) {
  // For example, Cell(table, 14, 3) returns the dataType of the standard row "13" whatever the
  // module's table holds.
  if (column == 3) return StandardObjectTable()[row][3];
  return object.GetSubObjectField(row, column);
}

// `slot` is 1-based as passed by GenerateXdd. A null module or definition logs an empty name or
// model instead of failing.
void LogLeftOut(const Wrapper* module, const IODef* def, int slot) {
  PostLog(qmx::kLogError, qmx::kLogSource,
          StrFormat("[Warning] Module has no XDD object table and is left out of the XDD file. Slot: %d. Module: %s. "
                    "Model: %s. Func: GenerateXdd.",
                    slot, module ? module->GetName().c_str() : "", def ? def->modelName.c_str() : ""));
}

// Returns an empty string when the index is past the end. GenerateXdd asks for index 9, so an ID
// of nine characters or fewer gives empty size and label texts.
std::string CharAt(const std::string& text, size_t index) {
  return index < text.size() ? std::string(1, text[index]) : std::string();
}

// Throws XmlError when the path matches nothing, and GenerateXdd turns that into Result::error.
// The message drops the leading "//", so "//struct" reads "has no struct element".
Node Require(const Document& doc, const std::string& xpath, const char* what) {
  Node node = doc.SelectSingleNode(xpath);
  if (!node) throw qmx::xml::XmlError(std::string("The ") + what + " has no " + xpath.substr(2) + " element");
  return node;
}

// Moves every child of `from` to the end of `to`.
void MoveChildren(const Node& from, Node& to) {
  for (const Node& child : from.Children()) to.AppendChild(child);
}

// Finds `tag` at or after `from` and inserts `what` just before the tag's closing '>'. `at`
// receives the tag's position, or npos with the text returned unchanged. For example, inserting "
// a=\"1\"" into "<X>" gives "<X a=\"1\">".
std::string Insert(const std::string& text, const std::string& tag, size_t from, const std::string& what,
                   size_t& at) {
  at = text.find(tag, from);
  if (at == std::string::npos) return text;
  std::string out = text;
  out.insert(at + tag.size() - 1, what);
  return out;
}

}  // namespace

namespace {

// One table for every module of the family.
const std::shared_ptr<const XddObject::Table>& SharedStandardObjectTable() {
  // A function-local static, built on the first call and kept for the program's lifetime. Every
  // definition filled by FillXddObjectTable shares this one table.
  static const std::shared_ptr<const XddObject::Table> table =
      std::make_shared<const XddObject::Table>(MakeStandardTable());
  return table;
}

}  // namespace

const XddObject::Table& StandardObjectTable() { return *SharedStandardObjectTable(); }

void FillXddObjectTable(IODef& definition) {
  // Sets index 2100, base name "Mappable_Ex_Slot_" and object type 9 over the shared standard
  // rows. GenerateXdd later reads the object type back for each Object.
  definition.xddObject.Assign(2100, "Mappable_Ex_Slot_", 9, SharedStandardObjectTable());
}

// Reads only the seventh character. For example, an ID whose seventh character is '3' gives 1
// (input) and '4' gives 2 (output); IDs shorter than seven characters give 0.
int ModuleClass(const std::string& id) {
  if (id.size() < 7) return 0;
  if (id[6] == '3') return 1;
  if (id[6] == '4') return 2;
  return 0;
}

bool IsXddExportable(const ProjectWorkspace& workspace, TreeItem selected) {
  if (selected == kNoTreeItem) return false;
  const Wrapper* object = workspace.tree().GetItemData(selected);
  if (!object || !object->IsType(kTypeProject)) return false;
  const std::vector<TreeItem>& children = workspace.tree().Children(selected);
  if (children.size() != 1) return false;
  const Wrapper* child = workspace.tree().GetItemData(children.front());
  if (!child || !child->IsType(kTypeNA)) return false;
  const NADef* def = static_cast<const CNAUsr*>(child)->GetNADef();
  if (!def) return false;
  // The adapter qualifies by its definition's model name or ID being "KR-4480", or by its bus type
  // matching "POWERLINK" without regard to case.
  return def->modelName == "KR-4480" || def->ID == "KR-4480" || CompareNoCase(def->busType, "POWERLINK") == 0;
}

std::string InsertProfileAttributes(const std::string& text, const std::string& creator) {
  // The creator is escaped for use inside an attribute value. It is written as both fileCreator
  // and fileModifiedBy of each profile body.
  const std::string who = qmx::xml::EscapeAttribute(creator);
  const std::string container = StrFormat(
      "\n\txmlns= \"%s\"\n\txmlns:xsi=\"%s\"\n\txsi:schemaLocation=\"%s Powerlink_Main.xsd\"", kNamespace,
      kSchemaInstance, kNamespace);
  const std::string device = StrFormat(
      "\n\txsi:type=\"ProfileBody_Device_Powerlink\"\n\tfileName=\"000003B7_KR4480.xdd\"\n\tfileCreator=\"%s\""
      "\n\tfileCreationDate=\"2013-01-29\"\n\tfileModificationdate=\"2013-01-29\"\n\tfileModifiedBy=\"%s\""
      "\n\tfileVersion=\"1.0\"\n\tsupportedLanguages=\"en\"",
      who.c_str(), who.c_str());
  const std::string comm = StrFormat(
      "\n\txsi:type=\"ProfileBody_CommunicationNetwork_Powerlink\"\n\tfileName=\"000003B7_KR4480.xdd\""
      "\n\tfileCreator=\"%s\"\n\tfileCreationDate=\"2013-01-22\"\n\tfileModifiedBy=\"%s\""
      "\n\tfileModificationDate=\"2013-01-22\"\n\tfileVersion=\"1.0\"",
      who.c_str(), who.c_str());
  size_t at = 0;
  std::string out = Insert(text, "<ISO15745ProfileContainer>", 0, container, at);
  out = Insert(out, "<ProfileBody>", 0, device, at);
  // The second search starts one past the first ProfileBody, so the communication attributes go
  // into the second ProfileBody tag. When the first one is absent, the second is not looked for.
  if (at != std::string::npos) out = Insert(out, "<ProfileBody>", at + 1, comm, at);
  return out;
}

Result GenerateXdd(const ProjectWorkspace& workspace, TreeItem projectItem, const Templates& templates,
                   const std::string& creator) {
  Result result;
  try {
    Document main = Document::LoadText(templates.container, Document::Whitespace::Preserve);
    Node dataTypes = Require(main, "//dataTypeList", "profile container");
    Node parameters = Require(main, "//parameterList", "profile container");
    Node objectList = Require(main, "//ObjectList", "profile container");

    const std::vector<TreeItem>& children = workspace.tree().Children(projectItem);
    // Only the project's first child is walked as the adapter. A project with no child yields a
    // file with the standard objects only.
    const TreeItem adapterItem = children.empty() ? kNoTreeItem : children.front();
    int counter = 0;
    int position = 0;
    for (TreeItem moduleItem : adapterItem == kNoTreeItem ? std::vector<TreeItem>{}
                                                          : workspace.tree().Children(adapterItem)) {
      // `p` counts every module, including those left out, so object indices and names follow the
      // slot. `counter` counts only input and output modules.
      const int p = position++;
      const Wrapper* object = workspace.tree().GetItemData(moduleItem);
      const IODef* def = object && object->IsType(kTypeIO) ? static_cast<const CIOUsr*>(object)->GetIODef() : nullptr;
      // A module without a table has nothing a POWERLINK master could map:
      // 25 empty sub-objects would only make the file unreadable. Its slot
      // keeps its index, so the other objects stay where their slots put them.
      if (!def || def->xddObject.GetRowCount() == 0) {
        // For example, with an input module in position 0, a module without a table in position 1
        // and an output module in position 2: the second is logged as slot 2. The others get
        // indices 2101 and 2103, and data type numbers 0 and 1.
        LogLeftOut(object, def, p + 1);
        ++result.leftOut;
        continue;
      }
      const std::string id = def->ID;
      const int moduleClass = ModuleClass(id);
      int parameterNumber = -1;

      if (moduleClass == 1 || moduleClass == 2) {
        const int n = counter;
        Document fragment = Document::LoadText(kDataTypeFragment);
        Node st = Require(fragment, "//struct", "data type");
        st.SetAttribute("name", StrFormat("%s_%d", id.c_str(), n));
        st.SetAttribute("uniqueID", StrFormat("%s_Struct%d", id.c_str(), n));
        Node var = Require(fragment, "//varDeclaration", "data type");
        var.SetAttribute("name", StrFormat("%sChannel%d", id.c_str(), n));
        var.SetAttribute("uniqueID", StrFormat("%s_Struct%d.Channel", id.c_str(), n));
        // The struct is appended to the container only after all its attributes are set.
        var.SetAttribute("size", CharAt(id, 9));
        dataTypes.AppendChild(st);

        Document param = Document::LoadText(kParameterFragment);
        Node pa = Require(param, "//parameter", "parameter");
        pa.SetAttribute("uniqueID", StrFormat("%s_%d", id.c_str(), n));
        pa.SetAttribute("access", moduleClass == 1 ? "read" : "write");
        Require(param, "//label", "parameter").SetText(StrFormat("This is for %s channel", CharAt(id, 9).c_str()));
        Require(param, "//dataTypeIDRef", "parameter").SetAttribute("uniqueIDRef", StrFormat("%s_Struct%d", id.c_str(), n));
        parameters.AppendChild(pa);
        parameterNumber = n;
        ++counter;
      }

      // The module's own object, in a document of its own so that the
      // stylesheet lays it out alone.
      Document module;
      Node root = module.CreateElement("ObjectList");
      module.SetRoot(root);
      Node obj = root.AppendElement("Object");
      const XddObject& table = def->xddObject;
      obj.SetAttribute("index", StrFormat("%d", 2101 + p));
      // Input and output modules are named after their ID and slot position, for example ID_2.
      // Other modules use the generic "Mappable_Ex_Slot_" name with the same position.
      obj.SetAttribute("name", moduleClass != 0 ? StrFormat("%s_%d", id.c_str(), p) : StrFormat("Mappable_Ex_Slot_%d", p));
      obj.SetAttribute("objectType", StrFormat("%d", table.GetObjectType()));
      // The row that carries the module's data refers to its parameter.
      const int dataRow = moduleClass == 1 ? 14 : moduleClass == 2 ? 13 : -1;
      for (int r = 0; r < XddObject::kRows; ++r) {
        Node sub = obj.AppendElement("SubObject");
        sub.SetAttribute("subIndex", Cell(table, r, 0));
        sub.SetAttribute("name", Cell(table, r, 1));
        sub.SetAttribute("objectType", Cell(table, r, 2));
        if (r == dataRow) {
          // The referenced parameter carries the same ID and number, because parameterNumber is
          // this module's `n`.
          sub.SetAttribute("uniqueIDRef", StrFormat("%s_%d", id.c_str(), parameterNumber));
        } else {
          sub.SetAttribute("dataType", Cell(table, r, 3));
          sub.SetAttribute("accessType", Cell(table, r, 4));
        }
        if (r == 0) sub.SetAttribute("defaultValue", Cell(table, r, 5));
        sub.SetAttribute("PDOmapping", Cell(table, r, 6));
      }
      const Document indented = module.Transform(templates.stylesheet);
      const Node list = indented.Root();
      // An empty or differently named result is an error rather than a silent loss of the module's
      // object.
      if (!list || list.Name() != "ObjectList")
        throw qmx::xml::XmlError("The indenting stylesheet gave no ObjectList");
      MoveChildren(list, objectList);
    }

    // The standard objects are appended after every module's object, so they end the ObjectList.
    const Document standard = Document::LoadText(templates.objects, Document::Whitespace::Preserve);
    const Node standardList = standard.Root();
    if (!standardList || standardList.Name() != "ObjectList")
      throw qmx::xml::XmlError("The standard object list has no ObjectList root");
    MoveChildren(standardList, objectList);

    // `ok` becomes true only here. An XmlError from any earlier step leaves `text` empty and puts
    // its message in `error`, while `leftOut` keeps the count reached so far.
    result.text = InsertProfileAttributes(main.Xml(), creator);
    result.ok = true;
  } catch (const qmx::xml::XmlError& e) {
    result.error = e.what();
  }
  return result;
}

bool WriteXddFile(const std::filesystem::path& path, const std::string& text, std::string& error) {
  // Written whole or not at all: an earlier file stays as it was when the
  // new one cannot be written.
  const qmx::os::SaveOutcome outcome = qmx::os::WriteSafely(path.string(), text, qmx::ExportSavePolicy());
  if (outcome.ok()) return true;
  // When the outcome carries neither an error code nor a cause, a generic message is used so the
  // caller never shows an empty reason.
  error = outcome.error != 0 || !outcome.cause.empty() ? outcome.Cause() : "the file could not be written";
  return false;
}

}  // namespace qmx::xdd
