#pragma once

#include "restore/ui/RestoreGlyphs.h"
#include "dialogs/FormControls.h"

#include <QLabel>
#include <QString>
#include <QStringList>

#include <optional>

class QComboBox;
class QDateEdit;
class QPushButton;
class QWidget;

// The controls of the main window's pages, made the same way on each: named
// for the tests and the translations, captions and hints as message ids.

// A button with a caption, or a glyph button when Caption is empty; Hint is
// its tool tip and, for a glyph button, the name a screen reader says.
QPushButton* MakeButton(QWidget* Parent, const char* Name, const char* Caption, const char* Hint,
                        std::optional<TRestoreGlyph> Glyph = std::nullopt);
QDateEdit* MakeDate(QWidget* Parent, const char* Name, const char* Hint);
// An editable combo box that keeps a history (ComboHistory.h).
QComboBox* MakeHistoryCombo(QWidget* Parent, const char* Name);
void SetComboItems(QComboBox* Box, const QStringList& Items);

// A label of one line that never widens its window, whatever it says: it
// asks its layout for the width of its whole text but takes less where the
// window has no more room, and then shows the text shortened to the width
// it has (ShortenTextToWidth), the whole text in its tool tip. Its text (and
// what a screen reader reads) stays whole.
class TShortenedLabel : public QLabel
{
public:
  explicit TShortenedLabel(QWidget* Parent = nullptr);

  QSize minimumSizeHint() const override;
  // The text as the label shows it.
  QString ShownText() const;

protected:
  bool event(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
};
