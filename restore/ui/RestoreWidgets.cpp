#include "restore/ui/RestoreWidgets.h"

#include "common/ListUtils.h"
#include "common/BuConsts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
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

// A button with a caption, or a glyph button when Caption is empty; Hint is
// its tool tip and, for a glyph button, the name a screen reader says.
QPushButton* MakeButton(QWidget* Parent, const char* Name, const char* Caption, const char* Hint,
                        std::optional<TRestoreGlyph> Glyph)
{
  auto* Button = new QPushButton(QString::fromUtf8(Caption), Parent);
  Button->setObjectName(QString::fromLatin1(Name));
  if (*Hint)
    Button->setToolTip(QString::fromUtf8(Hint));
  if (*Hint && !*Caption)
    Button->setAccessibleName(QString::fromUtf8(Hint));
  if (Glyph)
    SetRestoreGlyph(Button, *Glyph);
  Button->setAutoDefault(false);
  return Button;
}

QLineEdit* MakeEdit(QWidget* Parent, const char* Name)
{
  auto* Edit = new QLineEdit(Parent);
  Edit->setObjectName(QString::fromLatin1(Name));
  return Edit;
}

QDateEdit* MakeDate(QWidget* Parent, const char* Name, const char* Hint)
{
  auto* Date = new QDateEdit(Parent);
  Date->setObjectName(QString::fromLatin1(Name));
  Date->setToolTip(QString::fromUtf8(Hint));
  Date->setCalendarPopup(true);
  Date->setDisplayFormat(DatePickerFormat);
  return Date;
}

QComboBox* MakeHistoryCombo(QWidget* Parent, const char* Name)
{
  auto* Box = new QComboBox(Parent);
  Box->setObjectName(QString::fromLatin1(Name));
  Box->setEditable(true);
  Box->setInsertPolicy(QComboBox::NoInsert);
  Box->setMaxVisibleItems(HistoryDefaultCount);
  Box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  Box->setMinimumContentsLength(20);
  // The history is offered in a list below the box, never written into it,
  // and only where the case matches too (paths are case-sensitive): Enter
  // takes what was typed.
  Box->completer()->setCompletionMode(QCompleter::PopupCompletion);
  Box->completer()->setCaseSensitivity(Qt::CaseSensitive);
  return Box;
}

QStringList ComboItems(const QComboBox* Box)
{
  QStringList Items;
  for (int Index = 0; Index < Box->count(); ++Index)
    Items << Box->itemText(Index);
  return Items;
}

void SetComboItems(QComboBox* Box, const QStringList& Items)
{
  Box->clear();
  Box->addItems(Items);
}

QWidget* MakePanel(QWidget* Parent, const char* Name)
{
  auto* Panel = new QWidget(Parent);
  Panel->setObjectName(QString::fromLatin1(Name));
  return Panel;
}

