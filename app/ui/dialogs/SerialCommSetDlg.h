// "Serial Communication Setting": baud rate, data bits, parity and stop bits
// of a serial line, taken and given as one text ("9600, 8, NOPARITY, 1").
#pragma once

#include "app/ui/dialogs/DialogBase.h"
#include "common/SerialSetting.h"

#include <string>

class QComboBox;

namespace qmx::dialogs {

class CSerialCommSetDlg : public DialogBase {
  Q_OBJECT
public:
  explicit CSerialCommSetDlg(QWidget* parent = nullptr);

  // True when the text has four fields (further ones are ignored); else the
  // fields stay as they were.
  bool SetCommSetString(const std::string& text);
  std::string GetCommSetString() const { return setting_.Text(); }

  QComboBox* baudRateList() const { return lists_[qmx::SerialSetting::kBaud]; }
  QComboBox* stopBitsList() const { return lists_[qmx::SerialSetting::kStopBits]; }

protected:
  // Selects the stored values each time the dialog is shown; a value that is
  // not offered leaves its list without a selection.
  void showEvent(QShowEvent* event) override;

private:
  void OnInitDialog();
  void OnOK();

  qmx::SerialSetting setting_{"115200", "8", "NOPARITY", "1"};
  // By SerialSetting::Field.
  QComboBox* lists_[qmx::SerialSetting::kFieldCount] = {};
};

}  // namespace qmx::dialogs
