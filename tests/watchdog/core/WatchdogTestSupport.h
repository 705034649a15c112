#pragma once

#include "watchdog/core/WatchdogUi.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <tuple>

// One value of an INI file: section, key, value.
using TIniValue = std::tuple<QString, QString, QString>;

// Writes an INI file (UTF-16LE with byte-order mark, as the suite does) with
// Values; fails the test on an error.
void WriteIni(const QString& FileName, std::initializer_list<TIniValue> Values);
void WriteIni(const QString& FileName, const QList<TIniValue>& Values);

// A backup task for Source into Dest with the full folder structure, no
// compression and no filters, and Extra on top (a later value of the same
// key wins).
QList<TIniValue> TaskValues(const QString& Source, const QString& Dest,
                            std::initializer_list<TIniValue> Extra = {});

// A file whose name may hold bytes that are no UTF-8 (DecodeFileName), written
// and read under its own name.
void WriteNamedFile(const QString& FileName, const QByteArray& Data);
QByteArray ReadNamedFile(const QString& FileName);
bool NamedFileExists(const QString& FileName);
// Removes the contents of Folder, whatever their names (QDir cannot reach a
// name that is no UTF-8); Folder itself stays.
void RemoveNamedContents(const QString& Folder);

// Runs the event loop until Done holds or 20 s have passed; Done's result.
bool WaitUntil(const std::function<bool()>& Done);

// What the monitoring shows, recorded.
class TRecordingUi : public TWatchdogUi
{
public:
  void ShowError(const QString& Text) override { Errors << Text; }
  void LogLine(const QString& Line) override { Lines << Line; }
  void ShowNotice(const QString& Text) override { Notices << Text; }
  void Refresh() override { ++Refreshes; }
  void SaveSettings() override { ++Saves; }

  QStringList Errors, Lines, Notices;
  int Refreshes = 0;
  int Saves = 0;
};
