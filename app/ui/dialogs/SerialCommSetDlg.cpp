/*
 * Runs the serial-setting dialog as one fixed-choice list per field of a SerialSetting, each
 * beside its label, above OK and Cancel. The caller stores a setting text with SetCommSetString,
 * and the lists are set from it each time the dialog is shown. The lists are read back into the
 * setting only on OK, so Cancel leaves GetCommSetString returning what was stored before.
 */
#include "app/ui/dialogs/SerialCommSetDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qmx::dialogs {

namespace {

// Each list carries its control id as the "controlId" property and offers the choices in the order
// given, so an index into choices is also an index into the list.
QComboBox* MakeList(QWidget* parent, int controlId, const std::vector<std::string>& choices) {
  auto* list = new QComboBox(parent);
  list->setEditable(false);
  list->setProperty("controlId", controlId);
  for (const std::string& choice : choices) list->addItem(QString::fromStdString(choice));
  return list;
}

}  // namespace

CSerialCommSetDlg::CSerialCommSetDlg(QWidget* parent) : DialogBase(parent, "Serial Communication Setting") {
  // Entry f pairs with field f of SerialSetting, as do kLabels below and lists_.
  static const int kControlIds[SerialSetting::kFieldCount] = {1101, 1102, 1104, 1105};
  for (int f = 0; f < SerialSetting::kFieldCount; ++f) lists_[f] = MakeList(this, kControlIds[f], SerialChoices(f));
  QPushButton* ok = MakeButton("OK", kOkButtonId);
  QPushButton* cancel = MakeButton("Cancel", kIdCancel);

  auto* group = new QGroupBox(this);
  auto* grid = new QGridLayout(group);
  static const char* const kLabels[SerialSetting::kFieldCount] = {"&Baud Rate :", "&Data Bits :", "&Parity :",
                                                                  "&Stop Bits :"};
  for (int f = 0; f < SerialSetting::kFieldCount; ++f) {
    grid->addWidget(MakeLabel(kLabels[f], lists_[f]), f, 0);
    grid->addWidget(lists_[f], f, 1);
  }
  grid->setColumnMinimumWidth(1, 150);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);

  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

// Changes only the stored setting; the lists pick it up at the next show.
bool CSerialCommSetDlg::SetCommSetString(const std::string& text) { return setting_.Take(text); }

void CSerialCommSetDlg::showEvent(QShowEvent* event) {
  // Runs before the base show so that the lists already hold the stored values when the dialog
  // appears, and runs again on every show.
  OnInitDialog();
  DialogBase::showEvent(event);
}

void CSerialCommSetDlg::OnInitDialog() {
  for (int f = 0; f < SerialSetting::kFieldCount; ++f)
    lists_[f]->setCurrentIndex(FindChoiceByPrefix(SerialChoices(f), setting_[f]));
  lists_[SerialSetting::kBaud]->setFocus();
}

void CSerialCommSetDlg::OnOK() {
  // A list with no selection gives an empty text, which then becomes that field's value.
  for (int f = 0; f < SerialSetting::kFieldCount; ++f) setting_[f] = lists_[f]->currentText().toStdString();
  done(kIdOk);
}

}  // namespace qmx::dialogs
