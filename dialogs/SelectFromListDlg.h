#pragma once

#include "common/BuConsts.h"
#include "common/StringUtils.h"
#include "dialogs/TKeldraDialog.h"

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QGroupBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolButton;

// What the string list editor offers besides picking an entry.
enum TSelectOption
{
  soPrompt,   // a button "Prompt" that closes the dialog with mrYes
  soEdit,     // add, change, remove (and the list is handed back edited)
  soOrder,    // move entries up and down
  soMulti,    // several entries can be picked
  soDelAll,   // a button "Remove all"
  soNoConfirm // remove, remove all and default act without asking
};
using TSelectOptions = TByteSet<TSelectOption>;

// Accepts (true) or refuses an added or changed entry.
using TCheckEntry = std::function<bool(const QString& AText)>;

// --- Plain logic ---

// The items of a delimited text: split at Delimiter only, never at blanks, so
// "my file*,*.txt" gives two items. An item may be enclosed in Quote, which
// lets it hold Delimiter, blanks at its ends and Quote itself (doubled);
// blanks and control characters around items are dropped. Unquoted empty
// items are skipped, a quoted empty item ("") is kept.
QStringList SplitDelimitedText(const QString& Text, QChar Delimiter, QChar Quote);

// The inverse: Items joined by Delimiter, where an item that is empty or
// holds a blank, a control character, Delimiter or Quote is enclosed in Quote
// with every Quote in it doubled.
QString JoinDelimitedText(const QStringList& Items, QChar Delimiter, QChar Quote);

// Which parts of the dialog the options show.
struct TSelectListParts
{
  bool EditGroup = false;     // Add, Remove, Change
  bool DefaultButton = false; // in the edit group, for a non-empty default text
  bool DelAllButton = false;  // in the edit group
  bool MoveGroup = false;
  bool PromptButton = false;
  bool CancelButton = false;
  bool MultiSelect = false;
  bool Confirm = false; // removing and resetting ask first
  bool operator==(const TSelectListParts&) const = default;
};
TSelectListParts SelectListParts(TSelectOptions Options, const QString& Default, bool ShowCancel);

// The text the dialog hands back: empty without a current entry (Current <
// 0); with Multi the entries at Selected in list order joined by "|";
// otherwise the current entry.
QString SelectResultText(const QStringList& Entries, int Current, QList<int> Selected, bool Multi);

// --- The form ---

// Shows a list of strings to pick one or several entries from and, when
// asked, to edit it: add, change, remove, remove all, reset to a default
// list and reorder entries, with optional questions, an optional check of
// new entries and an optional case change of all entries on closing.
class TSelectFromListDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TSelectFromListDialog(QWidget* Parent = nullptr);

  // Shows SList under the caption Titel, the description Desc above the list
  // and Hint beside it, in ACols columns (0 or 1: one). AText, when in the
  // list, is the current entry at the start. Default is the list "Default"
  // resets to, as comma-separated text (SplitDelimitedText). Unless the
  // result is mrCancel: every entry is changed by Convert, SList takes the
  // edited list (soEdit only) and AText the result text (SelectResultText).
  // The result is mrOk, mrCancel, or mrYes from "Prompt". Unattended it
  // answers mrCancel without showing anything.
  int Execute(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Hint,
              TSelectOptions Options, int ACols, TTextChange Convert, const QString& Default,
              QStringList& SList, QString& AText, bool ShowCancel, const TCheckEntry& CheckEntry);

  // Execute; true unless the result is mrCancel.
  bool Select(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Hint,
              TSelectOptions Options, int ACols, TTextChange Convert, const QString& Default,
              QStringList& SList, QString& AText, bool ShowCancel, const TCheckEntry& CheckEntry);

  // Picks from the entries of the delimited text ListText, sorted; on OK
  // ListText takes them sorted and delimited again, on Cancel it stays as it
  // was. The picked entry is not handed back.
  bool Select(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Hint, int ACols,
              TTextChange Convert, const QString& Default, QString& ListText, QChar ADel, QChar AQuote);

  // Picks one entry, with a "Prompt" button when Prompt is true.
  int Select(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Hint, bool Prompt,
             QStringList& SList, QString& AText);

  // Shows SList as a plain viewer: no editing, no Cancel button.
  void Show(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Hint, int ACols,
            const QStringList& SList);

protected:
  void FormShow() override;
  void resizeEvent(QResizeEvent* Event) override;

private:
  bool Accepts(const QString& Text) const;
  bool Confirm(const QWidget* Button, const QString& Question) const;
  void ChangeEntry(const QPoint& Pos);
  void FitColumns();

  void InsertClick();
  void DeleteClick();
  void EditClick();
  void DefaultClick();
  void DelAllClick();
  void UpClick();
  void DownClick();
  void ListDoubleClick();

  TDialogText* lbDesc;
  QListWidget* lbxStringList;
  QGroupBox* gbxEdit;
  QPushButton* btnInsert;
  QPushButton* btnDelete;
  QPushButton* btnEdit;
  QPushButton* btnDefault;
  QPushButton* btnDelAll;
  QGroupBox* gbxMove;
  QToolButton* UpBtn;
  QToolButton* DownBtn;
  TDialogText* lbHint;
  QPushButton* btnPrompt;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  QSize FDesignSize;
  bool FEdit = false;
  bool FConfirm = true;
  int FCols = 0;
  QString FDefault;
  TCheckEntry FCheckEntry;
};

// Select (the first form, with Cancel and no check) on a dialog of its own;
// SList is edited in place when Options hold soEdit.
bool EditStringList(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Hint,
                    TSelectOptions Options, int ACols, TTextChange Convert, const QString& Default,
                    QStringList& SList, QString& AText);
