#pragma once

#include "device/ui/DeviceGlyphs.h"
#include "dialogs/FormControls.h"

#include <QString>
#include <QStringList>

#include <optional>

class QComboBox;
class QPushButton;
class QWidget;

// The controls of the main window, made the same way everywhere: named for
// the tests and the translations, captions and hints as message ids
// (TextId), which the window translates once it is built.

// A text the window is built with, in English and marked for the catalog of
// the device program; the window translates its texts once it is built.
inline QString FormId(const char* MsgId)
{
  return QString::fromUtf8(MsgId);
}

// A button with a caption, or a glyph button when Caption is empty; Hint is
// its tool tip and, for a glyph button, the name a screen reader says.
QPushButton* MakeButton(QWidget* Parent, const char* Name, const char* Caption, const char* Hint,
                        std::optional<TDeviceGlyph> Glyph = std::nullopt);
// An editable combo box that keeps a history (ComboHistory.h).
QComboBox* MakeHistoryCombo(QWidget* Parent, const char* Name, int Count);
void SetComboItems(QComboBox* Box, const QStringList& Items);
