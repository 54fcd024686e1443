// shell/qt/log_model.h
#pragma once

#include <QAbstractListModel>

#include <ctime>
#include <deque>
#include <string>

// The activity log keeps this many lines; the oldest goes when a new one comes in beyond it.
inline constexpr int kMaxLogLines = 10000;

// "%Y-%m-%d %H:%M:%S: " of `when` in local time: the prefix of every log line.
std::string FormatLogPrefix(std::time_t when);

// The lines of the activity log, newest first (row 0), each as Windows-1250 bytes: the time
// prefix and the logged text. Adding a line costs time in proportion to the line alone, however
// long the log. GUI thread only.
class CLogModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  void AddLine(std::string line);
  const std::string& Line(int row) const { return m_lines[static_cast<size_t>(row)]; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  std::deque<std::string> m_lines;
};
