#pragma once
// The status bar's word on what a conversion could not read: a flat button
// ("3 games with moves that could not be read") that opens the list of cases
// in a read-only window. Hidden while there is nothing to tell.

#include <QPushButton>
#include <QString>
#include <vector>

#include "pgn/readproblem.h"

class QDialog;

class TReadReportButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TReadReportButton(QWidget* parent = nullptr);

  // The cases of the conversion that just ended, for the PGN file named; none
  // hides the button (and closes a list still open).
  void SetProblems(const std::vector<TReadProblem>& problems, const QString& pgnFileName);
  // The list as the window shows it, one case a line.
  QString ListText() const { return list_; }
  // The list's window while it is open, else null.
  QDialog* ListWindow() const { return window_; }

 private:
  void ShowList();

  QString list_;
  QString title_;
  QDialog* window_ = nullptr;
};
