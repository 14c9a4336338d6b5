/*
 * Makes the address field: the validator admits only digits and points forming up to four numbers
 * of 0..255. address() reads four octets, with any gap read as 0. complete() tells a blank or
 * finished address from one typed only in part, and the dialogs check it before trusting
 * address().
 */
#include "bootp/ui/IpAddressEdit.h"

#include <algorithm>

#include <QRegularExpression>
#include <QStringList>
#include <QRegularExpressionValidator>

namespace qmx::plenvar {

IpAddressEdit::IpAddressEdit(QWidget* parent) : QLineEdit(parent) {
  static const QRegularExpression kDotted(
      R"(^((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(?!$)|$)){0,4}$)");
  setValidator(new QRegularExpressionValidator(kDotted, this));
  setPlaceholderText("0.0.0.0");
  setMinimumWidth(fontMetrics().horizontalAdvance("255.255.255.255") + 24);
}

std::string IpAddressEdit::address() const {
  // Missing or unreadable octets read as 0, as the address control gives them.
  const QStringList parts = text().trimmed().split('.');
  std::string out;
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    const int value = i < parts.size() ? parts[i].toInt(&ok) : 0;
    if (i) out += '.';
    out += std::to_string(ok && value >= 0 && value <= 255 ? value : 0);
  }
  return out;
}

bool IpAddressEdit::complete() const {
  // The validator lets only numbers of 0..255 and points through.
  const QString typed = text().trimmed();
  if (typed.isEmpty()) return true;
  const QStringList parts = typed.split('.');
  return parts.size() == 4 && std::none_of(parts.begin(), parts.end(), [](const QString& p) { return p.isEmpty(); });
}

void IpAddressEdit::setAddress(const std::string& text) { setText(QString::fromStdString(text)); }

}  // namespace qmx::plenvar
