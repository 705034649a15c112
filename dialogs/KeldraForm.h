#pragma once

#include <QWidget>

class QShowEvent;

// A program's main window: as a TKeldraDialog, it does what needs the
// window on the screen (its size and place known, timers that start the
// work) in FormShow, once, when it is shown the first time.
class TKeldraForm : public QWidget
{
  Q_OBJECT

public:
  using QWidget::QWidget;

protected:
  // The first show of the window.
  virtual void FormShow() {}

  void showEvent(QShowEvent* Event) override;

private:
  bool FShown = false;
};
