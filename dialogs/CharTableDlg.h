#pragma once

#include "dialogs/TKeldraDialog.h"

#include <QChar>
#include <QPoint>
#include <QString>

class QLineEdit;
class QPushButton;
class QTableWidget;

// --- Plain logic ---

// The table holds the character codes 0 to 255 (U+0000 to U+00FF). The
// control characters among them (0x00 to 0x1F, 0x7F to 0x9F) cannot be
// chosen: typed into a text they would break it.
bool IsTableCharSelectable(int Code);

// The code the hex field names: one or more hexadecimal digits (blanks
// ignored) with a value from 0 to FF; -1 for anything else, which leaves the
// table as it is.
int TableCodeOfHex(const QString& Text);

// --- The form ---

// A 16 by 16 table of the character codes 0 to 255 in a chosen font, with a
// field to jump to a code by its hexadecimal value.
class TCharTableDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TCharTableDialog(QWidget* Parent = nullptr);

  // Shows the table with the characters drawn in AFontName (the dialog's
  // font when empty). The code of the character chosen with Select or a
  // double click; 0 on Cancel.
  int Execute(const QPoint& APos, const QString& AFontName);

  // The code of the current cell; -1 when there is none.
  int CurrentCode() const;

private:
  void CurrentChanged();
  void ValueEdited(const QString& Text);
  void FitGrid();

  QTableWidget* CharGrid;
  QLineEdit* leValue;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

// Execute on a form of its own. Unattended it answers Cancel: 0.
QChar SelectCharFromTable(const QPoint& APos, const QString& AFontName);
