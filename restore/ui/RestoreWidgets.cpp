/*
 * Builds the controls that the restore pages share, plus a one-line label that shortens its text
 * to fit. The factory functions set object names from Latin-1 and hints from UTF-8, and return
 * widgets parented to Parent. A glyph is set only when one is passed. TShortenedLabel works out
 * the text that fits in ShownText. Both paintEvent and the tool-tip branch of event use it, so
 * what is painted and whether a tool tip appears always agree.
 */
#include "restore/ui/RestoreWidgets.h"

#include "common/ListUtils.h"
#include "common/BuConsts.h"
#include "dialogs/WinUtils.h"

#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QHelpEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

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
  // The drop-down lists HistoryDefaultCount entries before it scrolls. NoInsert keeps Enter from
  // adding the typed text as an item, so the list changes only through calls such as
  // SetComboItems.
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
  // Clearing first makes Items replace the list rather than add to it.
  Box->clear();
  Box->addItems(Items);
}

TShortenedLabel::TShortenedLabel(QWidget* Parent) : QLabel(Parent)
{
  setTextFormat(Qt::PlainText);
}

QSize TShortenedLabel::minimumSizeHint() const
{
  // Room for a few characters and "...".
  const QSize Whole = QLabel::minimumSizeHint();
  const QMargins Margins = contentsMargins();
  const int Least = fontMetrics().horizontalAdvance(QStringLiteral("0000...")) + Margins.left() +
                    Margins.right() + 2 * margin();
  // The smaller of the two widths is used, so a text shorter than "0000..." does not demand more
  // room than it needs.
  return {std::min(Whole.width(), Least), Whole.height()};
}

QString TShortenedLabel::ShownText() const
{
  // This is the same room paintEvent draws in: the contents rectangle less the label's margin on
  // each side.
  const QRect Room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  return ShortenTextToWidth(text(), fontMetrics(), Room.width());
}

bool TShortenedLabel::event(QEvent* Event)
{
  // The whole text as the tool tip, where it is shortened.
  if (Event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    const QString Shown = ShownText();
    if (Shown != text())
      QToolTip::showText(static_cast<QHelpEvent*>(Event)->globalPos(), text(), this);
    else
      QToolTip::hideText();
    // The event is consumed either way, so QLabel shows no tool tip of its own. A tool tip set
    // explicitly skips this branch and is handled by QLabel.
    return true;
  }
  return QLabel::event(Event);
}

void TShortenedLabel::paintEvent(QPaintEvent*)
{
  QPainter Painter(this);
  drawFrame(&Painter);
  const QRect Room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  style()->drawItemText(&Painter, Room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                        isEnabled(), ShownText(), foregroundRole());
}
