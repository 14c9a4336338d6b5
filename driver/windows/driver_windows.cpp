/*
 * Builds the driver's Qt dialogs: a read-only address map, a picker for serial line settings, and
 * a Modbus messenger that sends one request and shows the reply. InstallDriverWindows hands the
 * window host two callbacks, and each one checks that it runs on the thread of a running
 * QApplication before showing its dialog modally. In the messenger, the input fields are read into
 * MessengerFields, checked by BuildMessengerRequest and run by RunMessengerExchange. The reply
 * bytes are kept and re-formatted whenever the format, swap or trim options change. Built-in
 * messages loaded from a CSV file fill the request fields and those reply options when one is
 * picked in the list.
 */
#include "driver/windows/driver_windows.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QThread>
#include <QVBoxLayout>

#include "widgets/grid/GridCtrl.h"
#include "widgets/grid/GridImages.h"
#include "widgets/grid/GridPolicy.h"
#include "driver/driver_library.h"
#include "driver/window_host.h"
#include "platform/toolkit/busy_buttons.h"

namespace tessivar::windows {

namespace {

// Shared by the messenger's window title and each of its warning boxes.
constexpr const char* kMessengerTitle = "Modbus communication";

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// A window may only be made on the thread of a running QApplication.
bool CanShowWindows(const char* function) {
  // qobject_cast yields null both when there is no application object and when it is only a
  // QCoreApplication, so either case refuses the window.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) {
    RouteLog(DRV_LOG_ERROR,
             std::string("No window can be shown: the calling program has no user interface. Func: ") + function);
    return false;
  }
  if (QThread::currentThread() != app->thread()) {
    RouteLog(
        DRV_LOG_ERROR,
        std::string("No window can be shown from a thread other than the user-interface thread. Func: ") + function);
    return false;
  }
  return true;
}

// The object name "Button<id>" lets a button be found by its numeric id. Turning off auto-default
// stops a focused button from becoming the dialog's default, which Enter would otherwise press.
QPushButton* Button(const char* caption, int id, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString("Button%1").arg(id));
  b->setAutoDefault(false);
  return b;
}

// A sorted list box orders its entries without regard to case.
class SortedItem : public QListWidgetItem {
public:
  using QListWidgetItem::QListWidgetItem;
  // Used by a list with sorting turned on. For example, "alpha" sorts before "Beta", although a
  // case-sensitive compare would put "Beta" first.
  bool operator<(const QListWidgetItem& other) const override {
    return text().compare(other.text(), Qt::CaseInsensitive) < 0;
  }
};

// The buddy lets the label's mnemonic move focus to the field. The field's accessible name is the
// label text with colons removed and trimmed, so "Baud Rate :" becomes "Baud Rate".
QLabel* Label(const char* text, QWidget* buddy, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setBuddy(buddy);
  buddy->setAccessibleName(QString(text).remove(':').trimmed());
  return l;
}

void ShowAddressMapWindow(const AddressMapInfo* map, const std::string& inputText, const std::string& outputText) {
  // The function name passed here only appears in the log line written when no window can be
  // shown.
  if (!CanShowWindows("VUSK_ShowAddresMap")) return;
  AddressMapDlg dialog(map, inputText, outputText);
  dialog.exec();
}

void ShowMessengerWindow(const std::string& libraryFolder) {
  if (!CanShowWindows("VUSK_ShowProtocolComm")) return;
  MessengerDlg dialog(libraryFolder);
  dialog.exec();
}

}  // namespace

// Only the two show callbacks are set on the host before it is handed to SetWindowHost.
void InstallDriverWindows() {
  WindowHost host;
  host.showAddressMap = ShowAddressMapWindow;
  host.showMessenger = ShowMessengerWindow;
  SetWindowHost(host);
}

// ---- Address Map ----------------------------------------------------------

AddressMapDlg::AddressMapDlg(const AddressMapInfo* map, const std::string& inputModeText,
                             const std::string& outputModeText, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("Address Map");
  grid_ = new qmx::grid::GridCtrl(this, qmx::grid::DriverGridPolicy());
  grid_->setObjectName(QString("Grid%1").arg(qmx::grid::kGridControlId));
  grid_->setFocusPolicy(Qt::StrongFocus);
  grid_->SetOwnerInfo("AddrMapDlg", this);
  // Six columns, whose texts come in the same order from each AddressMapLine's cells.
  grid_->InsertColumns(qmx::grid::kGridExGridLines,
                       {{"Slot# / Model", 140, 1},
                        {"Ch#", 40, 1},
                        {"Input Word", 80, 1},
                        {"Input Bit", 60, 1},
                        {"Output Word", 80, 1},
                        {"Output Bit", 70, 1}},
                       0, 0, qmx::grid::kBitmapTreeIcons, qmx::grid::kBitmapFlatIcons,
                       qmx::grid::GridRgb(255, 255, 255), qmx::grid::kGridAlignCenter, 1);
  // Editing and row deletion are both turned off, so the map can only be read.
  grid_->SetEditable(0);
  grid_->deletionEnabled = 0;

  qmx::grid::GridTreeItem* top = nullptr;
  // A title wider than the first column widens it (and the window below),
  // so that no station or module name is cut.
  int titleWidth = grid_->GetColumnWidth(0);
  // A child line is placed under the latest top-level row. Any other line, or a child that comes
  // before any top-level row, becomes the new top. For example, the lines station, module, module,
  // station2 give two trees with both modules under the first station.
  for (const AddressMapLine& line : AddressMapLines(map)) {
    auto* row = new qmx::grid::GridRowItem(line.cells[0], line.iconIndex, 0);
    for (size_t c = 1; c < line.cells.size(); ++c) row->AddColumnText(line.cells[c]);
    qmx::grid::GridTreeItem* item = line.child && top ? grid_->InsertRow(row, top) : grid_->InsertRow(row);
    if (!line.child || !top) top = item;
    if (item) {
      // The text starts after one icon width per tree level plus one, plus 2 pixels. At level 1
      // with 16-pixel icons that is 34, and the title's advance plus 8 pixels of padding is added
      // to it.
      const int textLeft = (item->level + 1) * grid_->GetIconWidth() + 2;
      titleWidth = std::max(titleWidth, textLeft + grid_->fontMetrics().horizontalAdvance(Q(line.cells[0])) + 8);
    }
  }
  // Taken before SetColumnWidth, since it would read as 0 afterwards. It is the amount the
  // window's width grows below.
  const int widened = titleWidth - grid_->GetColumnWidth(0);
  grid_->SetColumnWidth(0, titleWidth);
  grid_->ExpandAll();

  // The caption over the grid is two statics side by side.
  auto* caption = new QHBoxLayout;
  auto* captionAddress = new QLabel("Address", this);
  captionAddress->setBuddy(grid_);
  caption->addWidget(captionAddress);
  caption->addWidget(new QLabel("Map (Hex)", this));
  caption->addStretch();
  grid_->setAccessibleName("Address Map (Hex)");
  auto* inputText = new QLabel(Q(inputModeText), this);
  // The object names give these read-only mode fields fixed ids.
  inputText->setObjectName("Static1093");
  auto* outputText = new QLabel(Q(outputModeText), this);
  outputText->setObjectName("Static1041");
  for (QLabel* l : {inputText, outputText}) {
    // The sunken panel, text selection and tab focus let a keyboard user reach and copy the
    // read-only mode texts.
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    l->setFocusPolicy(Qt::TabFocus);
  }
  auto* exit = Button("Exit", 3, this);
  connect(exit, &QPushButton::clicked, this, &QDialog::reject);
  // Never shown: an "OK" that would accept, the default pair and the
  // technical-data button, which has no handler.
  auto* accept = Button("OK", 4, this);
  connect(accept, &QPushButton::clicked, this, &QDialog::accept);
  for (QPushButton* hidden : {accept, Button("OK", 1, this), Button("Cancel", 2, this),
                              Button("Show Technical Data", 1030, this)})
    hidden->hide();

  auto* layout = new QGridLayout(this);
  layout->addLayout(caption, 0, 0, 1, 2);
  layout->addWidget(grid_, 1, 0, 1, 2);
  layout->addWidget(Label("Input Mode", inputText, this), 2, 0);
  layout->addWidget(inputText, 2, 1);
  layout->addWidget(Label("Output Mode", outputText, this), 3, 0);
  layout->addWidget(outputText, 3, 1);
  layout->addWidget(new QLabel("* Address value will be changed depending on project value.", this), 4, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(exit);
  layout->addLayout(buttons, 5, 0, 1, 2);
  // Only the grid's row and the value column grow when the window is resized.
  layout->setRowStretch(1, 1);
  layout->setColumnStretch(1, 1);
  // For example, a title needing 180 pixels in the 140-pixel first column makes the window 600
  // pixels wide instead of 560.
  resize(560 + widened, 460);
}

// ---- Serial Communication Setting -----------------------------------------

SerialSettingDlg::SerialSettingDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Serial Communication Setting");
  // The four labels line up by index with ids and with SerialChoices(i), so index i picks the same
  // setting in all three.
  const char* labels[4] = {"Baud Rate :", "Data Bits :", "Parity :", "Stop Bits :"};
  const int ids[4] = {1101, 1102, 1104, 1105};
  auto* frame = new QGroupBox(this);
  auto* grid = new QGridLayout(frame);
  for (int i = 0; i < 4; ++i) {
    lists_[i] = new QComboBox(frame);
    lists_[i]->setObjectName(QString("Combo%1").arg(ids[i]));
    for (const std::string& e : qmx::SerialChoices(i)) lists_[i]->addItem(Q(e));
    grid->addWidget(Label(labels[i], lists_[i], frame), i, 0);
    grid->addWidget(lists_[i], i, 1);
  }
  auto* ok = Button("OK", 4, this);
  ok->setDefault(true);
  auto* cancel = Button("Cancel", 2, this);
  Button("OK", 1, this)->hide();
  // OK goes through OnOk, so the chosen texts are stored before the dialog is accepted.
  connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
}

// SetText has to come before exec, which reads the stored values to pick each combo's starting
// choice.
bool SerialSettingDlg::SetText(const std::string& text) { return values_.Take(text); }

int SerialSettingDlg::exec() {
  // Each combo starts on the choice that FindChoiceByPrefix matches to the stored value.
  for (int i = 0; i < 4; ++i) lists_[i]->setCurrentIndex(qmx::FindChoiceByPrefix(qmx::SerialChoices(i), values_[i]));
  return QDialog::exec();
}

void SerialSettingDlg::OnOk() {
  // The combos' texts are copied back into values_, which is what the caller reads after the
  // dialog is accepted.
  for (int i = 0; i < 4; ++i) values_[i] = S(lists_[i]->currentText());
  accept();
}

// ---- Modbus communication -------------------------------------------------

MessengerDlg::MessengerDlg(const std::string& libraryFolder, QWidget* parent)
    : QDialog(parent), libraryFolder_(libraryFolder) {
  setWindowTitle(kMessengerTitle);

  // Communication Setup
  auto* setup = new QGroupBox("Communication Setup", this);
  protocol_ = new QComboBox(setup);
  protocol_->addItems({"Modbus RTU", "Modbus TCP"});
  ip_ = new QLineEdit(setup);
  ip_->setObjectName("Edit1064");
  comPort_ = new QLineEdit("1", setup);
  comPort_->setObjectName("Edit1074");
  // The serial text is read-only here; only the settings dialog behind the "..." button replaces
  // it.
  serialText_ = new QLineEdit("9600, 8, NOPARITY, 1", setup);
  serialText_->setReadOnly(true);
  serialButton_ = Button("...", 1089, setup);
  serialButton_->setAccessibleName("Serial settings");
  auto* setupGrid = new QGridLayout(setup);
  setupGrid->addWidget(Label("Protocol", protocol_, setup), 0, 0);
  setupGrid->addWidget(protocol_, 0, 1, 1, 2);
  ipLabel_ = Label("IP Address", ip_, setup);
  setupGrid->addWidget(ipLabel_, 1, 0);
  setupGrid->addWidget(ip_, 1, 1, 1, 2);
  comLabel_ = Label("COM Port", comPort_, setup);
  setupGrid->addWidget(comLabel_, 2, 0);
  setupGrid->addWidget(comPort_, 2, 1, 1, 2);
  serialLabel_ = Label("Serial settings", serialText_, setup);
  setupGrid->addWidget(serialLabel_, 3, 0);
  setupGrid->addWidget(serialText_, 3, 1);
  setupGrid->addWidget(serialButton_, 3, 2);

  // Request
  auto* request = new QGroupBox("Request", this);
  slave_ = new QLineEdit("1", request);
  function_ = new QComboBox(request);
  for (const MessengerFunction& f : kMessengerFunctions) function_->addItem(f.text);
  address_ = new QLineEdit("0000", request);
  quantity_ = new QLineEdit("1", request);
  unit_ = new QLabel("Word", request);
  // Leaves room for at least the width of "Word", so switching unit texts does not squeeze the
  // label to nothing.
  unit_->setMinimumWidth(unit_->fontMetrics().horizontalAdvance("Word") + 8);
  sendData_ = new QLineEdit(request);
  // textEdited fires only for user edits and not for setText, so upper-casing here does not call
  // itself again. The cursor is put back because setText moves it to the end.
  connect(sendData_, &QLineEdit::textEdited, this, [this](const QString& t) {
    const int at = sendData_->cursorPosition();
    sendData_->setText(t.toUpper());
    sendData_->setCursorPosition(at);
  });
  send_ = Button("Send", 5, request);
  auto* requestGrid = new QGridLayout(request);
  requestGrid->addWidget(Label("Slave ID (Dec)", slave_, request), 0, 0);
  requestGrid->addWidget(slave_, 0, 1, 1, 2);
  requestGrid->addWidget(Label("Function (Dec)", function_, request), 1, 0);
  requestGrid->addWidget(function_, 1, 1, 1, 2);
  requestGrid->addWidget(Label("Address (Hex)", address_, request), 2, 0);
  requestGrid->addWidget(address_, 2, 1, 1, 2);
  requestGrid->addWidget(Label("Quantity (Dec)", quantity_, request), 3, 0);
  requestGrid->addWidget(quantity_, 3, 1);
  requestGrid->addWidget(unit_, 3, 2);
  requestGrid->addWidget(Label("Send Data (Hex, 0 on the right)", sendData_, request), 4, 0);
  requestGrid->addWidget(sendData_, 4, 1, 1, 2);
  requestGrid->addWidget(send_, 5, 2);

  // Response
  auto* response = new QGroupBox("Response (0 on the right)", this);
  replyText_ = new QPlainTextEdit(response);
  replyText_->setReadOnly(true);
  replyText_->setAccessibleName("Response");
  replyText_->setTabChangesFocus(true);
  formats_ = new QButtonGroup(this);
  auto* formatRow = new QHBoxLayout;
  // The button ids 0 to 6 are the format index that RefreshReply passes to FormatReply and that
  // ApplyMessage reads from a message's format.
  for (int i = 0; i < 7; ++i) {
    auto* radio = new QRadioButton(kReplyFormatNames[i], response);
    radio->setObjectName(QString("Radio%1").arg(4008 + i));
    formats_->addButton(radio, i);
    formatRow->addWidget(radio);
  }
  formats_->button(kWordHex)->setChecked(true);
  swap_ = new QCheckBox("Swap word", response);
  swap_->setChecked(true);
  trim_ = new QLineEdit(response);
  // Only digits can be typed, and an empty text is allowed.
  trim_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), trim_));
  trim_->setMaximumWidth(60);
  auto* responseLayout = new QVBoxLayout(response);
  responseLayout->addWidget(replyText_, 1);
  responseLayout->addLayout(formatRow);
  auto* trimRow = new QHBoxLayout;
  trimRow->addWidget(swap_);
  trimRow->addSpacing(16);
  trimRow->addWidget(Label("Trim Length", trim_, response));
  trimRow->addWidget(trim_);
  trimRow->addWidget(new QLabel("byte", response));
  trimRow->addStretch();
  responseLayout->addLayout(trimRow);

  // Built-In Messages
  auto* builtIn = new QGroupBox("Built-In Messages", this);
  messageList_ = new QListWidget(builtIn);
  // With sorting on, entries are ordered by SortedItem's case-insensitive compare.
  messageList_->setSortingEnabled(true);
  messageList_->setAccessibleName("Built-In Messages");
  fileName_ = new QLineEdit(builtIn);
  fileName_->setReadOnly(true);
  auto* fileButton = Button("...", 1091, builtIn);
  fileButton->setAccessibleName("Open built-in message file");
  auto* builtInLayout = new QGridLayout(builtIn);
  builtInLayout->addWidget(messageList_, 0, 0, 1, 3);
  builtInLayout->addWidget(Label("File", fileName_, builtIn), 1, 0);
  builtInLayout->addWidget(fileName_, 1, 1);
  builtInLayout->addWidget(fileButton, 1, 2);

  // Log
  auto* log = new QGroupBox("Log", this);
  status_ = new QLineEdit(log);
  status_->setReadOnly(true);
  status_->setAccessibleName("Log");
  (new QVBoxLayout(log))->addWidget(status_);

  auto* exit = Button("Exit", 3, this);
  // The default pair exists but is never shown; Enter closes nothing.
  Button("OK", 1, this)->hide();
  Button("Cancel", 2, this)->hide();
  auto* layout = new QGridLayout(this);
  layout->addWidget(setup, 0, 0);
  layout->addWidget(request, 1, 0);
  // The log is one line: it takes its own height under the response, which
  // grows beside the built-in messages instead.
  layout->addWidget(response, 0, 1, 3, 1);
  layout->addWidget(builtIn, 2, 0, 2, 1);
  layout->addWidget(log, 3, 1);
  layout->setRowStretch(2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(exit);
  layout->addLayout(buttons, 4, 0, 1, 2);
  layout->setColumnStretch(1, 1);

  connect(protocol_, &QComboBox::currentIndexChanged, this, [this](int i) { SetProtocol(i); });
  connect(function_, &QComboBox::currentIndexChanged, this, [this](int i) { SetFunction(i); });
  connect(serialButton_, &QPushButton::clicked, this, [this] { OnSerialSettings(); });
  connect(send_, &QPushButton::clicked, this, [this] { OnSend(); });
  connect(fileButton, &QPushButton::clicked, this, [this] { OnOpenMessages(); });
  connect(formats_, &QButtonGroup::idClicked, this, [this] { RefreshReply(); });
  connect(swap_, &QCheckBox::toggled, this, [this] { RefreshReply(); });
  connect(trim_, &QLineEdit::textChanged, this, [this] { RefreshReply(); });
  // Picking a list entry fills the request fields from the message stored under that name.
  connect(messageList_, &QListWidget::currentTextChanged, this, [this](const QString& t) { ApplyMessage(S(t)); });
  connect(exit, &QPushButton::clicked, this, &QDialog::reject);

  // Tab reads the left column down to the built-in messages before the
  // response and the log on the right.
  std::vector<QWidget*> order{send_, messageList_, fileName_, fileButton, replyText_};
  for (QAbstractButton* radio : formats_->buttons()) order.push_back(radio);
  order.insert(order.end(), {swap_, trim_, status_, exit});
  // Chains each widget to the next, so Tab follows the vector's order.
  for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

  // Called directly because the combo may already be at this index, and then no change signal
  // fires to set which fields are visible.
  SetProtocol(kProtocolRtu);
  function_->setCurrentIndex(2);
  // The direct call sets the quantity and unit even if the index change sent no signal. When the
  // signal did fire, the second run sets the same state.
  SetFunction(2);
  resize(900, 560);
}

MessengerDlg::~MessengerDlg() = default;

// Swallowing Enter here also keeps QDialog from pressing a default button.
void MessengerDlg::keyPressEvent(QKeyEvent* event) {
  // Enter sends nothing and closes nothing; Escape closes the window.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Takes the fields' raw texts without checking them; BuildMessengerRequest does the checking.
MessengerFields MessengerDlg::Fields() const {
  MessengerFields f;
  f.protocol = protocol_->currentIndex();
  f.comPort = S(comPort_->text());
  f.ipAddress = S(ip_->text());
  f.serialSettings = S(serialText_->text());
  f.slaveId = S(slave_->text());
  f.functionIndex = function_->currentIndex();
  f.address = S(address_->text());
  f.quantity = S(quantity_->text());
  f.sendData = S(sendData_->text());
  return f;
}

void MessengerDlg::SetProtocol(int index) {
  // The guard stops a call made from the combo's own signal from setting the index again. RTU
  // shows the COM port and serial settings; any other protocol shows the IP address.
  if (protocol_->currentIndex() != index) protocol_->setCurrentIndex(index);
  const bool rtu = index == kProtocolRtu;
  for (QWidget* w : std::initializer_list<QWidget*>{comLabel_, comPort_, serialLabel_, serialText_, serialButton_})
    w->setVisible(rtu);
  ipLabel_->setVisible(!rtu);
  ip_->setVisible(!rtu);
}

void MessengerDlg::SetFunction(int index) {
  if (function_->currentIndex() != index) function_->setCurrentIndex(index);
  // A function that takes no quantity disables the field and clears it. An index outside the
  // table, such as -1, leaves the unit label empty.
  const bool on = QuantityEnabled(index);
  quantity_->setEnabled(on);
  if (!on) quantity_->clear();
  const MessengerFunction* f = index >= 0 && index < kMessengerFunctionCount ? &kMessengerFunctions[index] : nullptr;
  unit_->setText(f ? f->unit : "");
}

void MessengerDlg::OnSerialSettings() {
  SerialSettingDlg dialog(this);
  dialog.SetText(S(serialText_->text()));
  // The serial text changes only when the dialog is accepted; Cancel leaves it as it was.
  if (dialog.exec() == QDialog::Accepted) serialText_->setText(Q(dialog.GetText()));
}

// Field ids with no edit of their own are ignored. Send data is selected in full so the next
// typing replaces it.
void MessengerDlg::FocusField(int field) {
  // The settings text is read-only: its "..." button changes it.
  if (field == kFieldSerial) {
    serialButton_->setFocus();
    return;
  }
  QLineEdit* edit = nullptr;
  switch (field) {
    case kFieldComPort: edit = comPort_; break;
    case kFieldIp: edit = ip_; break;
    case kFieldSlave: edit = slave_; break;
    case kFieldAddress: edit = address_; break;
    case kFieldQuantity: edit = quantity_; break;
    case kFieldSendData: edit = sendData_; break;
    default: return;
  }
  edit->setFocus();
  if (field == kFieldSendData) edit->selectAll();
}

void MessengerDlg::OnSend() {
  MessengerRequest request;
  // tcp_ and serial_ are members passed to both the build and the exchange, so they carry over
  // from one send to the next.
  const MessengerCheck check = BuildMessengerRequest(Fields(), request, tcp_, serial_);
  if (!check.ok()) {
    QMessageBox::warning(this, kMessengerTitle, Q(check.message));
    FocusField(check.field);
    return;
  }
  MessengerOutcome out;
  {
    // The busy guard and the wait cursor are held only while the exchange blocks. The cursor is
    // restored before the block ends.
    const qmx::toolkit::BusyButtons busy{send_};
    QApplication::setOverrideCursor(Qt::WaitCursor);
    out = RunMessengerExchange(protocol_->currentIndex(), tcp_, serial_, request);
    QApplication::restoreOverrideCursor();
  }
  status_->setText(Q(out.status));
  // A connection that did not open leaves the last reply as it was.
  if (!out.opened) return;
  // Only a result of 1 counts as success. A failure still stores the reply bytes but clears the
  // shown text, and RefreshReply then shows nothing until a later success.
  succeeded_ = out.result == 1;
  reply_ = out.reply;
  if (succeeded_)
    RefreshReply();
  else
    replyText_->clear();
}

void MessengerDlg::RefreshReply() {
  // Before the first successful reply, changing the format, swap or trim leaves the response text
  // as it is.
  if (!succeeded_ || reply_.empty()) return;
  replyText_->setPlainText(Q(FormatReply(reply_.data(), static_cast<int>(reply_.size()), formats_->checkedId(),
                                         swap_->isChecked(), S(trim_->text()))));
}


void MessengerDlg::OnOpenMessages() {
  // The browser opens in the built-in message folder under the library folder and shows only .csv
  // files.
  QFileDialog box(this, QString(), Q(BuiltInMessageFolder(libraryFolder_)), "Built-In Message Files (*.csv)");
  box.setFileMode(QFileDialog::ExistingFile);
  box.setDefaultSuffix("csv");
  if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return;
  std::string refusal;
  // The refusal text, when there is one, is added on its own line after the fixed message.
  if (!LoadMessageFile(S(box.selectedFiles().front()), &refusal))
    QMessageBox::warning(this, kMessengerTitle,
                         "Cannot open the file. Check if the file exists or using." +
                             (refusal.empty() ? QString() : "\n" + Q(refusal) + "."));
}

bool MessengerDlg::LoadMessageFile(const std::string& path, std::string* refusal) {
  // Loading into a local map first means a failed load keeps the previous messages and list.
  std::map<std::string, BuiltInMessage> loaded;
  int refused = 0;
  if (!LoadBuiltInMessages(path, loaded, refusal, &refused)) return false;
  // The log names each row; the window says that there are any.
  if (refused == 1)
    status_->setText(" 1 row of the file is not read. See the log.");
  else if (refused > 1)
    status_->setText(QString(" %1 rows of the file are not read. See the log.").arg(refused));
  messages_ = std::move(loaded);
  // Signals are blocked while the list is cleared and refilled, so no half-built list can trigger
  // ApplyMessage.
  messageList_->blockSignals(true);
  messageList_->clear();
  for (const auto& [name, message] : messages_) messageList_->addItem(new SortedItem(Q(name)));
  messageList_->blockSignals(false);
  // The leading space matches the padding used in the status texts.
  fileName_->setText(" " + QFileInfo(Q(path)).fileName());
  if (messageList_->count() > 0) {
    messageList_->setCurrentRow(0);
    // Row 0 is the first name in case-insensitive order. The explicit call applies it whether or
    // not the selection signal fired.
    ApplyMessage(S(messageList_->item(0)->text()));
  }
  return true;
}

// An unknown name, such as a stale list text, changes nothing.
void MessengerDlg::ApplyMessage(const std::string& name) {
  auto it = messages_.find(name);
  if (it == messages_.end()) return;
  const BuiltInMessage& m = it->second;
  SetFunction(m.functionIndex);
  address_->setText(Q(m.address));
  quantity_->setText(Q(m.quantity));
  sendData_->setText(Q(m.sendData).toUpper());
  const QString format = Q(m.format);
  bool number = false;
  const int f = format.toInt(&number);
  // "0" to "6" picks that format and an empty format picks word hex. Any other text, such as "9"
  // or "x", keeps the current format.
  if (number && f >= 0 && f <= 6)
    formats_->button(f)->setChecked(true);
  else if (format.isEmpty())
    formats_->button(kWordHex)->setChecked(true);
  // Any swap text other than "0", the empty text included, turns swap on.
  swap_->setChecked(m.swap != "0");
  const int trim = Q(m.trimLength).toInt(&number);
  // Only a positive number is kept, so "12" stays while "0", "-3" and "abc" all clear the field.
  trim_->setText(number && trim > 0 ? Q(m.trimLength) : QString());
  // Re-formats the last successful reply with the message's options.
  RefreshReply();
}

}  // namespace tessivar::windows
