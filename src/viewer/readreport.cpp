/*
 * Runs a flat warning button that stays hidden until SetProblems gets at least one case. Clicking
 * it opens a read-only dialog listing the cases in a fixed-width font, and at most one such dialog
 * is open at a time.
 */
#include "viewer/readreport.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QStyle>
#include <QVBoxLayout>

TReadReportButton::TReadReportButton(QWidget* parent) : QPushButton(parent) {
  setFlat(true);
  setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
  setCursor(Qt::PointingHandCursor);
  setToolTip(tr("Show the moves that could not be read"));
  hide();
  connect(this, &QPushButton::clicked, this, &TReadReportButton::ShowList);
}

void TReadReportButton::SetProblems(const std::vector<TReadProblem>& problems,
                                    const QString& pgnFileName) {
  // A list still showing the previous conversion's cases is closed; window_ is reset to null by
  // the destroyed handler.
  if (window_ != nullptr) window_->close();
  list_.clear();
  for (const TReadProblem& problem : problems) {
    list_ += QString::fromStdString(DescribeProblem(problem)) + QLatin1Char('\n');
  }
  const QString summary = QString::fromStdString(ProblemSummary(problems));
  title_ = pgnFileName + QStringLiteral(": ") + summary;
  setText(summary + QStringLiteral("..."));
  setVisible(!problems.empty());
}

void TReadReportButton::ShowList() {
  // A second click brings the open list forward instead of making another one.
  if (window_ != nullptr) {
    window_->raise();
    window_->activateWindow();
    return;
  }
  window_ = new QDialog(window());
  // Closing deletes the dialog, and the destroyed connection below sets window_ back to null.
  window_->setAttribute(Qt::WA_DeleteOnClose);
  window_->setWindowTitle(title_);
  auto* text = new QPlainTextEdit(list_, window_);
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window_);
  connect(buttons, &QDialogButtonBox::rejected, window_, &QDialog::close);
  auto* layout = new QVBoxLayout(window_);
  layout->addWidget(text);
  layout->addWidget(buttons);
  window_->resize(720, 360);
  connect(window_, &QObject::destroyed, this, [this] { window_ = nullptr; });
  window_->show();
}
