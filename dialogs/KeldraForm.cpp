/*
 * Turns Qt's show and close events into once-only hooks: FormShow on the first show, and FormClose
 * after FormCloseQuery allows the first close.
 */
#include "dialogs/KeldraForm.h"

#include <QCloseEvent>
#include <QShowEvent>

void TKeldraForm::showEvent(QShowEvent* Event)
{
  QWidget::showEvent(Event);
  if (!FShown) {
    FShown = true;
    FormShow();
  }
}

void TKeldraForm::closeEvent(QCloseEvent* Event)
{
  if (!FClosed) {
    if (!FormCloseQuery()) {
      Event->ignore();
      return;
    }
    FClosed = true;
    FormClose();
  }
  QWidget::closeEvent(Event);
}

#include "moc_KeldraForm.cpp"
