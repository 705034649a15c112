#include "common/ListUtils.h"

#include "common/IniFileUtils.h"

#include <algorithm>

namespace {

QString KeyName(const QString& Prefix, int Index)
{
  return (Prefix.isEmpty() ? QStringLiteral("History") : Prefix) + QString::number(Index);
}

} // namespace

void LoadHistoryFromIni(const TMemIniFile& Ini, const QString& Section, const QString& Prefix,
                        QStringList& List, int Count, bool Unescape)
{
  if (!Ini.SectionExists(Section))
    return;
  List.clear();
  for (int I = 0; I < Count; ++I) {
    QString Value = Ini.ReadString(Section, KeyName(Prefix, I), {});
    if (Value.isEmpty())
      continue;
    if (Unescape)
      Value.replace(u'#', u'"');
    List.append(Value);
  }
}

void LoadHistoryFromFile(const QString& FileName, const QString& Section, const QString& Prefix,
                         QStringList& List, int Count, bool Unescape)
{
  LoadHistoryFromIni(TMemIniFile(FileName), Section, Prefix, List, Count, Unescape);
}

void LoadHistory(const QString& FileName, const QString& Section, const QString& Prefix, QStringList& List,
                 bool Unescape)
{
  LoadHistoryFromFile(FileName, Section, Prefix, List, HistoryDefaultCount, Unescape);
}

void SaveHistoryToIni(TMemIniFile& Ini, const QString& Section, const QString& Prefix, bool Erase,
                      const QStringList& List, int Count, bool Escape)
{
  if (Erase)
    Ini.EraseSection(Section);
  const int Last = std::min(Count, int(List.size()));
  for (int I = 0; I < Last; ++I) {
    QString Value = List[I];
    if (Escape)
      Value.replace(u'"', u'#');
    Ini.WriteString(Section, KeyName(Prefix, I), Value);
  }
}

void SaveHistoryToFile(const QString& FileName, const QString& Section, const QString& Prefix, bool Erase,
                       const QStringList& List, int Count, bool Escape)
{
  TMemIniFile Ini(FileName);
  SaveHistoryToIni(Ini, Section, Prefix, Erase, List, Count, Escape);
  Ini.UpdateFile();
}

void SaveHistory(const QString& FileName, const QString& Section, const QString& Prefix, bool Erase,
                 const QStringList& List, bool Escape)
{
  SaveHistoryToFile(FileName, Section, Prefix, Erase, List, HistoryDefaultCount, Escape);
}

void InsertIntoHistory(QStringList& List, const QString& Text, int MaxCount)
{
  if (Text.isEmpty())
    return;
  const auto Same = [&](const QString& Entry) { return Entry.compare(Text, Qt::CaseInsensitive) == 0; };
  if (const auto Found = std::find_if(List.begin(), List.end(), Same); Found != List.end())
    List.erase(Found);
  else if (List.size() >= std::max(MaxCount, 1))
    List.removeLast();
  List.prepend(Text);
}

void AddToHistory(QStringList& List, const QString& Text)
{
  InsertIntoHistory(List, Text, HistoryDefaultCount);
}
