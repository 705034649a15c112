/*
 * Creates a fixed-height tool button for Qt's object tree under Parent, with an object name the
 * tests look up, a caption, and the hint used both as tool tip and accessible name.
 */
#include "starter/ui/StarterWidgets.h"

#include <QToolButton>

QToolButton* NewToolButton(QWidget* Parent, const char* Name, const QString& Caption, const QString& Hint,
                           QSizePolicy::Policy Width)
{
  auto* Button = new QToolButton(Parent);
  Button->setObjectName(QLatin1String(Name));
  Button->setText(Caption);
  Button->setSizePolicy(Width, QSizePolicy::Fixed);
  Button->setToolTip(Hint);
  Button->setAccessibleName(Hint);
  return Button;
}
