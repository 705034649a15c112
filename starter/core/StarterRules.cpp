/*
 * Turns a group's settings into argument lists for the main program, maps a finished wait to a
 * result code and message, and builds the run log's lines. It also finds the log file a task
 * writes and splits and resolves the application command. MainProgramOptions is the common start
 * of both SequentialStart and ParallelStarts. LogNameOfTask and ProgramFileOf read the file system
 * and PATH; the others only compute from their arguments.
 */
#include "starter/core/StarterRules.h"

#include "common/BackupTaskFile.h"
#include "common/ExtSysUtils.h"
#include "common/IniFileUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/TaskPaths.h"
#include "common/WinExecute.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

namespace {

using namespace Qt::StringLiterals;

// Indexed by status 0..4; StatusPromptValue's range check depends on there being exactly these
// five entries.
const char* const StatusValues[] = {"quiet", "delay", "wait", "error", "silent"};

} // namespace

QString StatusPromptValue(std::int32_t Status)
{
  // An out-of-range status, such as -1 or 7, is read as 1 and gives "delay".
  if (Status < 0 || Status > 4)
    Status = 1;
  return QString::fromLatin1(StatusValues[Status]);
}

bool StatusTakesWait(std::int32_t Status)
{
  return Status == 1 || Status == 3;
}

QStringList MainProgramOptions(const TTaskProperties& G, const QString& AIniPath)
{
  QStringList Options;
  Options << CmdLineOptionValue(u"startapp"_s, u"keldrastarter"_s);
  Options << CmdLineOptionValue(u"prompt"_s, StatusPromptValue(G.Status));
  if (!AIniPath.isEmpty())
    Options << CmdLineOptionValue(u"ini"_s, AIniPath);
  if (!G.AltLogDir.isEmpty())
    Options << CmdLineOptionValue(u"logdir"_s, G.AltLogDir);
  if (G.NoSplash)
    Options << CmdLineOption(u"hide"_s);
  if (!G.PlaySound)
    Options << CmdLineOption(u"nosound"_s);
  if (G.RunAs)
    Options << CmdLineOption(u"elevate"_s);
  // Status 3 with Delay 30 adds the wait option with 30; status 2 adds none.
  if (StatusTakesWait(G.Status))
    Options << CmdLineOptionInt(u"wait"_s, G.Delay);
  // Task files, or the per-start options of ParallelStarts, follow these two options.
  Options << CmdLineOption(u"force"_s) << CmdLineOption(u"noaction"_s);
  return Options;
}

TMainProgramStart SequentialStart(const TTaskProperties& G, const QString& AIniPath)
{
  TMainProgramStart Start{-1, MainProgramOptions(G, AIniPath)};
  // Unticked entries are skipped, and Entry stays -1.
  for (const TTaskEntry& Entry : G.Tasks)
    if (Entry.Checked)
      Start.Arguments << Entry.Path;
  return Start;
}

std::vector<TMainProgramStart> ParallelStarts(const TTaskProperties& G, const QString& AIniPath, int AtOnce)
{
  const QStringList Base = MainProgramOptions(G, AIniPath);
  std::vector<TMainProgramStart> Starts;
  // n counts every entry, ticked or not, so delay and xinst follow the list position. With
  // StartDelay 10 and only entries 0 and 2 ticked, entry 0 gets no delay and xinst 1, and entry 2
  // gets delay 20 and xinst 3.
  for (int n = 0; n < int(G.Tasks.size()); ++n) {
    if (!G.Tasks[std::size_t(n)].Checked)
      continue;
    TMainProgramStart Start{n, Base};
    // Starts.size() counts the starts already built. With AtOnce 2 and entries 0, 1 and 2 ticked,
    // entry 1 gets a delay (size 1) but entry 2 does not (size 2).
    if (G.StartDelay > 0 && n > 0 && int(Starts.size()) < AtOnce)
      Start.Arguments << CmdLineOptionInt(u"delay"_s, n * G.StartDelay);
    Start.Arguments << CmdLineOptionInt(u"xinst"_s, n + 1) << G.Tasks[std::size_t(n)].Path;
    Starts.push_back(std::move(Start));
  }
  return Starts;
}

QStringList EditTaskArguments(const QString& AltLogDir, const QString& TaskFile)
{
  QStringList Arguments = CmdLineOptionValue(u"startapp"_s, u"keldrastarter"_s);
  if (!AltLogDir.isEmpty())
    Arguments << CmdLineOptionValue(u"logdir"_s, AltLogDir);
  Arguments << TaskFile << CmdLineOption(u"edit"_s);
  return Arguments;
}

TRunResult RunResultOfWait(std::uint32_t WaitResult)
{
  if (WaitResult == 0)
    return {};
  // Only a plain exit counts here. A low byte of 3 gives code 3 with the main program's text for
  // 3. A signal or any other wait value gives code 8.
  if ((WaitResult & ProcessExitCodeFlag) && !(WaitResult & ProcessSignalFlag)) {
    const std::int32_t Number = std::int32_t(WaitResult & 0xFF);
    if (Number == 0)
      return {};
    return {Number, FormatSafe(StarterText("Error reported by Keldra: %s"), {MainProgramExitText(Number)})};
  }
  return {8, FormatSafe(StarterText("Error on executing Keldra: %s"), {WaitFailureText(WaitResult)})};
}

TRunResult StartFailure(const QString& ErrorText)
{
  return {7, FormatSafe(StarterText("Error on starting Keldra: %s"), {ErrorText})};
}

QString StartLine(const QDateTime& Time)
{
  return u"  ==> "_s + StarterText("Start: ") + DateTimeText(Time);
}

QString EndLine(const QDateTime& Time)
{
  return u"  ==> "_s + StarterText("End") + u": "_s + DateTimeText(Time);
}

QString GroupLine(const QString& Group, const QString& Account)
{
  return u"  ->  "_s + StarterText("Backup group:") + u' ' + Group + u" - "_s + StarterText("User name: ") + Account;
}

QString UnknownGroupLine(const QString& Group)
{
  return ErrorLine(StarterText("Unknown group: ") + Group);
}

QString TaskLine(const QString& TaskFile)
{
  return u"      "_s + StarterText("Backup task") + u": "_s + TaskFile;
}

QString ErrorLine(const QString& Message)
{
  return u"  *** "_s + Message;
}

QString DetailLine(const QString& Message)
{
  return u"      "_s + Message;
}

QString InfoLine(const QString& Message)
{
  return u"  ->  "_s + Message;
}

QString MailedLine()
{
  return u"  ==> "_s + StarterText("The error report was mailed.");
}

QString PowerLine(TDownMode LogOffMode, TSuspendMode SuspendMode)
{
  const char* Text = nullptr;
  switch (LogOffMode) {
  case dmShutdown:
    Text = TextId("The system will be shut down!");
    break;
  case dmRestart:
    Text = TextId("The system will be restarted!");
    break;
  case dmLogOff:
    Text = TextId("The user will be logged off!");
    break;
  case dmNone:
    if (SuspendMode == smStandby)
      Text = TextId("The system will enter the standby state!");
    else if (SuspendMode == smHibernate)
      Text = TextId("The system will enter the hibernate state!");
    break;
  // dmPowerOff lands here, so it has no log line.
  default:
    break;
  }
  return Text ? u"  ==> "_s + StarterText(Text) : QString();
}

QString LogNameOfTask(const QString& TaskFile, const QString& MainProgram, const QString& LogFolder)
{
  if (TaskFile.isEmpty() || !QFileInfo(TaskFile).isFile())
    return {};
  TBackupTaskFile Task;
  ReadBackupTaskFile(TUnicodeIniFile::CreateForRead(TaskFile), Task);
  QString Name = Task.LogName;
  if (Name.isEmpty()) {
    // A task that names no log uses the main program's file name with the extension "log".
    Name = ReplaceExtension(QFileInfo(MainProgram).fileName(), u"log"_s);
  } else {
    Name.replace(u"%taskname%"_s, QFileInfo(TaskFile).completeBaseName(), Qt::CaseInsensitive);
    QString Dest = Task.Destination;
    // The destination is expanded only when the name starts with %dest% and the volume can be
    // reached. Otherwise the raw destination goes into the placeholders.
    if (Name.startsWith(u"%dest%"_s, Qt::CaseInsensitive) && VolumePathAvailable(Dest))
      Dest = ExpandTaskDestination(ExpandVolumeLabelPath(Dest, {}), Task.FirstVolume, Task.BackupCount);
    Name = ExpandLogNamePlaceholders(Name, Dest);
  }
  // Absolute names, and names that still start with %dest%, are returned without a folder in
  // front.
  if (HasDriveOrRoot(Name) || Name.startsWith(u"%dest%"_s, Qt::CaseInsensitive))
    return Name;
  // LogFolder is used only when it exists as a directory.
  const QString Folder = !LogFolder.isEmpty() && QFileInfo(LogFolder).isDir() ? LogFolder : MainLogFolder();
  return WithTrailingDelimiter(Folder) + Name;
}

TAppCommand SplitAppCommand(const QString& Text)
{
  TAppCommand Command;
  QString Rest = Text.trimmed();
  Command.Program = CutQuotedToken(Rest, u' ', u'"');
  // Empty tokens are dropped, so stray blanks add no empty arguments.
  while (!Rest.trimmed().isEmpty()) {
    const QString Token = CutQuotedToken(Rest, u' ', u'"');
    if (!Token.isEmpty())
      Command.Arguments << Token;
  }
  return Command;
}

QString ProgramFileOf(const QString& Program)
{
  if (Program.isEmpty() || Program.contains(u'/'))
    return Program;
  QStringList Folders;
  // Relative PATH entries are dropped, so the current folder is never searched. With no absolute
  // entry the result is empty.
  for (const QString& Folder : qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts))
    if (Folder.startsWith(u'/'))
      Folders << Folder;
  return Folders.isEmpty() ? QString() : QStandardPaths::findExecutable(Program, Folders);
}
