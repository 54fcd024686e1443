// shell/qt/log_model.cpp
#include "shell/qt/log_model.h"

#include <utility>

#include "shell/qt/cp1250.h"

std::string FormatLogPrefix(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char prefix[64];
  // A full prefix is 21 characters, within the 64 bytes; strftime returns the count written, which
  // the string takes exactly.
  size_t length = std::strftime(prefix, sizeof prefix, "%Y-%m-%d %H:%M:%S: ", &local);
  return std::string(prefix, length);
}

void CLogModel::AddLine(std::string line) {
  // At the cap, the oldest line (the last row) goes before the new one comes in, so at most
  // kMaxLogLines rows exist.
  if (m_lines.size() >= static_cast<size_t>(kMaxLogLines)) {
    const int last = static_cast<int>(m_lines.size()) - 1;
    beginRemoveRows(QModelIndex(), last, last);
    m_lines.pop_back();
    endRemoveRows();
  }
  // Row 0 is the newest, so each new line goes in at the front.
  beginInsertRows(QModelIndex(), 0, 0);
  m_lines.push_front(std::move(line));
  endInsertRows();
}

int CLogModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

QVariant CLogModel::data(const QModelIndex& index, int role) const {
  // A row past the end gives an empty variant instead of reading beyond the deque.
  if (!index.isValid() || index.row() >= rowCount()) return QVariant();
  // The whole line as its tip too, readable without scrolling.
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return DecodeCp1250(Line(index.row()));
  return QVariant();
}
