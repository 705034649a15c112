#pragma once

#include "device/ui/DeviceGlyphs.h"

#include <QString>
#include <QStringList>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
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

QLabel* MakeLabel(QWidget* Parent, const char* Name, const char* Caption);
QCheckBox* MakeCheck(QWidget* Parent, const char* Name, const char* Caption);
QRadioButton* MakeRadio(QWidget* Parent, const char* Name, const char* Caption);
// A button with a caption, or a glyph button when Caption is empty; Hint is
// its tool tip and, for a glyph button, the name a screen reader says.
QPushButton* MakeButton(QWidget* Parent, const char* Name, const char* Caption, const char* Hint,
                        std::optional<TDeviceGlyph> Glyph = std::nullopt);
QLineEdit* MakeEdit(QWidget* Parent, const char* Name);
// An editable combo box that keeps a history (ComboHistory.h).
QComboBox* MakeHistoryCombo(QWidget* Parent, const char* Name, int Count);
QStringList ComboItems(const QComboBox* Box);
void SetComboItems(QComboBox* Box, const QStringList& Items);
QWidget* MakePanel(QWidget* Parent, const char* Name);
