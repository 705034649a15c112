/*
 * THistoryList keeps the entries and their values in two parallel lists of the same length and
 * order, FEntries and FData. To show a change, the menu and model are rebuilt: ClearMenu and
 * ClearStrList remove only what follows the first FMenuSizeBefore actions or FListSizeBefore rows,
 * and BuildMenu and FillStrList add it again. THistoryCombo owns one list and copies it into its
 * items with UpdateList after each change. Its focus handlers track entering and leaving the box,
 * and its destructor saves only when the entries differ from FSavedEntries.
 */
#include "dialogs/HListBox.h"

#include "common/IniFileUtils.h"
#include "common/ListUtils.h"
#include "dialogs/ComboHistory.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/WinUtils.h"

#include <QAbstractItemModel>
#include <QActionGroup>
#include <QApplication>
#include <QCompleter>
#include <QFileInfo>
#include <QFocusEvent>
#include <QMenu>
#include <QTimer>

#include <algorithm>

namespace {

// Entries are stored under this key followed by their index, History0 being the newest.
const QString HistoryKey = QStringLiteral("History");
// The file form of an entry that is one blank, which an INI value cannot keep.
const QString BlankEntry = QStringLiteral(" ");
const QString StoredBlank = QStringLiteral("?");

// Every comparison between entries goes through this, so "ABC" and "abc" count as one entry.
bool SameText(const QString& A, const QString& B)
{
  return A.compare(B, Qt::CaseInsensitive) == 0;
}

} // namespace

QString HistoryMenuCaption(int Index, const QString& Entry, bool ShowHotKeys)
{
  // Index 9 gives "A ", index 15 gives "10 "; with ShowHotKeys false, "a&b" becomes "a&&b".
  QString Caption = QString::number(Index + 1, 16).toUpper() + QLatin1Char(' ') + Entry;
  if (!ShowHotKeys)
    Caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return Caption;
}

// --- THistoryList ---

THistoryList::THistoryList(QObject* Parent) : QObject(Parent) {}

THistoryList::~THistoryList()
{
  // Removes the history actions from menus that may outlive the list, leaving those menus with
  // only their own items.
  ClearMenu();
}

void THistoryList::AddString(const QString& S)
{
  AddStringObject(S, {});
}

void THistoryList::AddStringObject(const QString& S, const QVariant& Data)
{
  if (S.isEmpty())
    return;
  // Must run before the entries change: it records the checked entry in FCheckedItem, which
  // BuildMenu reads to check it again.
  ClearMenu();
  // A duplicate is moved, not doubled: with "Abc", "x", adding "ABC" gives "ABC", "x".
  if (const int Found = Find(S); Found >= 0) {
    FEntries.removeAt(Found);
    FData.removeAt(Found);
  }
  FEntries.prepend(S);
  FData.prepend(Data);
  // The entries never exceed FMaxLen before a single add, so removing one entry restores the
  // limit.
  if (FEntries.size() > FMaxLen) {
    FEntries.removeLast();
    FData.removeLast();
  }
  BuildMenu();
  ClearStrList();
  FillStrList();
}

void THistoryList::RemString(const QString& S)
{
  if (const int Found = Find(S); Found >= 0) {
    FEntries.removeAt(Found);
    FData.removeAt(Found);
  }
  // The menu and the model are rebuilt even when S was not found.
  Rebuild();
}

int THistoryList::Find(const QString& S) const
{
  for (int I = 0; I < Count(); ++I)
    if (SameText(FEntries[I], S))
      return I;
  return -1;
}

void THistoryList::ClearAll()
{
  ClearMenu();
  ClearStrList();
  FEntries.clear();
  FData.clear();
}

void THistoryList::Rebuild()
{
  ClearMenu();
  BuildMenu();
  ClearStrList();
  FillStrList();
}

bool THistoryList::SelectMenuItem(const QString& S)
{
  const int Found = Find(S);
  if (Found < 0)
    return false;
  if (FMenu) {
    const QList<QAction*> Actions = FMenu->actions();
    // The menu's own items come first, then the separator, then the entries: with 3 own items,
    // entry 2 is action 3 + 1 + 2 = 6.
    const int Position = Found + FMenuSizeBefore + FSeparatorCount;
    if (Position < Actions.size()) {
      Actions[Position]->setCheckable(true);
      Actions[Position]->setChecked(true);
    }
  }
  return true;
}

void THistoryList::AssignList(const QStringList& List)
{
  // Only the entries change, not the menu or model; each gets an empty value.
  FEntries = List.mid(0, FMaxLen);
  FData = QList<QVariant>(FEntries.size());
}

void THistoryList::SaveToIni(TMemIniFile& Ini, const QString& Section, bool Erase) const
{
  QStringList Stored = FEntries;
  // The blank entry maps to StoredBlank for the file, and LoadFromIni maps it back.
  std::replace(Stored.begin(), Stored.end(), BlankEntry, StoredBlank);
  SaveHistoryToIni(Ini, Section, HistoryKey, Erase, Stored, int(Stored.size()), false);
  // Keys of an earlier, longer history would come back at the next load.
  for (int I = int(Stored.size()); I < HistoryMaxLenLimit; ++I)
    Ini.DeleteKey(Section, HistoryKey + QString::number(I));
}

void THistoryList::SaveToIni(const QString& IniName, const QString& Section, bool Erase) const
{
  // The file is read into memory here and written by UpdateFile.
  TMemIniFile Ini(IniName);
  SaveToIni(Ini, Section, Erase);
  Ini.UpdateFile();
}

void THistoryList::LoadFromIni(const TMemIniFile& Ini, const QString& Section)
{
  QStringList Loaded;
  LoadHistoryFromIni(Ini, Section, HistoryKey, Loaded, FMaxLen, false);
  std::replace(Loaded.begin(), Loaded.end(), StoredBlank, BlankEntry);
  FEntries = Loaded;
  FData = QList<QVariant>(FEntries.size());
}

void THistoryList::LoadFromIni(const QString& IniName, const QString& Section)
{
  LoadFromIni(TMemIniFile(IniName), Section);
}

void THistoryList::SetMaxLen(int Value)
{
  if (Value < 1 || Value > HistoryMaxLenLimit)
    return;
  FMaxLen = Value;
  // Shrinking drops the oldest entries; the menu and model are not rebuilt.
  FEntries = FEntries.mid(0, FMaxLen);
  FData = FData.mid(0, FMaxLen);
}

void THistoryList::SetMenu(QMenu* Value)
{
  if (FMenu)
    ClearMenu();
  FMenu = Value;
  FSeparatorCount = 0;
  // Counted at binding time: items the owner adds to the menu afterwards would lie in the
  // history's range and be deleted by ClearMenu.
  FMenuSizeBefore = Value ? int(Value->actions().size()) : 0;
  BuildMenu();
}

void THistoryList::SetStrList(QAbstractItemModel* Value)
{
  if (FList)
    ClearStrList();
  FList = Value;
  // Counted at binding time, like the menu's own items.
  FListSizeBefore = Value ? Value->rowCount() : 0;
  FillStrList();
}

void THistoryList::SetShowHotKeys(bool Value)
{
  if (Value == FShowHotKeys)
    return;
  FShowHotKeys = Value;
  // Only the menu is rebuilt; the model rows show the entries without captions.
  ClearMenu();
  BuildMenu();
}

void THistoryList::SetRadioMenu(bool Value)
{
  if (Value == FRadioMenu)
    return;
  FRadioMenu = Value;
  ClearMenu();
  BuildMenu();
}

void THistoryList::ClearMenu()
{
  FCheckedItem.clear();
  if (FMenu2)
    FMenu2->clear();
  if (FMenu)
    while (FMenu->actions().size() > FMenuSizeBefore) {
      QAction* Last = FMenu->actions().constLast();
      if (Last->isChecked())
        FCheckedItem = Last->data().toString();
      delete Last;
    }
  // Deleting the QPointer's target is a no-op when it is null or already gone.
  delete FGroup.data();
}

void THistoryList::BuildMenu()
{
  if (!FMenu)
    return;
  // A separator only follows own items; without them FSeparatorCount stays 0, which SelectMenuItem
  // relies on.
  if (FMenuSizeBefore > 0) {
    FMenu->addSeparator();
    FSeparatorCount = 1;
  }
  if (FRadioMenu)
    FGroup = new QActionGroup(FMenu);
  for (int I = 0; I < Count(); ++I) {
    auto* Item = new QAction(HistoryMenuCaption(I, FEntries[I], FShowHotKeys), FMenu);
    Item->setData(FEntries[I]);
    if (FRadioMenu) {
      Item->setCheckable(true);
      Item->setChecked(!FCheckedItem.isEmpty() && SameText(FEntries[I], FCheckedItem));
      FGroup->addAction(Item);
    }
    // The captured index is valid until the next rebuild; MenuItemClick checks it against Count,
    // as AssignList and SetMaxLen shrink entries without one.
    connect(Item, &QAction::triggered, this, [this, I] { MenuItemClick(I); });
    FMenu->addAction(Item);
  }
  if (FMenu2) {
    FMenu2->clear();
    const QList<QAction*> Actions = FMenu->actions();
    // FMenu2 shows the same actions, separator included; they stay owned by FMenu.
    for (qsizetype I = FMenuSizeBefore; I < Actions.size(); ++I)
      FMenu2->addAction(Actions[I]);
  }
}

void THistoryList::ClearStrList()
{
  if (FList && FList->rowCount() > FListSizeBefore)
    FList->removeRows(FListSizeBefore, FList->rowCount() - FListSizeBefore);
}

void THistoryList::FillStrList()
{
  if (!FList || FEntries.isEmpty())
    return;
  // After ClearStrList this is FListSizeBefore, so the entries follow the model's own rows.
  const int First = FList->rowCount();
  // A model that refuses the insertion simply shows no history.
  if (!FList->insertRows(First, Count()))
    return;
  for (int I = 0; I < Count(); ++I)
    FList->setData(FList->index(First + I, 0), FEntries[I]);
}

void THistoryList::MenuItemClick(int Index)
{
  if (Index >= Count())
    return;
  // The entry handler wins when both are set.
  if (FOnAutoItemClick)
    FOnAutoItemClick(FMenu, FEntries[Index]);
  else if (FOnAutoItemClickIndex)
    FOnAutoItemClickIndex(FMenu, Index);
}

// --- THistoryCombo ---

THistoryCombo::THistoryCombo(QWidget* Parent) : QComboBox(Parent), FHistoryList(new THistoryList(this))
{
  setEditable(true);
  // Enter adds no item; the items come from the history alone, through UpdateList.
  setInsertPolicy(QComboBox::NoInsert);
  // Long entries (paths, lists of addresses) widen the open list, never the
  // form; the field scrolls.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(20);
  // A box left with a text that matches an item only without regard to case
  // would take the item's spelling; the spelling typed is kept.
  completer()->setCaseSensitivity(Qt::CaseSensitive);
  UpdateList();
}

void THistoryCombo::showPopup()
{
  LimitComboPopupWidth(this);
  QComboBox::showPopup();
}

THistoryCombo::~THistoryCombo()
{
  // Nothing is written without a file and section, or when the history is unchanged since it was
  // loaded or saved.
  if (FIniFileName.isEmpty() || FIniSection.isEmpty() || FHistoryList->Strings() == FSavedEntries)
    return;
  // An exception must not leave a destructor, so it is caught here.
  try {
    SaveHistory();
  } catch (const std::exception& Error) {
    qWarning("%s", Error.what());
    // No box can open while the form is being destroyed; it opens once the
    // program is back in its event loop.
    const QString Message = QString::fromUtf8(Error.what());
    // The lambda holds its own copy of the message and runs under qApp, which outlives this box.
    QTimer::singleShot(0, qApp, [Message] { ErrorDialog(Message); });
  }
}

void THistoryCombo::SetReadOnly(bool Value)
{
  if (Value == FReadOnly)
    return;
  FReadOnly = Value;
  UpdateList();
}

void THistoryCombo::LoadFromIni(const QString& IniName, const QString& Section)
{
  FIniFileName = IniName;
  FIniSection = Section;
  if (QFileInfo::exists(IniName) && !Section.isEmpty()) {
    FHistoryList->LoadFromIni(IniName, Section);
    UpdateList();
  }
  // Set even when nothing was loaded, so an unchanged box writes nothing when destroyed.
  FSavedEntries = FHistoryList->Strings();
}

// Neither the file nor the section is remembered here, so SaveHistory and the destructor do not
// use Ini.
void THistoryCombo::LoadFromIni(const TMemIniFile& Ini, const QString& Section)
{
  FHistoryList->LoadFromIni(Ini, Section);
  UpdateList();
}

void THistoryCombo::SaveToIni(TMemIniFile& Ini, const QString& Section, bool Erase) const
{
  FHistoryList->SaveToIni(Ini, Section, Erase);
}

void THistoryCombo::SaveHistory()
{
  if (FIniFileName.isEmpty() || FIniSection.isEmpty())
    return;
  FHistoryList->SaveToIni(FIniFileName, FIniSection, FEraseSection);
  FSavedEntries = FHistoryList->Strings();
}

void THistoryCombo::AssignList(const QStringList& List)
{
  FHistoryList->AssignList(List);
  UpdateList();
}

void THistoryCombo::AddItem(const QString& S)
{
  FHistoryList->AddString(S);
  UpdateList();
}

void THistoryCombo::AddItemObject(const QString& S, const QVariant& Data)
{
  FHistoryList->AddStringObject(S, Data);
  UpdateList();
}

void THistoryCombo::DeleteItem(const QString& S)
{
  FHistoryList->RemString(S);
  UpdateList();
}

int THistoryCombo::FindItem(const QString& AText) const
{
  const QStringList& Entries = FHistoryList->Strings();
  for (int I = 0; I < Entries.size(); ++I)
    if (Entries[I].startsWith(AText, Qt::CaseInsensitive))
      return I;
  return -1;
}

void THistoryCombo::UpdateList()
{
  // clear() empties the edit text of an editable box, so the text is kept and put back.
  const QString Text = currentText();
  clear();
  for (int I = 0; I < FHistoryList->Count(); ++I)
    addItem(FHistoryList->Strings()[I], FHistoryList->Data(I));
  setEditText(Text);
  SetSimpleComboStyle(this, FHistoryList->Count() == 0 || FReadOnly);
}

void THistoryCombo::focusInEvent(QFocusEvent* Event)
{
  QComboBox::focusInEvent(Event);
  // Coming back from the box's own list or from another window is no
  // entering.
  if (FEntered || Event->reason() == Qt::PopupFocusReason)
    return;
  FEntered = true;
  if (!FModified)
    FSaveText = currentText();
}

void THistoryCombo::focusOutEvent(QFocusEvent* Event)
{
  QComboBox::focusOutEvent(Event);
  // Opening the list or switching windows is not leaving the box.
  if (Event->reason() == Qt::PopupFocusReason || Event->reason() == Qt::ActiveWindowFocusReason)
    return;
  FEntered = false;
  const QString Text = currentText();
  FModified = !SameText(Text, FSaveText);
  if (FAutoUpdate) {
    // AddString ignores an empty text, so an empty box adds nothing.
    FHistoryList->AddString(Text);
    UpdateList();
  }
}

#include "moc_HListBox.cpp"
