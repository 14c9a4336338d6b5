/*
 * Builds the small dialogs the main window opens to reset a device, add a setup row by hand, or
 * pick the address for a device that sent a request. MacPartsEdit turns six hex parts into a
 * MacAddress, IpAddressEdit fields hold the addresses, and InterfaceChooser fills the interface
 * list. On each choice, InterfaceChooser has the host load that interface's parameters and copies
 * its mask and gateway into the dialog. Each dialog's accept() checks its fields in a fixed order
 * and stays open at the first refusal. Only when every check passes does it store the values,
 * which the caller reads after exec() returns Accepted.
 */
#include "bootp/ui/AddressDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <cctype>

#include "bootp/core/bootp_packet.h"
#include "bootp/ui/IpAddressEdit.h"
#include "platform/toolkit/message_box.h"

namespace qmx::plenvar {
namespace {

// An empty part is refused here, so mac() never turns a blank part into a zero byte: "A" and "1b"
// pass, while "" and "ABC" fail. The cast to unsigned char keeps a negative char out of isxdigit,
// which is undefined for such values.
bool IsHexPart(const std::string& part) {
  if (part.empty() || part.size() > 2) return false;
  for (char c : part) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// An address typed only in part is refused, as the main program refuses
// one, and the field is offered again.
bool Complete(QDialog* dialog, IpAddressEdit* edit, const char* refusal) {
  if (edit->complete()) return true;
  qmx::toolkit::ShowMessageBox(dialog, refusal);
  // Focus and selection go back to the refused field, so the user can retype it at once without
  // clicking.
  edit->setFocus();
  edit->selectAll();
  return false;
}

// Shared by both address dialogs for their IP field; the mask and gateway refusals are written out
// where they are checked.
constexpr const char* kIncompleteIp = "Input a IP Address or Check IP Address format.";

// A label with a buddy hands keyboard focus to its field, so each caption leads to the control it
// names.
QLabel* Buddy(const char* text, QWidget* field) {
  auto* label = new QLabel(QString::fromUtf8(text));
  label->setBuddy(field);
  return label;
}

}  // namespace

QWidget* MakeOkCancel(QDialog* dialog, const char* okText) {
  auto* box = new QDialogButtonBox(dialog);
  auto* ok = box->addButton(QString::fromUtf8(okText), QDialogButtonBox::AcceptRole);
  auto* cancel = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  for (QPushButton* b : {ok, cancel}) {
    // Both flags are off on each button, so no button takes Enter while a field has the focus.
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setAccessibleName(b->text());
  }
  // ResetDlg finds the accept button by this name, to move the focus there after the last MAC
  // part.
  ok->setObjectName("okButton");
  // Accept goes through the dialog's own accept() override, so its checks run before the dialog
  // closes.
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return box;
}

// --- MAC parts --------------------------------------------------------------

MacPartsEdit::MacPartsEdit(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  static const QRegularExpression kPart(QStringLiteral("[0-9A-Fa-f]{0,2}"));
  for (size_t i = 0; i < edits_.size(); ++i) {
    auto* e = new QLineEdit(this);
    e->setMaxLength(2);
    // Wide enough for two wide characters plus margin, since each part holds at most two.
    e->setFixedWidth(e->fontMetrics().horizontalAdvance("WW") + 16);
    e->setAlignment(Qt::AlignCenter);
    e->setAccessibleName(QStringLiteral("Mac Address part %1").arg(i + 1));
    e->setObjectName(QStringLiteral("macPart%1").arg(i + 1));
    edits_[i] = e;
    // A "-" label goes before every part but the first, giving five separators between six parts.
    if (i > 0) row->addWidget(new QLabel("-", this));
    row->addWidget(e);
    // Only user edits raise textEdited, so SetMac fills the parts without moving the focus.
    // Nothing here stops a non-hex character from being typed; mac() refuses it later.
    QObject::connect(e, &QLineEdit::textEdited, this, [this, i, e](const QString& text) {
      const QString upper = text.toUpper();
      if (upper != text) {
        // setText puts the cursor at the end, so the position is saved and restored; typing "a" in
        // the middle of a part leaves the cursor where it was.
        const int cursor = e->cursorPosition();
        e->setText(upper);
        e->setCursorPosition(cursor);
      }
      // Typing "0" and then "a" gives "0A", size 2, so the focus moves on. When after_ is unset,
      // the last part keeps the focus.
      if (upper.size() != 2) return;
      QWidget* next = i + 1 < edits_.size() ? edits_[i + 1] : after_;
      if (next == nullptr) return;
      next->setFocus();
      // The next part's text is selected, so typing replaces it instead of being cut off by the
      // two-character limit.
      if (auto* line = qobject_cast<QLineEdit*>(next)) line->selectAll();
    });
  }
  row->addStretch();
}

std::optional<MacAddress> MacPartsEdit::mac() const {
  MacAddress mac{};
  for (size_t i = 0; i < edits_.size(); ++i) {
    const std::string part = edits_[i]->text().toStdString();
    if (!IsHexPart(part)) return std::nullopt;
    // Every part must pass IsHexPart before any result is returned; the first bad part gives
    // nullopt for the whole address.
    mac[i] = HexTextToByte(part);
  }
  return mac;
}

void MacPartsEdit::SetMac(const MacAddress& mac) {
  // "%02X" writes every byte as two uppercase digits, for example 0x0a as "0A", so a filled field
  // matches what typing produces.
  for (size_t i = 0; i < edits_.size(); ++i) edits_[i]->setText(QString::asprintf("%02X", mac[i]));
}

// --- reset ------------------------------------------------------------------------

ResetDlg::ResetDlg(const std::optional<MacAddress>& mac, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Reset Device with Network Default"));
  parts_ = new MacPartsEdit(this);
  auto* form = new QHBoxLayout;
  // The caption's buddy is the first part, since the container itself takes no typing.
  form->addWidget(Buddy("Mac Address", parts_->first()));
  form->addWidget(parts_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  QWidget* buttons = MakeOkCancel(this);
  layout->addWidget(buttons);
  // The focus chain ends at Ok, so after the sixth part Enter-free tabbing is not needed to reach
  // it.
  parts_->SetFocusAfter(buttons->findChild<QPushButton*>("okButton"));

  // Prefilled from the selected setup row; without one the parts stay blank and must all be typed.
  if (mac) parts_->SetMac(*mac);
  // Selecting the first part lets a new MAC be typed over the prefilled one.
  parts_->first()->setFocus();
  parts_->first()->selectAll();
}

void ResetDlg::accept() {
  // An empty part would reset whichever device matches the zero it turns into.
  const auto mac = parts_->mac();
  if (!mac) {
    qmx::toolkit::ShowMessageBox(this, "MAC address is false");
    return;
  }
  // mac_ is written only when all six parts are valid; the caller reads mac() only after Accepted.
  mac_ = *mac;
  QDialog::accept();
}

// --- interface list ---------------------------------------------------------------

InterfaceChooser::InterfaceChooser(InterfaceHost& host, QComboBox* list, IpAddressEdit* mask,
                                   IpAddressEdit* gateway, size_t first)
    : host_(host), list_(list), mask_(mask), gateway_(gateway) {
  // Entries are added in adapter order, so a list index is the adapter index the host is asked to
  // load.
  for (const Adapter& a : host_.adapters()) list_->addItem(QString::fromStdString(a.description));
  const int start = first < host_.adapters().size() ? static_cast<int>(first) : 0;
  list_->setCurrentIndex(start);
  // The start entry is loaded by this explicit call, because the signal is connected only
  // afterwards and setCurrentIndex raises no handler here.
  Select(start);
  QObject::connect(list_, &QComboBox::currentIndexChanged, list_, [this](int index) {
    // The list reports -1 when it is emptied; that is ignored rather than passed to the host.
    if (index >= 0) Select(index);
  });
}

void InterfaceChooser::Select(int index) {
  // index_ is kept so IpSetDlg can read which interface was chosen last.
  index_ = index;
  // The host must load first, because the mask and gateway shown next are read back from its
  // current parameters.
  host_.LoadInterfaceParams(static_cast<size_t>(index));
  mask_->setAddress(host_.interfaceParams().subnetMask);
  gateway_->setAddress(host_.interfaceParams().gateway);
}

namespace {

// The "IP Address Setup" group shared by both address dialogs.
QGroupBox* AddressGroup(QWidget* macField, IpAddressEdit* ip, IpAddressEdit* mask, IpAddressEdit* gateway,
                        QComboBox* list) {
  auto* group = new QGroupBox(QStringLiteral("IP Address Setup"));
  auto* form = new QFormLayout(group);
  QWidget* macBuddy = macField;
  // The dynamic_cast fails for the plain label IpSetDlg passes, so the buddy is then the field
  // itself.
  if (auto* parts = dynamic_cast<MacPartsEdit*>(macField)) macBuddy = parts->first();
  form->addRow(Buddy("Mac Address", macBuddy), macField);
  form->addRow(Buddy("IP Address", ip), ip);
  form->addRow(Buddy("Subnet Mask", mask), mask);
  form->addRow(Buddy("Gateway", gateway), gateway);
  form->addRow(Buddy("Interface", list), list);
  ip->setAccessibleName("IP Address");
  mask->setAccessibleName("Subnet Mask");
  gateway->setAccessibleName("Gateway");
  list->setAccessibleName("Interface");
  ip->setObjectName("ipAddress");
  mask->setObjectName("subnetMask");
  gateway->setObjectName("gateway");
  // Keeps room for 16 characters, so long interface descriptions stay readable.
  list->setMinimumContentsLength(16);
  return group;
}

}  // namespace

// --- add new device -------------------------------------------------------------------

NewIpSetDlg::NewIpSetDlg(InterfaceHost& host, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Add New Device"));
  // These widgets start without a parent; adding the group to this dialog's layout reparents them.
  parts_ = new MacPartsEdit;
  ipEdit_ = new IpAddressEdit;
  maskEdit_ = new IpAddressEdit;
  gatewayEdit_ = new IpAddressEdit;
  auto* list = new QComboBox;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(AddressGroup(parts_, ipEdit_, maskEdit_, gatewayEdit_, list));
  layout->addWidget(MakeOkCancel(this));
  // After the last MAC part the focus moves on to the IP field.
  parts_->SetFocusAfter(ipEdit_);
  // The chooser is made after the layout so its list and edits exist; it fills the mask and
  // gateway from the first interface.
  chooser_ = std::make_unique<InterfaceChooser>(host, list, maskEdit_, gatewayEdit_);
  parts_->first()->setFocus();
}

NewIpSetDlg::~NewIpSetDlg() = default;

void NewIpSetDlg::accept() {
  const auto mac = parts_->mac();
  if (!mac) {
    qmx::toolkit::ShowMessageBox(this, "MAC address is false");
    return;
  }
  if (!Complete(this, ipEdit_, kIncompleteIp)) return;
  const std::string ip = ipEdit_->address();
  if (ip == "0.0.0.0") {
    qmx::toolkit::ShowMessageBox(this, "Set new ip address");
    return;
  }
  if (!Complete(this, maskEdit_, "Input a Subnet Mask or Check Subnet Mask format.") ||
      !Complete(this, gatewayEdit_, "Input a Gateway or Check Gateway format.")) {
    return;
  }
  // Values are stored only after every check, so a refused accept leaves the earlier results
  // untouched.
  ip_ = ip;
  mac_ = *mac;
  mask_ = maskEdit_->address();
  gateway_ = gatewayEdit_->address();
  QDialog::accept();
}

// --- setup IP address ----------------------------------------------------------------------

IpSetDlg::IpSetDlg(InterfaceHost& host, const MacAddress& mac, size_t adapter, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Setup IP Address"));
  // The MAC is fixed by the request; a selectable label lets it be copied but not changed.
  auto* macText = new QLabel(QString::fromStdString(FormatMac(mac)));
  macText->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  macText->setAccessibleName("Mac Address");
  macText->setObjectName("macText");
  ipEdit_ = new IpAddressEdit;
  auto* mask = new IpAddressEdit;
  auto* gateway = new IpAddressEdit;
  // Mask and gateway only show the chosen interface's values; the IP is the only field edited.
  mask->setEnabled(false);
  gateway->setEnabled(false);
  auto* list = new QComboBox;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(AddressGroup(macText, ipEdit_, mask, gateway, list));
  layout->addWidget(MakeOkCancel(this));
  chooser_ = std::make_unique<InterfaceChooser>(host, list, mask, gateway, adapter);
  // Prefilled from the device's setup row; if several rows hold this MAC, the last one wins.
  for (const SetupRow& row : host.setupList().rows()) {
    if (row.mac == mac) ipEdit_->setAddress(row.ip);
  }
  ipEdit_->setFocus();
}

IpSetDlg::~IpSetDlg() = default;

void IpSetDlg::accept() {
  if (!Complete(this, ipEdit_, kIncompleteIp)) return;
  const std::string ip = ipEdit_->address();
  if (ip == "0.0.0.0") {
    qmx::toolkit::ShowMessageBox(this, "Please set up new IP address");
    return;
  }
  ip_ = ip;
  // The chooser's current entry is recorded only when the address passes.
  adapterIndex_ = chooser_->index();
  QDialog::accept();
}

}  // namespace qmx::plenvar
