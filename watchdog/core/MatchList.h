#pragma once

#include <QString>
#include <QStringList>

#include <set>

// A sorted list of texts without duplicates. Pending file names compare
// exactly (Report.txt and report.txt are two files); file types and
// sub-folder masks without regard to case.
class TMatchList
{
public:
  explicit TMatchList(Qt::CaseSensitivity ACase = Qt::CaseInsensitive) : FSet(TLess{ACase}) {}

  int Count() const { return int(FSet.size()); }
  bool IsEmpty() const { return FSet.empty(); }
  // The entries in their order; made anew after a change.
  const QStringList& Items() const;
  bool Contains(const QString& Text) const { return FSet.count(Text) != 0; }
  // False when Text was there already.
  bool Add(const QString& Text);
  // False when Text was not there.
  bool Remove(const QString& Text);
  // Removes every entry below Folder ("Folder/..."); the number removed.
  int RemoveBelow(const QString& Folder);
  void Clear();
  // The entries become the non-empty items of a comma list, trimmed.
  void SetCommaText(const QString& Text);
  QString CommaText() const { return Items().join(u','); }

private:
  struct TLess
  {
    Qt::CaseSensitivity Case;
    bool operator()(const QString& A, const QString& B) const { return A.compare(B, Case) < 0; }
  };
  // A tree, so that a storm of changes adds each name in logarithmic time.
  std::set<QString, TLess> FSet;
  mutable QStringList FItems;
  mutable bool FChanged = false;
};
