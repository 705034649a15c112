#pragma once

#include <QAbstractItemModel>
#include <QActionGroup>
#include <QComboBox>
#include <QMenu>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class TMemIniFile;

// String histories, newest entry first, kept in an INI section as History0,
// History1, ... (THistoryList), shown as numbered menu items and as the list
// of a combo box (THistoryCombo). An entry that is one blank is stored as "?"
// and a stored "?" reads back as one blank. Everything runs on the GUI thread.

// The most entries a history may keep.
inline constexpr int HistoryMaxLenLimit = 100;

// The menu caption of entry Index (0 = newest): its 1-based position in
// upper-case hexadecimal ("F" for the 15th, "10" for the 16th), a blank and
// the entry, each "&" doubled unless ShowHotKeys, so it shows as itself.
QString HistoryMenuCaption(int Index, const QString& Entry, bool ShowHotKeys);

// A history of at most MaxLen entries (15 at first), compared without regard
// to case. Each entry may carry a value (Data). Bound to a menu, the entries
// follow that menu's own items (after a separator when it has some) and are
// mirrored in Menu2; bound to a list model, they follow that model's rows.
// Adding and removing rebuild both; loading, AssignList and MaxLen change only
// the entries.
class THistoryList : public QObject
{
  Q_OBJECT

public:
  explicit THistoryList(QObject* Parent = nullptr);
  // Takes the history items out of the menus; the model rows stay.
  ~THistoryList() override;

  const QStringList& Strings() const { return FEntries; }
  int Count() const { return int(FEntries.size()); }
  QVariant Data(int Index) const { return FData.value(Index); }

  // Puts S at the top in the spelling given now; an entry equal without
  // regard to case moves there, otherwise the oldest entry goes when the list
  // would grow beyond MaxLen. An empty S changes nothing.
  void AddString(const QString& S);
  void AddStringObject(const QString& S, const QVariant& Data);
  // Removes the entry equal to S without regard to case.
  void RemString(const QString& S);
  // Empties the list and takes the items out of the menus and the model.
  void ClearAll();
  // Checks the menu item of the entry equal to S; false when there is none.
  bool SelectMenuItem(const QString& S);
  // The first MaxLen entries of List, as they are.
  void AssignList(const QStringList& List);

  // Writes the entries as History0, History1, ...; Erase removes the section
  // first. Keys of an earlier, longer history are removed, the section's
  // other keys kept.
  void SaveToIni(TMemIniFile& Ini, const QString& Section, bool Erase) const;
  // The same on IniName, saved at once. Throws EFOpenError, EIniFileError or
  // EWriteError.
  void SaveToIni(const QString& IniName, const QString& Section, bool Erase) const;
  // The non-empty values of History0 to History(MaxLen - 1), in order; an
  // absent section gives an empty list.
  void LoadFromIni(const TMemIniFile& Ini, const QString& Section);
  // The same from IniName; a missing file gives an empty list. Throws
  // EFOpenError when it cannot be read.
  void LoadFromIni(const QString& IniName, const QString& Section);

  int MaxLen() const { return FMaxLen; }
  // 1 to HistoryMaxLenLimit, else ignored; drops the oldest entries beyond.
  void SetMaxLen(int Value);

  // The menu that receives the history items after its own; nullptr unbinds.
  QMenu* Menu() const { return FMenu; }
  void SetMenu(QMenu* Value);
  // A second menu showing the separator and the history items too.
  QMenu* Menu2() const { return FMenu2; }
  void SetMenu2(QMenu* Value) { FMenu2 = Value; }
  // A one-column model that receives the entries after its own rows.
  QAbstractItemModel* StrList() const { return FList; }
  void SetStrList(QAbstractItemModel* Value);

  // An "&" in an entry marks a hot key (true at first), or shows as itself.
  bool ShowHotKeys() const { return FShowHotKeys; }
  void SetShowHotKeys(bool Value);
  // The items are radio items; the checked entry stays checked across
  // rebuilds while it is in the history.
  bool RadioMenu() const { return FRadioMenu; }
  void SetRadioMenu(bool Value);

  // A history item was clicked: with Menu and its entry; or, when no such
  // handler is set, with Menu and the entry's index.
  void SetOnAutoItemClick(std::function<void(QMenu*, const QString&)> Handler)
  {
    FOnAutoItemClick = std::move(Handler);
  }
  void SetOnAutoItemClickIndex(std::function<void(QMenu*, int)> Handler)
  {
    FOnAutoItemClickIndex = std::move(Handler);
  }

private:
  // The index of the entry equal to S without regard to case; -1: none.
  int Find(const QString& S) const;
  void ClearMenu();
  void BuildMenu();
  void ClearStrList();
  void FillStrList();
  void Rebuild();
  void MenuItemClick(int Index);

  QStringList FEntries;
  QList<QVariant> FData;
  QPointer<QMenu> FMenu;
  QPointer<QMenu> FMenu2;
  QPointer<QAbstractItemModel> FList;
  QPointer<QActionGroup> FGroup;
  int FSeparatorCount = 0;
  int FListSizeBefore = 0;
  int FMenuSizeBefore = 0;
  bool FShowHotKeys = true;
  bool FRadioMenu = false;
  QString FCheckedItem;
  int FMaxLen = 15;
  std::function<void(QMenu*, const QString&)> FOnAutoItemClick;
  std::function<void(QMenu*, int)> FOnAutoItemClickIndex;
};

// An editable combo box whose list is a history. Leaving the box puts its text
// on top of the history (AutoUpdate) and sets Modified when the text differs,
// without regard to case, from the one it had when it was entered. With an
// empty history, or ReadOnly, it is a plain edit field without a list.
// Loaded from a file with LoadFromIni(IniName, Section), it saves the history
// back there with SaveHistory, and when it is destroyed with a history changed
// since; a failure there is logged and reported in the error box.
class THistoryCombo : public QComboBox
{
  Q_OBJECT

public:
  explicit THistoryCombo(QWidget* Parent = nullptr);
  ~THistoryCombo() override;

  THistoryList* HistoryList() const { return FHistoryList; }

  bool AutoUpdate() const { return FAutoUpdate; }
  void SetAutoUpdate(bool Value) { FAutoUpdate = Value; }
  int MaxItems() const { return FHistoryList->MaxLen(); }
  void SetMaxItems(int Value) { FHistoryList->SetMaxLen(Value); }
  QString IniFileName() const { return FIniFileName; }
  void SetIniFileName(const QString& Value) { FIniFileName = Value; }
  QString IniSection() const { return FIniSection; }
  void SetIniSection(const QString& Value) { FIniSection = Value; }
  // Save into an erased section.
  bool EraseSection() const { return FEraseSection; }
  void SetEraseSection(bool Value) { FEraseSection = Value; }
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);

  // Remembers IniName and Section; when the file exists and Section is not
  // empty, loads the history from there.
  void LoadFromIni(const QString& IniName, const QString& Section);
  void LoadFromIni(const TMemIniFile& Ini, const QString& Section);
  void SaveToIni(TMemIniFile& Ini, const QString& Section, bool Erase) const;
  // Saves into IniFileName and IniSection when both are set. Throws as
  // THistoryList::SaveToIni.
  void SaveHistory();

  void AssignList(const QStringList& List);
  void AddItem(const QString& S);
  void AddItemObject(const QString& S, const QVariant& Data);
  void DeleteItem(const QString& S);
  // The first entry that begins with AText without regard to case; -1: none.
  int FindItem(const QString& AText) const;

  // The items become the history; the text stays.
  void UpdateList();

  void showPopup() override;

protected:
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

private:
  THistoryList* FHistoryList;
  QStringList FSavedEntries; // the history as last loaded or saved
  QString FSaveText;
  QString FIniFileName;
  QString FIniSection;
  bool FReadOnly = false;
  bool FModified = false;
  bool FAutoUpdate = true;
  bool FEraseSection = false;
  bool FEntered = false; // the focus is in the box, or left it for a while only
};
