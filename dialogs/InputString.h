#pragma once

#include "dialogs/TKeldraDialog.h"

#include <QPoint>
#include <QString>

class QLineEdit;
class QPushButton;

// A modal form for editing one line of text, as wide as the text and its
// description need within the width a dialog may take. Enter confirms,
// Escape cancels.
class TInputStringDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TInputStringDialog(QWidget* Parent = nullptr);

  // Edits AText under the caption Titel ("Edit text" when empty) and the
  // description Desc, which is also the edit field's F11 hint. On OK AText
  // takes the edited text and the result is true; otherwise AText is left
  // alone.
  bool Execute(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText);

private:
  TDialogText* Descriptor;
  QLineEdit* TextFeld;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  int FMinWidth;
};

// Execute on a form of its own. Unattended it answers Cancel: false, AText
// unchanged; the title logged is the form's ("Edit text" for an empty
// Titel).
bool EditString(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText);
