#pragma once

#include "restore/ui/RestoreGlyphs.h"
#include "dialogs/FormControls.h"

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
