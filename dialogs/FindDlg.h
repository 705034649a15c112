#pragma once

#include "dialogs/ShowMemoText.h"
#include "dialogs/TKeldraDialog.h"

#include <QPoint>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The modeless find dialog of the text viewer: the text to find, whole word,
// match case and the direction. "Find Next" (Enter) reports Find and leaves
// the dialog open; Cancel (Escape) hides it. Its owner searches.
class TFindDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TFindDialog(QWidget* Parent = nullptr);

  QString FindText() const;
  void SetFindText(const QString& Text);
  TFindOptions Options() const;
  void SetDown(bool Down);

  // Shows the dialog modelessly with its top-left corner at APos and the text
  // selected for typing over.
  void ShowAt(const QPoint& APos);

Q_SIGNALS:
  void Find();

private:
  QLineEdit* FindEdit;
  QCheckBox* cbWholeWord;
  QCheckBox* cbMatchCase;
  QRadioButton* rbUp;
  QRadioButton* rbDown;
  QPushButton* FindBtn;
  QPushButton* CancelBtn;
};
