/*
 * The main window shows a request list fed by the BOOTP server and a setup list of the devices to
 * answer, with commands to answer, add, delete, reset and inspect devices. A socket notifier calls
 * OnReceiveBootp, which lets BootpServer answer the waiting requests, queues the rows to list in
 * the model and shows them when a single-shot timer fires, so a burst repaints once. Send errors
 * are kept per MAC in unsent_ and shown on the setup row until a send to that MAC succeeds or its
 * row goes. The window is the InterfaceHost for the address dialogs: their choice loads iface_ and
 * interfaceName_, which the later replies use.
 */
#include "bootp/ui/PlenvarDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "bootp/ui/AddressDialogs.h"
#include "bootp/ui/QtWaiter.h"
#include "bootp/ui/RequestListModel.h"
#include "bootp/ui/SetupDialogs.h"
#include "common/Utility.h"
#include "platform/toolkit/message_box.h"

namespace qmx::plenvar {
namespace {

constexpr const char* kIpTaken = "Already exist same IP address\r\nPlease set other IP address.";
constexpr const char* kMacTaken = "Already exist same MAC address\r\nPlease select other MAC address.";
// Appended both to the unsent-reply message box and to the warning note on the setup row.
constexpr const char* kRowKept = "The device stays in the setup list and is answered the next time it asks.";

struct Column {
  const char* title;
  int width;
};
// Widths before the 12 pixels of padding that SetUpList adds to each column.
constexpr Column kRequestColumns[] = {
    {"Type", 40}, {"Time", 60}, {"Ethernet Address(MAC)", 130}, {"IP Address", 110}, {"Transaction ID", 100}};
constexpr Column kSetupColumns[] = {{"Number", 50},      {"Ethernet Address(MAC)", 130}, {"IP Address", 110},
                                    {"Subnet Mask", 110}, {"Gateway Address", 110},      {"Transaction ID", 100}};

// The icon is drawn at run time as a filled disc with a cross, so no image file is needed.
QIcon ProgramIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0, 102, 204));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(2, 2, 28, 28));
  p.setPen(QPen(Qt::white, 2.5));
  p.drawLine(QPointF(9, 16), QPointF(23, 16));
  p.drawLine(QPointF(16, 9), QPointF(16, 23));
  return QIcon(pixmap);
}

// Both lists: flat, whole rows selected, columns as wide as their titles need.
void SetUpList(QTreeView* view, const Column* columns, size_t count, const char* name) {
  view->setRootIsDecorated(false);
  view->setUniformRowHeights(true);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setAllColumnsShowFocus(true);
  view->setAccessibleName(QString::fromUtf8(name));
  // For the request columns: 40+60+130+110+100 = 440, plus 5×12 padding gives 500, so the minimum
  // width is 524.
  int total = 0;
  for (size_t i = 0; i < count; ++i) {
    view->setColumnWidth(static_cast<int>(i), columns[i].width + 12);
    total += columns[i].width + 12;
  }
  view->setMinimumWidth(total + 24);
}

QTreeWidget* MakeSetupList() {
  auto* view = new QTreeWidget;
  view->setColumnCount(static_cast<int>(std::size(kSetupColumns)));
  QStringList titles;
  for (const Column& c : kSetupColumns) titles << QString::fromUtf8(c.title);
  view->setHeaderLabels(titles);
  for (int i = 0; i < view->columnCount(); ++i) view->headerItem()->setTextAlignment(i, Qt::AlignCenter);
  SetUpList(view, kSetupColumns, std::size(kSetupColumns), "Setup History");
  return view;
}

QPushButton* MakeButton(const char* text) {
  auto* b = new QPushButton(QString::fromUtf8(text));
  // autoDefault is off, so Enter on a list row raises activated instead of pressing a button.
  b->setAutoDefault(false);
  b->setAccessibleName(b->text());
  return b;
}

}  // namespace

PlenvarDlg::PlenvarDlg(PlenvarOptions options, QWidget* parent)
    : QDialog(parent),
      options_(options),
      server_(options.bootp, options.sources),
      cip_(qmx::cip::Client::Options{options.eipPort, 1000, 1000}),
      probe_(QtEventLoopWaiter()) {
  setWindowTitle(QStringLiteral("Kestun Automation Bootp Server"));
  setWindowIcon(ProgramIcon());
  probe_.SetPort(options_.modbusPort);
  bool failed = false;
  // ListAdapters reports a failure through the flag, and the message is shown only once the layout
  // exists.
  adapters_ = ListAdapters(&failed);
  BuildLayout();
  if (failed) qmx::toolkit::ShowMessageBox(this, "Get Gateway Address Error");
  // The window opens in the stopped state. Opening the socket is left to OpenServerSocket.
  start_->setEnabled(true);
  stop_->setEnabled(false);
}

PlenvarDlg::~PlenvarDlg() = default;

void PlenvarDlg::BuildLayout() {
  requestModel_ = new RequestListModel(this);
  requestView_ = new QTreeView;
  requestView_->setModel(requestModel_);
  SetUpList(requestView_, kRequestColumns, std::size(kRequestColumns), "Request History");
  requestView_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Single shot: the first queued batch starts the timer, and any batches queued before it fires
  // are shown with it.
  listTimer_ = new QTimer(this);
  listTimer_->setSingleShot(true);
  listTimer_->setInterval(kListBatchMs);
  connect(listTimer_, &QTimer::timeout, this, [this] { ShowQueuedRequests(); });
  setupView_ = MakeSetupList();
  setupView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  setupView_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Double click, or Enter on the row from the keyboard.
  connect(requestView_, &QTreeView::activated, this, [this](const QModelIndex& index) {
    if (index.isValid()) OnRequestActivated(index.row());
  });
  connect(setupView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { ShowContextMenu(at); });

  auto* clearRequests = MakeButton("Clear History");
  clearRequests->setAccessibleDescription("Empties the request history");
  auto* clearSetup = MakeButton("Clear History");
  clearSetup->setAccessibleDescription("Empties the setup history");
  makerOnly_ = new QCheckBox(QStringLiteral("Show Kestun device only"));
  makerOnly_->setAccessibleName(makerOnly_->text());
  // The box writes straight into the server's switches; nothing else keeps a copy.
  connect(makerOnly_, &QCheckBox::toggled, this, [this](bool on) { server_.switches().makerDevicesOnly = on; });
  connect(clearRequests, &QPushButton::clicked, this, [this] { requestModel_->Clear(); });
  connect(clearSetup, &QPushButton::clicked, this, [this] {
    server_.setup().Clear();
    // The refresh also drops the unsent notes, since no row is left to carry them.
    RefreshSetupView();
  });

  auto* requestGroup = new QGroupBox(QStringLiteral("Request History"));
  auto* requestLayout = new QVBoxLayout(requestGroup);
  requestLayout->addWidget(requestView_);
  auto* requestButtons = new QHBoxLayout;
  requestButtons->addWidget(makerOnly_);
  requestButtons->addStretch();
  requestButtons->addWidget(clearRequests);
  requestLayout->addLayout(requestButtons);

  auto* setupGroup = new QGroupBox(QStringLiteral("Setup History"));
  auto* setupLayout = new QVBoxLayout(setupGroup);
  setupLayout->addWidget(setupView_);
  auto* setupButtons = new QHBoxLayout;
  setupButtons->addStretch();
  setupButtons->addWidget(clearSetup);
  setupLayout->addLayout(setupButtons);

  auto* reset = MakeButton("Reset with Network Default");
  auto* add = MakeButton("Add New Device");
  start_ = MakeButton("Start Bootp");
  stop_ = MakeButton("Stop Bootp");
  auto* about = MakeButton("About Plenvar...");
  connect(reset, &QPushButton::clicked, this, [this] { OnResetButton(); });
  connect(add, &QPushButton::clicked, this, [this] { OnAddNewDevice(); });
  connect(start_, &QPushButton::clicked, this, [this] { OnStart(); });
  connect(stop_, &QPushButton::clicked, this, [this] { OnStop(); });
  connect(about, &QPushButton::clicked, this, [this] { OnAbout(); });
  auto* commands = new QHBoxLayout;
  commands->addWidget(about);
  commands->addStretch();
  for (QPushButton* b : {reset, add, start_, stop_}) commands->addWidget(b);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(requestGroup, 1);
  layout->addWidget(setupGroup, 1);
  layout->addLayout(commands);
  resize(760, 620);
}

int PlenvarDlg::OpenServerSocket() {
  // The old notifier goes first, so nothing keeps watching a descriptor that Open replaces. If
  // Open fails, notifier_ stays null and its error code is returned.
  delete notifier_;
  notifier_ = nullptr;
  const int rc = server_.Open();
  if (rc != 0) return rc;
  notifier_ = new QSocketNotifier(static_cast<qintptr>(server_.fd()), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { OnReceiveBootp(); });
  return 0;
}

void PlenvarDlg::LoadInterfaceParams(size_t index) {
  // The adapter list is refreshed first, so the index and the description are taken from the same
  // list; an index past its end gives an empty name.
  RefreshAdapters(&adapters_);
  iface_ = qmx::plenvar::LoadInterfaceParams(index, adapters_, options_.sources);
  interfaceName_ = index < adapters_.size() ? adapters_[index].description : std::string();
}

const RequestList& PlenvarDlg::requestList() const { return requestModel_->list(); }

void PlenvarDlg::OnStart() {
  // Only the server's started switch changes; the socket and its notifier stay as they are.
  server_.switches().started = true;
  start_->setEnabled(false);
  stop_->setEnabled(true);
  stop_->setFocus();
}

void PlenvarDlg::OnStop() {
  server_.switches().started = false;
  stop_->setEnabled(false);
  start_->setEnabled(true);
  start_->setFocus();
}

// Returns true when rc is 0; otherwise it shows what could not be sent and returns false, so the
// caller can stop before changing the setup list.
bool PlenvarDlg::Sent(int rc, const std::string& what) {
  if (rc == 0) return true;
  ShowSendFailure(StrFormat("The %s could not be sent: %s.", what.c_str(), SocketErrorText(rc).c_str()));
  return false;
}

void PlenvarDlg::ShowSendFailure(const std::string& text) {
  // One box at a time: requests keep arriving while it is open.
  if (reportingSendFailure_) return;
  reportingSendFailure_ = true;
  qmx::toolkit::ShowMessageBox(this, text);
  // The flag is cleared only after the box closes, so failures raised while it is open are
  // dropped, not stacked.
  reportingSendFailure_ = false;
}

// Returns whether the note changed, so the setup view is redrawn only then. A success erases the
// note and returns true only if there was one. A failure with the same text as the stored note
// returns false. A new or different failure text is stored and returns true.
bool PlenvarDlg::MarkReply(const MacAddress& mac, int error) {
  if (error == 0) return unsent_.erase(mac) > 0;
  std::string& reason = unsent_[mac];
  const std::string now = SocketErrorText(error);
  if (reason == now) return false;
  reason = now;
  return true;
}

void PlenvarDlg::ReportUnsentReply(const MacAddress& mac, int error) {
  ShowSendFailure(StrFormat("The BOOTP reply to %s could not be sent: %s.\n%s", FormatMac(mac).c_str(),
                            SocketErrorText(error).c_str(), kRowKept));
}

void PlenvarDlg::OnReceiveBootp() {
  std::vector<RequestRow> listed;
  // At most kDatagramsPerWake are read now; the rest raise the notifier again.
  const BootpServer::Served served = server_.ServeWaiting(kDatagramsPerWake, iface_, &listed);
  if (!listed.empty()) {
    requestModel_->Queue(std::move(listed));
    // A running timer is not restarted, so a steady stream still appears within kListBatchMs of
    // its first row.
    if (!listTimer_->isActive()) listTimer_->start();
  }
  bool marked = false;
  // MarkReply is called before the "||", so every reply is recorded even after one has already
  // changed a note.
  for (const SentReply& reply : served.replies) marked = MarkReply(reply.mac, reply.error) || marked;
  if (marked) RefreshSetupView();
  // Only the first failure of a wake gets a box; the others show as notes on their rows.
  if (const SentReply* failed = served.FirstFailure()) ReportUnsentReply(failed->mac, failed->error);
}

void PlenvarDlg::ShowQueuedRequests() {
  // Scrolls only when Flush reports that rows were added.
  if (requestModel_->Flush()) requestView_->scrollToBottom();
}

void PlenvarDlg::RefreshSetupView() {
  const SetupList& setup = server_.setup();
  // Notes for MACs no longer in the setup list are dropped before the rows are rebuilt, so a
  // device that is removed and added again starts with no note.
  std::erase_if(unsent_, [&](const auto& note) { return !setup.FindMac(note.first); });
  setupView_->clear();
  int number = 1;
  // The view is rebuilt in full, numbered from 1 in list order, so the view index equals the setup
  // list index that SelectedSetupRow returns.
  for (const SetupRow& r : setup.rows()) {
    auto* item = new QTreeWidgetItem(QStringList{QString::number(number++), QString::fromStdString(FormatMac(r.mac)),
                                                 QString::fromStdString(r.ip), QString::fromStdString(r.subnetMask),
                                                 QString::fromStdString(r.gateway),
                                                 QString::fromStdString(r.transactionId)});
    const auto unsent = unsent_.find(r.mac);
    const QString note = unsent == unsent_.end()
                             ? QString()
                             : QString::fromStdString(StrFormat("Reply not sent: %s. %s", unsent->second.c_str(),
                                                                kRowKept));
    // Every column gets the same tooltip and accessible description; these are empty when the
    // reply left.
    for (int c = 0; c < item->columnCount(); ++c) {
      item->setTextAlignment(c, Qt::AlignCenter);
      item->setToolTip(c, note);
      item->setData(c, Qt::AccessibleDescriptionRole, note);
    }
    if (!note.isEmpty()) item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
    setupView_->addTopLevelItem(item);
  }
}

void PlenvarDlg::PutSetupRows(const std::vector<SetupRow>& rows) {
  // Rows are put one after another without the replaced-address message, with one redraw at the
  // end.
  for (const SetupRow& row : rows) server_.setup().Put(row);
  RefreshSetupView();
}

void PlenvarDlg::PutSetupRow(const SetupRow& row) {
  if (auto replaced = server_.setup().Put(row); replaced && replaced->ip != row.ip) {
    qmx::toolkit::ShowMessageBox(
        this, StrFormat("The device %s was set up with %s; it is now set up with %s.", FormatMac(row.mac).c_str(),
                        replaced->ip.c_str(), row.ip.c_str()));
  }
  RefreshSetupView();
}

int PlenvarDlg::SelectedSetupRow() const {
  int first = -1;
  for (QTreeWidgetItem* item : setupView_->selectedItems()) {
    const int index = setupView_->indexOfTopLevelItem(item);
    // The lowest selected index wins, since the selection order need not follow the rows; the
    // result is -1 when nothing is selected.
    if (first < 0 || index < first) first = index;
  }
  return first;
}

void PlenvarDlg::OnRequestActivated(int index) {
  const RequestList& list = requestModel_->list();
  if (busy_ || index < 0 || static_cast<size_t>(index) >= list.size()) return;
  // A copy is taken, because the dialog's event loop keeps serving requests and the model's rows
  // may change while it is open.
  const RequestRow request = list.rows()[static_cast<size_t>(index)];
  // The dialog opens on the interface the request came in by, so the mask
  // and gateway it shows and the reply carries are that network's.
  const std::string arrival = InterfaceName(request.interfaceIndex);
  size_t adapter = 0;
  for (size_t i = 0; i < adapters_.size(); ++i) {
    // The last adapter whose description matches wins; adapter 0 is used when none matches.
    if (adapters_[i].description == arrival) adapter = i;
  }
  IpSetDlg dialog(*this, request.mac, adapter, this);
  if (dialog.exec() != QDialog::Accepted) return;
  // The mask and gateway come from iface_, which the dialog's chooser loaded for the interface
  // chosen last.
  const SetupRow row{request.mac, dialog.ip(), iface_.subnetMask, iface_.gateway, request.transactionId};
  const ManualAnswer answer = ClassifyManualAnswer(server_.setup(), row.mac, row.ip);
  // Any answer other than AddressTaken goes on to send; only AddRow adds a row.
  if (answer == ManualAnswer::AddressTaken) {
    qmx::toolkit::ShowMessageBox(this, kIpTaken);
    return;
  }
  const BootpPacket reply = BuildBootpReplyInterfaceForm(row.ip, row.mac, row.transactionId, iface_);
  // The reply leaves by the arrival interface; interfaceName_ is used only where that one is not
  // known.
  const int rc = server_.SendReply(reply, request.interfaceIndex, interfaceName_);
  // The address chosen is kept whether the reply left or not: the device
  // asks again and is answered from its row.
  const bool marked = MarkReply(row.mac, rc);
  if (answer == ManualAnswer::AddRow) {
    PutSetupRow(row);
  } else if (marked) {
    RefreshSetupView();
  }
  if (rc != 0) ReportUnsentReply(row.mac, rc);
}

void PlenvarDlg::OnAddNewDevice() {
  if (busy_) return;
  NewIpSetDlg dialog(*this, this);
  if (dialog.exec() != QDialog::Accepted) return;
  // Nothing is added unless the check says Add; when both the MAC and the IP are listed, the
  // dialog closes without a message.
  switch (ClassifyNewDevice(server_.setup(), dialog.mac(), dialog.ip())) {
    case NewDeviceCheck::IpListed: qmx::toolkit::ShowMessageBox(this, kIpTaken); return;
    case NewDeviceCheck::MacListed: qmx::toolkit::ShowMessageBox(this, kMacTaken); return;
    case NewDeviceCheck::BothListed: return;
    case NewDeviceCheck::Add: break;
  }
  const SetupRow row{dialog.mac(), dialog.ip(), dialog.subnetMask(), dialog.gateway(), kManualTransactionId};
  const ReplyFields fields{row.ip, row.mac, row.subnetMask, row.gateway, row.transactionId};
  // interfaceName_ names the interface chosen in the dialog, since its chooser loaded it through
  // this window.
  const int rc = server_.SendUnprompted(BuildBootpReply(fields, iface_), interfaceName_);
  // What was typed stays, sent or not: the device's own request is answered
  // from the row.
  MarkReply(row.mac, rc);
  PutSetupRow(row);
  if (rc != 0) ReportUnsentReply(row.mac, rc);
}

void PlenvarDlg::OnDeleteDevice() {
  const int row = SelectedSetupRow();
  if (row < 0) return;
  // Deleting sends nothing; the device only stops being answered.
  server_.setup().Remove(static_cast<size_t>(row));
  RefreshSetupView();
}

void PlenvarDlg::OnResetFromMenu() {
  const int row = SelectedSetupRow();
  if (row < 0) return;
  const MacAddress mac = server_.setup().at(static_cast<size_t>(row)).mac;
  // The row is removed only after the reset packet has left; on failure the box is shown and the
  // row stays.
  if (!Sent(server_.SendUnprompted(BuildResetPacket(mac), interfaceName_), "reset packet")) return;
  server_.setup().Remove(static_cast<size_t>(row));
  RefreshSetupView();
}

void PlenvarDlg::OnResetButton() {
  const int row = SelectedSetupRow();
  ResetDlg dialog(row >= 0 ? std::optional(server_.setup().at(static_cast<size_t>(row)).mac) : std::nullopt, this);
  if (dialog.exec() != QDialog::Accepted) return;
  if (!Sent(server_.SendUnprompted(BuildResetPacket(dialog.mac()), interfaceName_), "reset packet")) return;
  // The MAC that was typed is removed from the list, whichever row was selected.
  server_.setup().RemoveMac(dialog.mac());
  RefreshSetupView();
}

void PlenvarDlg::OnDeviceInformation() {
  const int index = SelectedSetupRow();
  if (index < 0 || busy_) return;
  const SetupRow row = server_.setup().at(static_cast<size_t>(index));
  // This machine's side of the session is the address of the interface loaded last.
  const DeviceAddress device{row.ip, iface_.address, row.subnetMask, row.gateway, FormatMac(row.mac)};
  // busy_ stays set across the nested dialogs, so activation, adding and information do nothing
  // until it is cleared.
  busy_ = true;
  EipRequester eip(cip_, iface_.address, options_.eipPauseMs);
  // The Eip probe is tried first and the Modbus probe only when it fails; each dialog runs only if
  // its Initialize succeeds.
  if (ProbeEip(eip, row.ip)) {
    EipSetupDlg dialog(eip, device, this);
    if (dialog.Initialize()) dialog.exec();
  } else if (ProbeModbus(probe_, row.ip)) {
    // A new client is made for each session, on the configured port; probe_ is used only to probe.
    ModbusSetupClient client(QtEventLoopWaiter());
    client.SetPort(options_.modbusPort);
    ModbusSetupDlg dialog(client, device, this);
    if (dialog.Initialize()) dialog.exec();
  } else {
    qmx::toolkit::ShowMessageBox(this, "Cannot connect to device.");
  }
  busy_ = false;
}

void PlenvarDlg::ShowContextMenu(const QPoint& at) {
  QMenu menu(this);
  QAction* add = menu.addAction(QStringLiteral("Add New Device"));
  QAction* remove = menu.addAction(QStringLiteral("Delete Device"));
  QAction* info = menu.addAction(QStringLiteral("Device Information"));
  QAction* reset = menu.addAction(QStringLiteral("Reset with Network Default"));
  const bool hasRow = SelectedSetupRow() >= 0;
  // Add is always offered; the actions that act on a row are disabled without a selection.
  for (QAction* a : {remove, info, reset}) a->setEnabled(hasRow);
  // The point arrives in viewport coordinates, and exec blocks until an action is chosen or the
  // menu closes with null.
  QAction* chosen = menu.exec(setupView_->viewport()->mapToGlobal(at));
  if (chosen == add) OnAddNewDevice();
  if (chosen == remove) OnDeleteDevice();
  if (chosen == info) OnDeviceInformation();
  if (chosen == reset) OnResetFromMenu();
}

// The dialog is destroyed when the temporary pointer goes at the end of the statement.
void PlenvarDlg::OnAbout() { MakeAboutDialog()->exec(); }

std::unique_ptr<QDialog> PlenvarDlg::MakeAboutDialog() {
  auto dialog = std::make_unique<QDialog>(this);
  QDialog& about = *dialog;
  about.setWindowTitle(QStringLiteral("About Plenvar"));
  auto* icon = new QLabel;
  icon->setPixmap(windowIcon().pixmap(32, 32));
  auto* text = new QLabel(QStringLiteral("Plenvar Version 1.601"));
  auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok);
  ok->button(QDialogButtonBox::Ok)->setAccessibleName("OK");
  connect(ok, &QDialogButtonBox::accepted, &about, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addWidget(text, 1);
  auto* layout = new QVBoxLayout(&about);
  layout->addLayout(row);
  layout->addWidget(ok);
  return dialog;
}

}  // namespace qmx::plenvar
