#include "dialogs/KeldraForm.h"

#include <QShowEvent>

void TKeldraForm::showEvent(QShowEvent* Event)
{
  QWidget::showEvent(Event);
  if (!FShown) {
    FShown = true;
    FormShow();
  }
}
