#pragma once

#include <QString>
#include <QStringList>

// The log of one task of a run: UTF-8 lines ending with CR LF, a new file
// beginning with a byte-order mark. The lines are collected and appended as
// one block (AppendLogLines), so that runs of the same task that end
// together never mix their lines.
class TStandInLog
{
public:
  // No file is written for an empty FileName.
  explicit TStandInLog(QString FileName) : FFileName(std::move(FileName)) {}

  const QString& FileName() const { return FFileName; }
  void Add(const QString& Line) { FLines << Line; }
  // "  *** " + Text: one line per failure.
  void AddFailure(const QString& Text) { FLines << QStringLiteral("  *** ") + Text; }
  const QStringList& Lines() const { return FLines; }

  // Appends the collected lines (creating the file and its folder, mode
  // 0600; a link or what is no regular file is refused) and forgets them;
  // 0 or an errno (LogFileErrorText tells it).
  int Flush();

private:
  QString FFileName;
  QStringList FLines;
};
