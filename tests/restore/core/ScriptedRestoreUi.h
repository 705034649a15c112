#pragma once

#include "restore/core/RestoreRunner.h"
#include "restore/core/ZipSource.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

// A TRestoreUi for tests: questions take the queued answers in order (none
// left: Cancel and No), and every call is recorded.
class TScriptedRestoreUi : public TRestoreUi
{
public:
  TPasswordAnswer AskPassword(const QString& Prompt, bool ShowSkip, QString& Password) override;
  bool Confirm(const QString& Text) override;
  void ShowError(const QString& Text) override { Errors << Text; }
  void ShowPreview(const TRestorePreview& Preview) override { Previews.push_back(Preview); }
  void ShowSummary(const TRestoreSummary& Summary) override { Summaries.push_back(Summary); }
  void CurrentFile(const QString& Text) override;
  void RestoredCount(const QString& Text) override;
  void Status(const QString& Line, const QString& Detail) override;
  void LogLine(const QString& Line) override
  {
    LogLines << Line;
    if (OnLogLine)
      OnLogLine(Line);
  }

  // Answers.
  std::deque<std::pair<TPasswordAnswer, QString>> Passwords;
  std::deque<bool> Confirms;
  // Called with every CurrentFile and RestoredCount text (on the runner's
  // thread).
  std::function<void(const QString&)> OnCurrentFile;
  std::function<void(const QString&)> OnRestoredCount;
  std::function<void(const QString&)> OnLogLine;

  // Calls.
  QStringList PasswordPrompts;
  std::vector<bool> PasswordSkips;
  QStringList ConfirmTexts;
  QStringList Errors;
  std::vector<TRestorePreview> Previews;
  std::vector<TRestoreSummary> Summaries;
  QStringList CurrentFiles;
  QStringList Counts;
  QStringList StatusLines;
  QStringList LogLines;
};

#include <QByteArray>
#include <QMap>

#include <cstdint>

// The files beneath Folder (links and folders left out) by their relative
// names: content and modification time in Unix seconds.
struct TFileState
{
  QByteArray Data;
  std::int64_t MTime = 0;
  bool operator==(const TFileState&) const = default;
};
QMap<QString, TFileState> FilesBelow(const QString& Folder);

// Every entry beneath Folder, folders with a trailing '/', sorted.
QStringList EntriesBelow(const QString& Folder);

// A gzip member of Data with the stored name Name (none when empty) and the
// modification time MTime, written by zlib. With SizeSubfield it carries the
// size subfield (its sizes zero) that marks a backup's own members; without
// it is a member as other programs write them.
QByteArray GzipBytes(const QByteArray& Data, const QByteArray& Name, std::uint32_t MTime,
                     bool SizeSubfield = true);

// Runs the fixture script tests/fixtures/restore/make_backups.py into Folder.
bool MakeBackupFixtures(const QString& Folder);

// Runs Program with Args in Folder; fails the test unless it ends with 0.
bool RunTool(const QString& Program, const QStringList& Args, const QString& Folder);

// The items of a zip source as a load writes them (ZipSource.h), for the
// models: a root and an archive item, then folders and their files.
struct TZipListBuilder
{
  TZipListBuilder();
  // A folder item with FDest Dest.
  TZipListBuilder& Folder(const QString& Dest, TFileType Type = ftDir);
  // A file of the last folder.
  TZipListBuilder& File(const QString& Name, bool Selected = true, TDateTime Time = 45000,
                        std::int64_t Size = 1);
  TZipListBuilder& Archive(const QString& Path);

  TFileTransferList List;
  QString FolderDest;
};

// Settings for a test run: the defaults, "Always" overwriting, unpacking
// gz, zip and enc.
TRestoreSettings TestSettings();
