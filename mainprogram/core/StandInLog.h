#pragma once

#include "common/StringUtils.h"

#include <QString>
#include <QStringList>

// The log of one task of a run: UTF-8 lines ending with CR LF, a new file
// beginning with a byte-order mark. A line is written as LogName shows it,
// so that a file name's control characters and bytes that are no UTF-8
// show escaped. The lines are collected and appended as
// one block (AppendLogLines), so that runs of the same task that end
// together never mix their lines.
class TStandInLog
{
public:
  // No file is written for an empty FileName.
  explicit TStandInLog(QString FileName) : FFileName(std::move(FileName)) {}

  const QString& FileName() const { return FFileName; }
  void Add(const QString& Line) { FLines << LogName(Line); }
  // "  *** " + Text: one line per failure.
  void AddFailure(const QString& Text) { FLines << QStringLiteral("  *** ") + LogName(Text); }
  const QStringList& Lines() const { return FLines; }

  // Appends the collected lines (creating the file and its folder, mode
  // 0600; a link or what is no regular file is refused) and forgets them;
  // 0 or an errno (LogFileErrorText tells it).
  int Flush();

private:
  QString FFileName;
  QStringList FLines;
};
