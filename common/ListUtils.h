#pragma once

#include <QString>
#include <QStringList>

class TMemIniFile;

// Most-recently-used lists kept in an INI section, one key per entry:
// Prefix0, Prefix1, ... most recent first ("History" when Prefix is empty).
// With escaping, a double quote is stored as "#" and every "#" read becomes a
// double quote. Empty entries are never stored.

constexpr int HistoryDefaultCount = 50;

// Only when the section holds at least one line: clears List and appends the
// non-empty values of Prefix0 to Prefix(Count - 1). Otherwise List stays.
void LoadHistoryFromIni(const TMemIniFile& Ini, const QString& Section, const QString& Prefix,
                        QStringList& List, int Count, bool Unescape);
// The same on a file read for this call; nothing is written.
void LoadHistoryFromFile(const QString& FileName, const QString& Section, const QString& Prefix,
                         QStringList& List, int Count, bool Unescape);
void LoadHistory(const QString& FileName, const QString& Section, const QString& Prefix, QStringList& List,
                 bool Unescape);

// Writes the first Count entries as Prefix0, Prefix1, ...; Erase removes the
// section first, else keys beyond the entries keep their old values.
void SaveHistoryToIni(TMemIniFile& Ini, const QString& Section, const QString& Prefix, bool Erase,
                      const QStringList& List, int Count, bool Escape);
// The same on FileName, saved at once in the encoding the file had (a new
// file has no byte-order mark). Throws EWriteError when saving fails.
void SaveHistoryToFile(const QString& FileName, const QString& Section, const QString& Prefix, bool Erase,
                       const QStringList& List, int Count, bool Escape);
void SaveHistory(const QString& FileName, const QString& Section, const QString& Prefix, bool Erase,
                 const QStringList& List, bool Escape);

// Puts Text on top of List. An entry equal without regard to case moves to the
// top and takes Text's spelling; otherwise a list of MaxCount entries or more
// loses its last entry first. An empty Text changes nothing.
void InsertIntoHistory(QStringList& List, const QString& Text, int MaxCount);
void AddToHistory(QStringList& List, const QString& Text);
