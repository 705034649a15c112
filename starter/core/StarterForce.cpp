#include "starter/core/StarterForce.h"

#include "common/AesLib.h"
#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/SafeWrite.h"
#include "common/StopSignals.h"
#include "common/StringUtils.h"
#include "common/WinApiUtils.h"
#include "mail/core/Mailer.h"
#include "base/power/TPowerBackend.h"

#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

// The power action after the run: the log-off mode wins over the suspend
// mode. Its log line when the system took it, else the error's lines, which
// are shown as well.
QStringList CarryOutPowerAction(TDownMode LogOffMode, TSuspendMode SuspendMode, TPowerBackend& Power,
                                TStarterUi& Ui, bool& Ok)
{
  TPowerResult Result{true, QString()};
  QString Failure;
  if (LogOffMode != dmNone) {
    if (LogOffMode == dmLogOff)
      Result = Power.LogOff();
    else if (LogOffMode == dmRestart)
      Result = Power.Reboot();
    else
      Result = Power.PowerOff();
    Failure =
        FormatSafe(StarterText("Error on shutting down or logging off!\r\n%s"), {LogName(Result.ErrorText)});
  } else if (SuspendMode != smNone) {
    Result = SuspendMode == smHibernate ? Power.Hibernate() : Power.Suspend();
    Failure = FormatSafe(StarterText("Error on suspending system!\r\n%s"), {LogName(Result.ErrorText)});
  }
  Ok = Result.Ok;
  if (Ok) {
    const QString Line = PowerLine(LogOffMode, SuspendMode);
    return Line.isEmpty() ? QStringList() : QStringList{Line};
  }
  // A stop is no refusal: the run hears it and says it was stopped.
  if (Result.Stopped) {
    HearSessionEnd();
    return {};
  }
  Ui.ShowError(ErrorLine(Failure));
  QStringList Lines;
  for (const QString& Part : Failure.split(u"\r\n"_s, Qt::SkipEmptyParts))
    Lines << (Lines.isEmpty() ? ErrorLine(Part) : DetailLine(Part));
  return Lines;
}

// The log line of a window asked to close, or left.
QString WindowClosingLine(const TWindowClosing& Window)
{
  const char* Text = TextId("\"%s\" was asked to close and closed");
  if (Window.Outcome == woStayed)
    Text = TextId("\"%s\" was asked to close and was left running: it is still open");
  else if (Window.Outcome == woNotAsked)
    Text = TextId("\"%s\" was left running: it cannot be asked to close");
  return InfoLine(FormatSafe(StarterText(Text), {Window.Window.Title}));
}

// The log line of a program ended or left; none for one that had ended
// already. A failure has lines of its own.
QString EndResultLine(const TEndResult& Program)
{
  const char* Text = nullptr;
  if (Program.Outcome == eoEnded)
    Text = TextId("Ended \"%s\"");
  else if (Program.Outcome == eoKilled)
    Text = TextId("Ended \"%s\" by force: it did not end when asked");
  else if (Program.Outcome == eoLeft)
    Text = TextId("\"%s\" was left running: it is no longer the program of its window");
  return Text ? InfoLine(FormatSafe(StarterText(Text), {Program.Name})) : QString();
}

} // namespace

TForceServices SystemForceServices()
{
  TForceServices Services;
  Services.Power = CreatePowerBackend;
  Services.SendMail = [](TmMailer& Mailer) {
    QStringList Errors;
    if (!Mailer.Send())
      for (const TSendError& Error : Mailer.ErrorList())
        Errors << Error.ErrMsg;
    return Errors;
  };
  return Services;
}

void TerminatePrograms(TGroupRunner& Runner, const TForceServices& Services)
{
  const TDesktopWindows Desktop = Services.ListWindows();
  if (!Desktop.Available) {
    Runner.LogList << DetailLine(Desktop.Reason);
    return;
  }
  const TProgramsToEnd ToEnd =
      ProgramsToEnd(Desktop, getpid(), getuid(), Services.ProcessFacts, Services.ListConnections());
  const std::vector<TWindowClosing> Windows =
      ToEnd.Windows.empty() ? std::vector<TWindowClosing>()
      : Services.CloseWindows
          ? Services.CloseWindows(ToEnd.Windows)
          : CloseDesktopWindows(ToEnd.Windows, std::chrono::milliseconds(Services.EndGraceMs));
  for (const TWindowClosing& Window : Windows)
    Runner.LogList << WindowClosingLine(Window);
  const std::vector<TEndResult> Ended =
      Services.EndPrograms
          ? Services.EndPrograms(ToEnd.Programs)
          : EndPrograms(ToEnd.Programs, std::chrono::milliseconds(Services.EndGraceMs), DisplayConnectionsOf);
  for (const TEndResult& Program : Ended) {
    if (Program.Outcome != eoFailed) {
      if (const QString Line = EndResultLine(Program); !Line.isEmpty())
        Runner.LogList << Line;
      continue;
    }
    Runner.LogList << ErrorLine(FormatSafe(StarterText("Terminating of \"%s\" failed:"), {Program.Name}));
    Runner.LogList << DetailLine(SystemErrorText(Program.Error));
    ++Runner.ErrCount;
  }
}

int RunUnattended(const TForceRequest& Request, const TStarterSettings& Settings, TGroupRunner& Runner,
                  TStarterUi& Ui, TmMailer& Mailer, const TForceServices& Services)
{
  TStarterCommandLine C = Request.CommandLine;
  if (Request.KeldraPath.isEmpty()) {
    Ui.ShowError(FormatSafe(StarterText("\"%s\" not found on this system!"), {u"Keldra"_s}));
    return 1;
  }
  QStringList Names = C.Groups;
  // The run goes through its loop at least once: without a name it reports
  // the empty name as unknown.
  if (Names.isEmpty())
    Names << QString();

  if (C.ActPrompt) {
    const int Choice = Ui.SelectAction(StarterText("Start configurated backups as different user:") + u"\r\n"_s +
                                       C.Groups.join(u", "_s));
    if (Choice < 0)
      return 0;
    C.TermProgs = (Choice & 256) != 0;
    switch (Choice & 0xFF) {
    case 1:
      C.SuspendMode = smStandby;
      break;
    case 2:
      C.SuspendMode = smHibernate;
      break;
    case 3:
      C.LogOffMode = dmLogOff;
      break;
    case 4:
      C.LogOffMode = dmRestart;
      break;
    case 5:
      C.LogOffMode = dmShutdown;
      break;
    default:
      break;
    }
  }

  Runner.LogList.clear();
  Runner.LogList << Request.HeaderLine << StartLine(Services.Clock());
  Runner.ErrCount = 0;
  if (C.TermProgs)
    TerminatePrograms(Runner, Services);

  // Nobody can answer a password question behind a locked screen: the
  // passwords are asked for before it is locked. A cancelled question ends
  // the loop where that group would run.
  std::vector<std::optional<QString>> Passwords(std::size_t(Names.size()));
  qsizetype CancelledAt = -1;
  const std::unique_ptr<TPowerBackend> Power = Services.Power ? Services.Power() : nullptr;
  if (C.FLockScreen) {
    for (qsizetype i = 0; i < Names.size() && CancelledAt < 0; ++i) {
      const int Index = IndexOfGroup(Settings.Groups, Names[i]);
      if (Index < 0 || Settings.Groups[std::size_t(Index)].Tasks.empty() ||
          !Runner.NeedsPassword(Settings.Groups[std::size_t(Index)]))
        continue;
      QString Password;
      if (Ui.QueryPassword(Request.Caption, TGroupRunner::PasswordPrompt(Settings.Groups[std::size_t(Index)]),
                           Password))
        Passwords[std::size_t(i)] = Password;
      else
        CancelledAt = i;
      Wipe(Password);
    }
    if (Power)
      StopPowerWithRun(*Power, [&Runner] { return Runner.StopRequested(); });
    const TPowerResult Locked = Power ? Power->LockScreen() : TPowerResult{false, QString()};
    // A stop is no failure to lock: the run hears it and ends as stopped.
    if (Locked.Stopped)
      HearSessionEnd();
    else if (!Locked.Ok) {
      Runner.LogList << ErrorLine(
          FormatSafe(StarterText("The screen could not be locked: %s"), {LogName(Locked.ErrorText)}));
      ++Runner.ErrCount;
    }
  }

  for (qsizetype i = 0; i < Names.size(); ++i) {
    if (Runner.StopRequested())
      break;
    const QString& Name = Names[i];
    const int Index = IndexOfGroup(Settings.Groups, Name);
    if (Index < 0) {
      Runner.LogList << UnknownGroupLine(Name);
      ++Runner.ErrCount;
      continue;
    }
    const TTaskProperties& Group = Settings.Groups[std::size_t(Index)];
    // A group without an account runs as the user who started the run.
    Runner.LogList << GroupLine(Group.Desc, Group.User.isEmpty() ? CurrentUserName() : Group.User);
    const bool Cancelled = i == CancelledAt ||
                           !Runner.RunGroup(Group, false, Ui, Passwords[std::size_t(i)] ? &*Passwords[std::size_t(i)]
                                                                                          : nullptr);
    if (Cancelled) {
      Runner.LogList << ErrorLine(StarterText("Canceled by user"));
      break;
    }
  }
  for (std::optional<QString>& Password : Passwords)
    if (Password)
      Wipe(*Password);

  // A run ended by a signal still tells so in its log, but neither mails nor
  // powers the computer off: whoever stopped it is still at work.
  const bool Stopped = Runner.StopRequested();
  if (Stopped) {
    Runner.LogList << ErrorLine(Runner.StopText());
    ++Runner.ErrCount;
  }
  Runner.LogList << EndLine(Services.Clock());
  const bool MailDue = !Stopped && Settings.MailData.Enabled && Runner.ErrCount > 0;
  const bool PowerDue = !Stopped && Power && (C.LogOffMode != dmNone || C.SuspendMode != smNone);

  // The run log is written before anything waits on a mail server or the
  // system, so that the run is on record whatever these do; what they come
  // to is added to it. A log that cannot be written is said where the run
  // is watched, and the run does not end as a success.
  bool LogOk = true;
  const auto WriteLog = [&](const QStringList& Lines, bool Last) {
    if (!C.WriteLog || !LogOk)
      return;
    if (const int Error = AppendRunLog(Request.Files.LogName, Lines, Services.LogRetryMs, Last)) {
      Ui.ShowError(LogFileErrorText(Request.Files.LogName, Error));
      LogOk = false;
    }
  };
  WriteLog(Runner.LogList, !MailDue && !PowerDue);
  if (Stopped)
    return 1;

  QStringList Later;
  if (MailDue) {
    PrepareErrorMail(Mailer, Settings.MailData, Runner.ErrCount, Runner.LogList, Request.Caption,
                     Request.Files.SettingsFolder);
    if (const int Error = Mailer.SetWriteLogFile(Settings.MailData.WriteLog))
      Later << ErrorLine(LogFileErrorText(Mailer.Logname(), Error));
    Mailer.StopRequested = [&Runner] { return Runner.StopRequested(); };
    const QStringList Errors = Services.SendMail ? Services.SendMail(Mailer) : QStringList();
    Mailer.StopRequested = nullptr;
    Mailer.SetWriteLogFile(false);
    if (!Errors.isEmpty()) {
      Later << ErrorLine(StarterText("The error report could not be mailed:"));
      for (const QString& Error : Errors)
        Later << DetailLine(Error);
    } else if (Services.SendMail) {
      Later << MailedLine();
    }
  }
  bool PowerOk = true;
  if (PowerDue && !Runner.StopRequested()) {
    // What came before goes on record first: the system may end the run.
    WriteLog(Later, false);
    Runner.LogList << Later;
    Later.clear();
    StopPowerWithRun(*Power, [&Runner] { return Runner.StopRequested(); });
    Later << CarryOutPowerAction(C.LogOffMode, C.SuspendMode, *Power, Ui, PowerOk);
  }
  const bool StoppedLater = Runner.StopRequested();
  if (StoppedLater) {
    Later << ErrorLine(Runner.StopText());
    ++Runner.ErrCount;
  }
  Runner.LogList << Later;
  if (MailDue || PowerDue)
    WriteLog(Later, true);
  return Runner.ErrCount == 0 && PowerOk && LogOk && !StoppedLater ? 0 : 1;
}
