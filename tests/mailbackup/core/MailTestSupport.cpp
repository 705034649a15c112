/*
 * Helpers for the mail move and backup tests. They print Qt strings for gtest, and provide a
 * scripted UI that records every prompt and answers from queued replies. A fake home and a fake
 * Thunderbird process redirect the environment while they exist. Builders write a sample profile
 * folder and ini texts. TMoveScene builds a profile plus a move target, snapshots the profile, and
 * later checks that exactly one complete copy remains and that both ini files agree on it.
 */
#include "tests/mailbackup/core/MailTestSupport.h"

#include "common/PathUtils.h"
#include "common/TextEncoding.h"
#include "mailbackup/core/MailMove.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <utility>

using namespace Qt::StringLiterals;

// Lets gtest show a QString in failure messages as quoted text instead of raw bytes.
void PrintTo(const QString& Text, std::ostream* Out)
{
  *Out << '"' << Text.toStdString() << '"';
}

void PrintTo(const QStringList& Texts, std::ostream* Out)
{
  *Out << '{';
  // A list prints as { "a", "b" }, and an empty list prints as { }.
  for (qsizetype Index = 0; Index < Texts.size(); ++Index) {
    *Out << (Index ? ", " : " ");
    PrintTo(Texts[Index], Out);
  }
  *Out << " }";
}

// The question is recorded before the scripted answer is taken, so an unscripted confirm still
// shows up in Questions and declines.
bool TScriptedMailUi::Confirm(const QString& Text)
{
  Questions << Text;
  if (Confirms.empty())
    return false;
  const bool Answer = Confirms.front();
  Confirms.pop_front();
  return Answer;
}

// Everything is folded into one line so tests can compare it directly, e.g. "T | X [Yes,No] Keep";
// an empty Choices queue returns -1.
int TScriptedMailUi::Choose(const QString& Title, const QString& Text, const QStringList& Buttons,
                            const QString& Option, int PreSelection)
{
  ChoiceTexts << Title + u" | "_s + Text + u" ["_s + Buttons.join(u","_s) + u"] "_s + Option;
  PreSelections << PreSelection;
  if (Choices.empty())
    return -1;
  const int Answer = Choices.front();
  Choices.pop_front();
  return Answer;
}

// The starting folder is recorded before it is overwritten. A null queue entry is consumed and
// acts as a cancel, while an empty queue cancels without consuming anything. On success a slash is
// appended, so "/x" comes back as "/x/".
bool TScriptedMailUi::ChooseFolder(const QString& Title, const QString&, QString& Folder)
{
  FolderTitles << Title;
  FolderStarts << Folder;
  if (Folders.empty() || !Folders.front()) {
    if (!Folders.empty())
      Folders.pop_front();
    return false;
  }
  Folder = *Folders.front() + u'/';
  Folders.pop_front();
  return true;
}

// Records the title separately, then draws from the same Folders queue as ChooseFolder.
bool TScriptedMailUi::ChooseNewFolder(const QString& Title, const QString& HomeDir, QString& Folder)
{
  NewFolderTitles << Title;
  return ChooseFolder(Title, HomeDir, Folder);
}

// Each stop callback is kept so a test can fire it later, and StopAtStart fires it at once.
// AtBusyStart is cleared by the exchange before it runs, so it runs once, and a hook that starts
// another busy phase does not run itself again.
void TScriptedMailUi::BusyStarted(const QString& Title, const QString& Text,
                                  const std::function<void()>& Stop)
{
  BusyTexts << Title + u": "_s + Text;
  Stops << Stop;
  if (StopAtStart && Stop)
    Stop();
  if (const std::function<void()> Run = std::exchange(AtBusyStart, {}))
    Run();
}

// Each call stores a (done, total) pair, and AtProgress is a one-shot hook handled like
// AtBusyStart.
void TScriptedMailUi::BusyProgress(std::int64_t Done, std::int64_t Total, const QString& Text)
{
  Progress << std::pair{Done, Total};
  ProgressTexts << Text;
  if (const std::function<void()> Run = std::exchange(AtProgress, {}))
    Run();
}

struct TFakeHome::TSaved
{
  TEnvironment Environment;
};

// Creates the subfolders and points HOME and the XDG variables into the temporary folder, with the
// settings held in FSaved's TEnvironment.
TFakeHome::TFakeHome() : FSaved(std::make_unique<TSaved>())
{
  for (const char* Sub : {"config", "data", "runtime", "state", "Documents"})
    QDir().mkpath(FDir.filePath(QString::fromLatin1(Sub)));
  // The XDG runtime folder must be accessible only by its owner; Qt's QStandardPaths warns about
  // it otherwise.
  QFile::setPermissions(FDir.filePath(u"runtime"_s),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  FSaved->Environment.Set("HOME", FDir.path());
  FSaved->Environment.Set("XDG_CONFIG_HOME", FDir.filePath(u"config"_s));
  FSaved->Environment.Set("XDG_DATA_HOME", FDir.filePath(u"data"_s));
  FSaved->Environment.Set("XDG_STATE_HOME", FDir.filePath(u"state"_s));
  FSaved->Environment.Set("XDG_RUNTIME_DIR", FDir.filePath(u"runtime"_s));
}

TFakeHome::~TFakeHome() = default;

struct TFakeThunderbird::TState
{
  TEnvironment Environment;
  QProcess Process;
};

// Copies the system sleep under a name containing this process id, so parallel test runs do not
// see each other's fake, and names it in KELDRA_THUNDERBIRD_NAMES. It runs for 60 seconds. If
// sleep is missing or the copy fails, the variable is not set and FStarted is left as it was.
TFakeThunderbird::TFakeThunderbird() : FState(std::make_unique<TState>())
{
  const QString Sleep = QStandardPaths::findExecutable(u"sleep"_s);
  const QString Name = u"thunderbird-"_s + QString::number(QCoreApplication::applicationPid());
  const QString Fake = FDir.filePath(Name);
  if (Sleep.isEmpty() || !QFile::copy(Sleep, Fake))
    return;
  QFile::setPermissions(Fake, QFile::permissions(Sleep));
  FState->Environment.Set("KELDRA_THUNDERBIRD_NAMES", Name);
  FState->Process.start(Fake, {u"60"_s});
  FStarted = FState->Process.waitForStarted();
}

TFakeThunderbird::~TFakeThunderbird()
{
  FState->Process.kill();
  FState->Process.waitForFinished();
}

// Each write creates its parent folders first. The mbox inbox repeats one message 40 times, and
// the IMAP file is 70000 bytes.
void MakeProfileFolder(const QString& Folder)
{
  const auto Write = [&Folder](const QString& Name, const QByteArray& Data) {
    QDir().mkpath(QFileInfo(Folder + u'/' + Name).path());
    WriteFileBytes(Folder + u'/' + Name, Data);
  };
  Write(u"prefs.js"_s, "user_pref(\"mail.server.server1.name\", \"Local Folders\");\n");
  Write(u"Mail/Local Folders/Inbox"_s,
        QByteArray("From - Mon Jan 1 00:00:00 2024\r\nSubject: hello\r\n\r\nbody\r\n").repeated(40));
  Write(u"Mail/Local Folders/Inbox.msf"_s, "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n");
  Write(u"Mail/Local Folders/Trash"_s, "");
  Write(u"ImapMail/imap.example.org/INBOX"_s, QByteArray(70000, 'x'));
  Write(u"calendar-data/local.sqlite"_s, QByteArray("SQLite format 3\0", 16) + QByteArray(4096, '\1'));
  Write(u"global-messages-db.sqlite"_s, "search database");
  Write(u"places.sqlite"_s, QByteArray("SQLite format 3\0", 16) + QByteArray(2048, '\2'));
  Write(u"places.sqlite-wal"_s, "write-ahead log");
  Write(u"cache2/entries/0123"_s, "cached");
  Write(u"photo.jpg"_s, QByteArray(3000, '\xFF'));
  // Thunderbird's locks on Linux: a link to nowhere, and an empty file.
  MakeLink(u"127.0.0.1:+4242"_s, Folder + u"/lock"_s);
  Write(u".parentlock"_s, "");
}

// Maps relative paths to file bytes, leaving links out so the lock link is not counted. The
// relative path assumes Folder has no trailing slash: "/p" with "/p/Mail/Inbox" gives
// "Mail/Inbox".
QMap<QString, QByteArray> FileContents(const QString& Folder)
{
  QMap<QString, QByteArray> Files;
  QDirIterator It(Folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                  QDirIterator::Subdirectories);
  while (It.hasNext()) {
    const QString Path = It.next();
    if (!It.fileInfo().isSymLink())
      Files.insert(Path.mid(Folder.size() + 1), ReadFileBytes(Path));
  }
  return Files;
}

// Lists every entry, hidden ones and links included. Real folders get a trailing slash, but a link
// to a folder does not. The list is sorted so comparisons do not depend on iteration order.
QStringList TreeOf(const QString& Folder)
{
  QStringList Result;
  QDirIterator It(Folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (It.hasNext()) {
    const QString Path = It.next();
    const bool IsFolder = It.fileInfo().isDir() && !It.fileInfo().isSymLink();
    Result << Path.mid(Folder.size() + 1) + (IsFolder ? u"/"_s : QString());
  }
  Result.sort();
  return Result;
}

// Sections are numbered from 0 in list order, Default=1 appears only for flagged entries, and each
// section ends with a blank line.
QByteArray ProfilesIni(const QList<TProfileEntry>& Entries)
{
  QByteArray Text = "[General]\nStartWithLastProfile=1\nVersion=2\n\n";
  for (qsizetype Index = 0; Index < Entries.size(); ++Index) {
    const TProfileEntry& E = Entries[Index];
    Text += "[Profile" + QByteArray::number(Index) + "]\nName=" + E.Name.toUtf8() +
            "\nIsRelative=" + (E.Relative ? "1" : "0") + "\nPath=" + E.Path.toUtf8() + "\n";
    if (E.Default)
      Text += "Default=1\n";
    Text += "\n";
  }
  return Text;
}

// Reads one JSON document per line. A missing file gives an empty list, blank lines are skipped,
// and a line that is not a JSON object yields an empty object.
QList<QJsonObject> StandInRecords(const QString& FileName)
{
  QList<QJsonObject> Records;
  QFile File(FileName);
  if (!File.open(QIODevice::ReadOnly))
    return Records;
  for (const QByteArray& Line : File.readAll().split('\n'))
    if (!Line.isEmpty())
      Records << QJsonDocument::fromJson(Line).object();
  return Records;
}

// Lines are joined with CRLF, a final CRLF is added, and the text is encoded as UTF-16LE.
QByteArray TaskFileBytes(const QStringList& Lines)
{
  return Utf16LeBytes(Lines.join(u"\r\n"_s) + u"\r\n"_s);
}

// --- Moves of a mail folder ---

namespace {

// Yields dev_t(-1) when stat fails.
dev_t DeviceOf(const QString& Path)
{
  struct stat Info = {};
  return ::stat(QFile::encodeName(Path).constData(), &Info) == 0 ? Info.st_dev : dev_t(-1);
}

} // namespace

// On Linux /dev/shm is usually a tmpfs, so it is often a different file system from the temp
// folder.
QString OtherFileSystemPattern()
{
  return u"/dev/shm/keldra-move-XXXXXX"_s;
}

// Compares device ids. If both stats fail, both sides are -1 and the result is false.
bool OnOtherFileSystem(const QTemporaryDir& Other)
{
  return Other.isValid() && DeviceOf(Other.path()) != DeviceOf(QDir::tempPath());
}

// With an empty Place the profile is written relative to the Thunderbird folder; otherwise it goes
// under Place and is marked non-relative. The 120 boxes get sizes 300 to 419.
TMoveScene::TMoveScene(const QString& Elsewhere, const QString& Place)
{
  Tb = Home.Thunderbird();
  const QString Named =
      Place.isEmpty() ? u"Profiles/k3x9.default-release"_s : Place + u"/k3x9.default-release"_s;
  // Tb + Named relies on Tb ending in a slash, as the ini paths below do too.
  Source = Place.isEmpty() ? Tb + Named : Named;
  QDir().mkpath(Tb);
  Target = Elsewhere.isEmpty() ? Home.Path() + u"/Mail"_s : Elsewhere + u"/Mail"_s;
  MakeProfileFolder(Source);
  // Many entries, so that a copy takes a while.
  for (int Index = 0; Index < 120; ++Index)
    WriteFileBytes(Source + u"/Mail/Local Folders/Box"_s + QString::number(Index),
                   QByteArray(300 + Index, char('a' + Index % 26)));
  for (int Index = 0; Index < 40; ++Index)
    WriteFileBytes(Source + u"/entry"_s + QString::number(Index) + u".json"_s, "{}");
  WriteFileBytes(Tb + u"profiles.ini"_s, ProfilesIni({{u"default-release"_s, Named, Place.isEmpty()}}) +
                                             "[Install4F96D1932A9F858E]\nDefault=" + Named.toUtf8() +
                                             "\nLocked=1\n");
  WriteFileBytes(Tb + u"installs.ini"_s, "[4F96D1932A9F858E]\nDefault=" + Named.toUtf8() + "\nLocked=1\n");
  QDir().mkpath(Target);
  // The snapshot is taken before any move, and CheckWholeInOnePlace compares against it.
  Files = FileContents(Source);
  Tree = TreeOf(Source);
}

// Only folders outside the fake home are removed here.
TMoveScene::~TMoveScene()
{
  for (const QString& Folder : {Source, Target})
    if (!Folder.startsWith(Home.Path()))
      QDir(Folder).removeRecursively();
}

void TMoveScene::StartAgain()
{
  TMailRunner Runner;
  Runner.Start({}, Home.Path(), Home.Path());
  Runner.KeldraPath = QStringLiteral(KELDRA_STANDIN);
  TScriptedMailUi Ui;
  (void)Runner.CheckPrerequisites(Ui);
  Errors = Ui.Errors;
  Infos = Ui.Infos;
  BusyTexts = Ui.BusyTexts;
  BusyEnds = Ui.BusyEnds;
}

// Returns the profile path that profiles.ini resolves to, or an empty string when no profile can
// be scanned.
QString TMoveScene::CheckWholeInOnePlace() const
{
  EXPECT_EQ(Errors, QStringList());
  EXPECT_FALSE(QFileInfo::exists(Tb + MoveRecordName()));
  TThunderbirdProfiles Read(Tb);
  if (!Read.ScanProfiles()) {
    ADD_FAILURE() << "no profile in profiles.ini";
    return {};
  }
  const QString Named = Read.List().GetFullPath(u"default-release"_s);
  const QString Other = Named == Source ? Target : Source;
  EXPECT_TRUE(Named == Source || Named == Target) << Named.toStdString();
  EXPECT_EQ(TreeOf(Named), Tree);
  EXPECT_EQ(FileContents(Named), Files);
  // TreeOf of a folder that does not exist is also empty, so this accepts a removed folder.
  EXPECT_EQ(TreeOf(Other), QStringList());
  // The old folder of a move that is done goes.
  if (Named == Target) {
    EXPECT_FALSE(FolderExists(Source));
  }
  // Thunderbird's own default names the same place.
  const QString Default = ReadInstallDefault(Tb + u"installs.ini"_s, u"4F96D1932A9F858E"_s);
  // A relative install default is resolved against the Thunderbird folder before comparing.
  EXPECT_EQ(HasDriveOrRoot(Default) ? Default : Tb + Default, Named);
  EXPECT_EQ(ReadInstallDefault(Tb + u"profiles.ini"_s, u"Install4F96D1932A9F858E"_s), Default);
  return Named;
}

// Keys appear in the given order, and each value is passed through EncodeFileName.
QByteArray RecordText(const QList<std::pair<const char*, QString>>& Keys)
{
  QByteArray Text = "[Move]\n";
  for (const auto& [Key, Value] : Keys)
    Text += QByteArray(Key) + '=' + EncodeFileName(Value) + '\n';
  return Text;
}

// Gives "device:inode", or an empty string when stat fails.
QString IdText(const QString& Folder)
{
  struct stat Info = {};
  if (::stat(N(Folder).constData(), &Info) != 0)
    return QString();
  return QString::number(quint64(Info.st_dev)) + u':' + QString::number(quint64(Info.st_ino));
}
