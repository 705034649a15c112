#pragma once

// What the tests of KeldraMail's core share: a scripted answerer of the
// core's questions, a made-up Thunderbird profile in a fake home, and the
// records of the stand-in main program.

#include "mailbackup/core/MailRunner.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>

// Texts as gtest shows them in a failure.
void PrintTo(const QString& Text, std::ostream* Out);
void PrintTo(const QStringList& Texts, std::ostream* Out);

// Questions take the queued answers in order (none left: No, Cancel), and
// every call is recorded.
class TScriptedMailUi : public TMailUi
{
public:
  void ShowError(const QString& Text) override { Errors << Text; }
  void ShowInfo(const QString& Text) override { Infos << Text; }
  bool Confirm(const QString& Text) override;
  int Choose(const QString& Title, const QString& Text, const QStringList& Buttons, const QString& Option,
             int PreSelection) override;
  bool ChooseFolder(const QString& Title, const QString& HomeDir, QString& Folder) override;
  // As ChooseFolder, the title recorded in NewFolderTitles too.
  bool ChooseNewFolder(const QString& Title, const QString& HomeDir, QString& Folder) override;
  void ForgetFolder(const QString& Folder) override { Forgotten << Folder; }
  bool AskForMedium(const QString&) override { return false; }
  void BusyStarted(const QString& Title, const QString& Text, const std::function<void()>& Stop) override;
  void BusyProgress(std::int64_t Done, std::int64_t Total, const QString& Text) override;
  void BusyEnded() override { ++BusyEnds; }

  // Answers.
  std::deque<bool> Confirms;
  std::deque<int> Choices;
  std::deque<std::optional<QString>> Folders; // nullopt: Cancel
  bool StopAtStart = false;                   // a busy step that can be stopped is stopped at once
  std::function<void()> AtBusyStart;          // runs as the next busy step starts, once
  std::function<void()> AtProgress;           // runs at the next progress told, once

  // Calls.
  QStringList Errors, Infos, Questions, ChoiceTexts, FolderTitles, FolderStarts, NewFolderTitles, BusyTexts,
      Forgotten;
  QList<int> PreSelections;
  int BusyEnds = 0;
  // The stop each busy step offered (empty: none), in order.
  QList<std::function<void()>> Stops;
  // Each progress told: done, total, and its text.
  QList<std::pair<std::int64_t, std::int64_t>> Progress;
  QStringList ProgressTexts;
};

// A fake home for one test: HOME and the XDG folders inside a temporary
// folder, put back when it goes.
class TFakeHome
{
public:
  TFakeHome();
  ~TFakeHome();
  QString Path() const { return FDir.path(); }
  QString Thunderbird() const { return FDir.path() + QStringLiteral("/.thunderbird/"); }
  QString Config() const { return FDir.path() + QStringLiteral("/config/"); }

private:
  QTemporaryDir FDir;
  struct TSaved;
  std::unique_ptr<TSaved> FSaved;
};

// A stand-in Thunderbird for one test: a program of a name of its own that
// runs while the object lives, and that only this process takes for
// Thunderbird (KELDRA_THUNDERBIRD_NAMES), so that tests running beside it
// are not disturbed.
class TFakeThunderbird
{
public:
  TFakeThunderbird();
  ~TFakeThunderbird();
  bool Started() const { return FStarted; }

private:
  QTemporaryDir FDir;
  struct TState;
  std::unique_ptr<TState> FState;
  bool FStarted = false;
};

// A made-up profile folder: mail folders, calendar data, the lock link and
// lock file, the search database and its write-ahead log, a cache, prefs.js.
void MakeProfileFolder(const QString& Folder);
// The files beneath Folder (regular files only) by their relative names.
QMap<QString, QByteArray> FileContents(const QString& Folder);
// Every entry beneath Folder, folders with a trailing '/', sorted.
QStringList TreeOf(const QString& Folder);

// profiles.ini text with one section per entry: Name, IsRelative, Path.
struct TProfileEntry
{
  QString Name;
  QString Path;
  bool Relative = true;
  bool Default = false;
};
QByteArray ProfilesIni(const QList<TProfileEntry>& Entries);

// The lines of a stand-in record file, one object per run.
QList<QJsonObject> StandInRecords(const QString& FileName);

// A file text in the suite's task-file form: UTF-16LE with mark, CR LF.
QByteArray TaskFileBytes(const QStringList& Lines);

// --- Moves of a mail folder ---

// A folder on another file system than the temporary folder's (/dev/shm);
// invalid where there is none.
QString OtherFileSystemPattern();
bool OnOtherFileSystem(const QTemporaryDir& Other);

// A fake home with a profile in Thunderbird's folder that profiles.ini and
// installs.ini name, and the target of its move, on this file system or in
// the folder Elsewhere (another file system); with Place, the profile lies
// there instead, named by its full path.
class TMoveScene
{
public:
  explicit TMoveScene(const QString& Elsewhere = QString(), const QString& Place = QString());
  ~TMoveScene();

  // The next start: the runner's check before any work.
  void StartAgain();
  // The profile is whole in one place, Thunderbird's files name it, the
  // other place holds nothing, no record is left. The place, or empty.
  QString CheckWholeInOnePlace() const;

  TFakeHome Home;
  QString Tb, Source, Target;
  QMap<QString, QByteArray> Files;
  QStringList Tree;
  QStringList Errors, Infos, BusyTexts;
  int BusyEnds = 0;
};

// A record as the suite's records are written in a test: "[Move]" and its
// keys in their order, as UTF-8.
QByteArray RecordText(const QList<std::pair<const char*, QString>>& Keys);
// The identity of a folder as a record holds it: "device:inode".
QString IdText(const QString& Folder);
