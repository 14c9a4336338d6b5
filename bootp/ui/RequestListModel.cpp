/*
 * Holds the rows of the request list as a five-column table model. Queue only collects rows, and
 * Flush moves every collected row into the list at once with one notice to the view. Until Flush
 * runs, queued rows are neither counted by rowCount nor shown. Clear drops both the shown and the
 * queued rows, and each row is drawn with one of two icons built once in the constructor.
 */
#include "bootp/ui/RequestListModel.h"

#include <QPainter>
#include <QPixmap>
#include <iterator>

namespace qmx::plenvar {
namespace {

constexpr const char* kTitles[] = {"Type", "Time", "Ethernet Address(MAC)", "IP Address", "Transaction ID"};

// Draws a 16-pixel device icon: a blue rounded box with a cross for maker devices, a grey box with
// a single bar for any other.
QIcon DeviceIcon(bool maker) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 40, 40), 1));
  p.setBrush(maker ? QColor(0, 102, 204) : QColor(160, 160, 160));
  p.drawRoundedRect(QRectF(1.5, 3.5, 13, 9), 2, 2);
  p.setPen(QPen(Qt::white, 1.5));
  p.drawLine(QPointF(4, 8), QPointF(12, 8));
  if (maker) p.drawLine(QPointF(8, 5), QPointF(8, 11));
  return QIcon(pixmap);
}

}  // namespace

RequestListModel::RequestListModel(QObject* parent) : QAbstractTableModel(parent) {
  deviceIcon_[0] = DeviceIcon(false);
  deviceIcon_[1] = DeviceIcon(true);
}

// When nothing waits, the whole vector is taken with no copy; otherwise the rows are moved onto
// the end, keeping arrival order. Either way the caller's vector is left empty.
void RequestListModel::Queue(std::vector<RequestRow>&& rows) {
  if (queued_.empty()) {
    queued_ = std::move(rows);
  } else {
    queued_.insert(queued_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  }
  rows.clear();
}

bool RequestListModel::Flush() {
  if (queued_.empty()) return false;
  // A plain insertion at the end is announced only when every queued row fits within
  // RoomBeforeRestart; otherwise the model is reset, so the view reloads every row instead of
  // relying on appended indices.
  if (queued_.size() <= list_.RoomBeforeRestart()) {
    const int first = static_cast<int>(list_.size());
    beginInsertRows({}, first, first + static_cast<int>(queued_.size()) - 1);
    for (RequestRow& row : queued_) list_.Add(std::move(row));
    endInsertRows();
  } else {
    beginResetModel();
    for (RequestRow& row : queued_) list_.Add(std::move(row));
    endResetModel();
  }
  queued_.clear();
  return true;
}

void RequestListModel::Clear() {
  beginResetModel();
  list_.Clear();
  queued_.clear();
  endResetModel();
}

int RequestListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(list_.size());
}

int RequestListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(std::size(kTitles));
}

QVariant RequestListModel::data(const QModelIndex& index, int role) const {
  // The row check keeps a stale index from reading past the list's end.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const RequestRow& row = list_.rows()[static_cast<size_t>(index.row())];
  // Column 0 carries only the icon and columns 1 to 4 only text; every cell of every column is
  // centred.
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case 1: return QString::fromStdString(row.time);
        case 2: return QString::fromStdString(FormatMac(row.mac));
        case 3: return QString::fromStdString(row.ip);
        case 4: return QString::fromStdString(row.transactionId);
        default: return {};
      }
    case Qt::DecorationRole: return index.column() == 0 ? QVariant(deviceIcon_[row.makerDevice ? 1 : 0]) : QVariant();
    case Qt::TextAlignmentRole: return QVariant(Qt::AlignCenter);
    default: return {};
  }
}

QVariant RequestListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole) return QString::fromUtf8(kTitles[section]);
  if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignCenter);
  return {};
}

}  // namespace qmx::plenvar
