#pragma once

#include "dialogs/TKeldraDialog.h"

#include <QPoint>
#include <QString>
#include <QStringList>

class QComboBox;
class QPushButton;

// --- Plain logic ---

// The history once Text was entered: Text on top, where an entry equal
// without regard to case moves up and takes Text's spelling; nothing is
// dropped (a caller that keeps a limited history cuts it itself). Sorted
// keeps the entries in order of their texts, ignoring case. An empty Text
// changes nothing.
QStringList HistoryWithText(const QStringList& History, const QString& Text, bool Sorted);

// --- The form ---

// Asks for one line of text in a combo box that offers earlier entries, with
// an optional character table to append a character. Enter confirms, Escape
// cancels.
class TInputTextDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TInputTextDialog(QWidget* Parent = nullptr);
  // Saves the entries into the section given to LoadFromIni, if any.
  ~TInputTextDialog() override;

  // The entries the combo box offers; Sorted keeps them in order.
  void SetHistory(const QStringList& Items, bool Sorted);
  QStringList History() const;

  // Edits AText under the caption Titel ("Edit text" when empty) and the
  // description Desc (also the field's F11 hint); ShowTable offers the
  // character table, AFontName (when given) is the field's font. The form
  // widens for a long AText, never beyond its monitor; a long Desc wraps
  // and scrolls. On OK AText takes the text, which goes on top of the
  // entries (HistoryWithText), and the result is true; otherwise AText and
  // the entries stay.
  bool Execute(const QPoint& APos, const QString& Titel, const QString& Desc, bool ShowTable,
               const QString& AFontName, QString& AText);

  // Fills the entries from the history in AIniSection of AIniName, as many
  // as the drop-down shows (15), and writes them back there when the form is
  // destroyed. The wrappers below do not use it.
  void LoadFromIni(const QString& AIniName, const QString& AIniSection);

private:
  void CharTabClick();

  TDialogText* Descriptor;
  QComboBox* TextFeld;
  QPushButton* CharTabBtn;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QString FIniName;
  QString FIniSection;
  int FDefWidth = 0;
  bool FSorted = false;
};

// Execute on a form of its own. When HList is given, the combo box offers its
// entries (in order of their texts when Sorted) and on OK HList takes the
// entries with the new text (HistoryWithText; nothing is dropped). Unattended
// it answers Cancel: false, AText and HList unchanged.
bool InputTextEx(const QPoint& APos, const QString& Titel, const QString& Desc, bool ShowTable,
                 const QString& AFontName, QStringList* HList, bool Sorted, QString& AText);
bool InputText(const QPoint& APos, const QString& Titel, const QString& Desc, bool ShowTable, QString& AText);
