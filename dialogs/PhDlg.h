#pragma once

#include "dialogs/TKeldraDialog.h"

#include <QList>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <vector>

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QWidget;
class TNumUpDown;
class TRangeEdit;

// The placeholder picker: beside a field that takes placeholders, it offers
// those that fit the field as described choices and returns the one chosen.

// Which choices a field takes.
enum TPhType : std::uint8_t
{
  ptTime,
  ptPath,
  ptMail,
  ptPreEx,
  ptPostEx,
  ptBuLog,
  ptOtherLog,
  ptPortable
};

// --- The pages and their choices; plain data, no widgets ---

enum TPhPage
{
  ppDateTime,
  ppTime,
  ppPath,
  ppSystem,
  ppMail,
  ppPreExec,
  ppPostExec,
  ppBuLog,
  ppOtherLog,
  ppPortable
};
inline constexpr int PhPageCount = ppPortable + 1;

// One choice: its caption and either the placeholder it gives or the page it
// leads to (-1: none).
struct TPhItem
{
  const char* Caption; // message id
  const char* Placeholder;
  int Page;
};

struct TPhPageInfo
{
  const char* Name; // object name of the page's group
  std::vector<TPhItem> Items;
  int FirstSelected; // the item selected when the form opens
};

const TPhPageInfo& PlaceholderPage(TPhPage Page);

// The page a field type opens on.
TPhPage StartPageOf(TPhType APhType);

// The largest count of the time page's alternating item Item (days 366, weeks
// 53, months 12, versions 99); 0 for the other items. Counts start at 2.
int CycleMaximum(int Item);

// What choosing Item on Page gives: its placeholder, on the time page with
// every "?" replaced by Count held inside 2 .. CycleMaximum ("%w#4%"); empty
// for an item that leads to a page and for no item.
QString PlaceholderResult(TPhPage Page, int Item, std::int64_t Count);

// --- The form ---

class TPlaceHolderDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TPlaceHolderDialog(QWidget* Parent = nullptr);

  // Opens on the page of APhType (the mail page's group names AAction) at
  // APos, or centred on the screen when a coordinate of APos is negative. On
  // OK the result is the choice selected on the page shown last; otherwise
  // empty.
  QString Execute(const QPoint& APos, TPhType APhType, const QString& AAction);

private:
  void ShowPage(TPhPage Page);
  void ItemSelected(TPhPage Page, int Item);
  int SelectedItem(TPhPage Page) const;

  QList<QGroupBox*> FGroups;
  QList<QButtonGroup*> FChoices;
  QWidget* FCycle;
  TRangeEdit* reCycle;
  TNumUpDown* udCycle;
  QWidget* pnBottom;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  TPhPage FPage = ppDateTime;
};

// Execute on a form of its own. Unattended it answers Cancel; a test's answer
// OK gives the choice the start page selects at first.
QString SelectPlaceholder(const QPoint& APos, TPhType APhType, const QString& AAction);
