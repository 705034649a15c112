#pragma once

#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// The controls of a program's main window, made the same way everywhere:
// named for the tests and the translations, captions and hints as message
// ids, which the window translates once it is built.

QLabel* MakeLabel(QWidget* Parent, const char* Name, const char* Caption);
// A label for a text the program sets, plain and wrapped at the label's width.
QLabel* MakeWrappedLabel(QWidget* Parent, const char* Name);
QCheckBox* MakeCheck(QWidget* Parent, const char* Name, const char* Caption);
QRadioButton* MakeRadio(QWidget* Parent, const char* Name, const char* Caption);
QLineEdit* MakeEdit(QWidget* Parent, const char* Name);
QWidget* MakePanel(QWidget* Parent, const char* Name);

// A button with a caption, or one for a glyph when Caption is empty; Hint is
// its tool tip and, without a caption, the name a screen reader says. Enter
// clicks it only while it has the focus.
QPushButton* MakeCaptionButton(QWidget* Parent, const char* Name, const char* Caption, const char* Hint);

// The items of a combo box, in order.
QStringList ComboItems(const QComboBox* Box);
