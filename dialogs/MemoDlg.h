#pragma once

#include "dialogs/TKeldraDialog.h"

#include <QPoint>
#include <QString>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;

// A modal form for editing a multi-line text, sized to the text.

// --- Plain logic ---

// Lines as one comma-separated text: an item that is empty or holds a blank,
// a control character, a '"' or a ',' is enclosed in double quotes, with each
// '"' in it doubled.
QString CommaTextFromLines(const QStringList& Lines);

// The items of a comma-separated text: items end at a ',' or at a blank or
// control character outside quotes (blanks around items are skipped); a
// quoted item runs to the next lone '"', "" standing for one '"'. A ',' at the
// very end adds an empty item. The inverse of CommaTextFromLines.
QStringList LinesFromCommaText(const QString& Text);

// The client width for lines whose widest is LinesWidth pixels: that width
// plus 10 % when it is more than ClientWidth, but at most half of
// WorkAreaWidth; ClientWidth otherwise.
int MemoDialogWidth(int ClientWidth, int LinesWidth, int WorkAreaWidth);

// --- The form ---

// Enter in the memo breaks the line; OK (Alt+O) confirms, Escape and the
// close box cancel.
class TMemoDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TMemoDialog(QWidget* Parent = nullptr);

  // Edits AText under the caption Titel (also when empty) and the description
  // Desc; AText holds lines broken by CR LF, or with UseCommaText one comma
  // text (LinesFromCommaText). On OK AText takes the edited lines, joined
  // the same way, and the result is true; otherwise AText is left alone.
  bool Execute(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText,
               bool UseCommaText);

private:
  TDialogText* Descriptor;
  QPlainTextEdit* Memo;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

// Execute with lines broken by CR LF, on a form of its own. Unattended it
// answers Cancel: false, AText unchanged.
bool EditMemoText(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText);
