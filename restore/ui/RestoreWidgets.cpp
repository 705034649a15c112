#include "restore/ui/RestoreWidgets.h"

#include "common/ListUtils.h"
#include "common/BuConsts.h"

#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QPushButton>

QPushButton* MakeButton(QWidget* Parent, const char* Name, const char* Caption, const char* Hint,
                        std::optional<TRestoreGlyph> Glyph)
{
  QPushButton* Button = MakeCaptionButton(Parent, Name, Caption, Hint);
  if (Glyph)
    SetRestoreGlyph(Button, *Glyph);
  return Button;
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

void SetComboItems(QComboBox* Box, const QStringList& Items)
{
  Box->clear();
  Box->addItems(Items);
}
