/*
 * Factory functions that create a control under Parent, give it the object name Name read as
 * Latin-1 and the caption read as UTF-8, and return it owned by Parent. ComboItems reads a combo
 * box's item texts back as a list.
 */
#include "dialogs/FormControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

QLabel* MakeLabel(QWidget* Parent, const char* Name, const char* Caption)
{
  auto* Label = new QLabel(QString::fromUtf8(Caption), Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  return Label;
}

QLabel* MakeWrappedLabel(QWidget* Parent, const char* Name)
{
  auto* Label = new QLabel(Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  Label->setWordWrap(true);
  // Plain text, so markup in the text shows as typed instead of being rendered.
  Label->setTextFormat(Qt::PlainText);
  return Label;
}

QCheckBox* MakeCheck(QWidget* Parent, const char* Name, const char* Caption)
{
  auto* Box = new QCheckBox(QString::fromUtf8(Caption), Parent);
  Box->setObjectName(QString::fromLatin1(Name));
  return Box;
}

QRadioButton* MakeRadio(QWidget* Parent, const char* Name, const char* Caption)
{
  auto* Radio = new QRadioButton(QString::fromUtf8(Caption), Parent);
  Radio->setObjectName(QString::fromLatin1(Name));
  return Radio;
}

QLineEdit* MakeEdit(QWidget* Parent, const char* Name)
{
  auto* Edit = new QLineEdit(Parent);
  Edit->setObjectName(QString::fromLatin1(Name));
  return Edit;
}

QWidget* MakePanel(QWidget* Parent, const char* Name)
{
  auto* Panel = new QWidget(Parent);
  Panel->setObjectName(QString::fromLatin1(Name));
  return Panel;
}

QPushButton* MakeCaptionButton(QWidget* Parent, const char* Name, const char* Caption, const char* Hint)
{
  auto* Button = new QPushButton(QString::fromUtf8(Caption), Parent);
  Button->setObjectName(QString::fromLatin1(Name));
  // An empty Hint sets no tool tip; a button without a caption gets the hint as its accessible
  // name, as it has no text of its own to announce.
  if (*Hint)
    Button->setToolTip(QString::fromUtf8(Hint));
  if (*Hint && !*Caption)
    Button->setAccessibleName(QString::fromUtf8(Hint));
  // Not auto-default, so gaining the focus does not make it the dialog's default button.
  Button->setAutoDefault(false);
  return Button;
}

QStringList ComboItems(const QComboBox* Box)
{
  QStringList Items;
  for (int Index = 0; Index < Box->count(); ++Index)
    Items << Box->itemText(Index);
  return Items;
}
