#pragma once

#include <QSizePolicy>
#include <QString>

class QToolButton;
class QWidget;

// The controls KeldraStarter's window and its dialogs make the same way,
// named for the tests.

// A small button with a short caption; Hint, its tool tip, is also the name
// a screen reader says. Width: how it takes the width of its place
// (Expanding in a column of buttons of one width).
QToolButton* NewToolButton(QWidget* Parent, const char* Name, const QString& Caption, const QString& Hint,
                           QSizePolicy::Policy Width = QSizePolicy::Preferred);
