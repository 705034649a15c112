#pragma once

#include <QWidget>

class QCloseEvent;
class QShowEvent;

// A program's main window: as a TKeldraDialog, it does what needs the
// window on the screen (its size and place known, timers that start the
// work) in FormShow, once, when it is shown the first time. When it closes
// for good, FormCloseQuery may keep it open, and FormClose saves what it
// keeps, once.
class TKeldraForm : public QWidget
{
  Q_OBJECT

public:
  using QWidget::QWidget;

protected:
  // The first show of the window.
  virtual void FormShow() {}
  // Whether the window may close; false keeps it open (a question answered
  // Cancel). Asked until the window has closed once.
  virtual bool FormCloseQuery() { return true; }
  // The window closes: it saves what it keeps. Once.
  virtual void FormClose() {}

  void showEvent(QShowEvent* Event) override;
  // FormCloseQuery and FormClose. A window whose work must end before it
  // closes sees to that first, and calls this once nothing keeps it open.
  void closeEvent(QCloseEvent* Event) override;

private:
  bool FShown = false;
  bool FClosed = false;
};
