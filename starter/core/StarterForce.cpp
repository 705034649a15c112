#include "starter/core/StarterForce.h"

#include "common/AesLib.h"
#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/SafeWrite.h"
#include "common/WinApiUtils.h"
#include "mail/core/Mailer.h"
#include "base/power/TPowerBackend.h"

#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

// The power action after the run; false, after the error message, when the
// system refused it. The log-off mode wins over the suspend mode.
bool CarryOutPowerAction(TDownMode LogOffMode, TSuspendMode SuspendMode, TPowerBackend& Power, TStarterUi& Ui)
{
  TPowerResult Result{true, QString()};
  if (LogOffMode != dmNone) {
    if (LogOffMode == dmLogOff)
      Result = Power.LogOff();
    else if (LogOffMode == dmRestart)
      Result = Power.Reboot();
    else
      Result = Power.PowerOff();
    if (!Result.Ok)
      Ui.ShowError(ErrorLine(FormatSafe(StarterText("Error on shutting down or logging off!\r\n%s"),
                                        {Result.ErrorText})));
  } else if (SuspendMode != smNone) {
    Result = SuspendMode == smHibernate ? Power.Hibernate() : Power.Suspend();
    if (!Result.Ok)
      Ui.ShowError(ErrorLine(FormatSafe(StarterText("Error on suspending system!\r\n%s"), {Result.ErrorText})));
  }
  return Result.Ok;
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
  const TProgramsToEnd ToEnd = ProgramsToEnd(Desktop, getpid(), getuid(), Services.ProcessFacts);
  if (!ToEnd.Windows.empty()) {
    if (Services.CloseWindows)
      Services.CloseWindows(ToEnd.Windows);
    else
      (void)CloseDesktopWindows(ToEnd.Windows, std::chrono::milliseconds(Services.EndGraceMs));
  }
  const std::vector<TEndFailure> Failures =
      Services.EndPrograms ? Services.EndPrograms(ToEnd.Programs)
                           : EndPrograms(ToEnd.Programs, std::chrono::milliseconds(Services.EndGraceMs));
  for (const TEndFailure& Failure : Failures) {
    Runner.LogList << ErrorLine(FormatSafe(StarterText("Terminating of \"%s\" failed:"), {Failure.Name}));
    Runner.LogList << DetailLine(SystemErrorText(Failure.Error));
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
    const TPowerResult Locked = Power ? Power->LockScreen() : TPowerResult{false, QString()};
    if (!Locked.Ok)
      Runner.LogList << ErrorLine(FormatSafe(StarterText("The screen could not be locked: %s"), {Locked.ErrorText}));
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
  if (!Stopped)
    if (const QString Line = PowerLine(C.LogOffMode, C.SuspendMode); !Line.isEmpty())
      Runner.LogList << Line;

  // The mail goes before the log is written, so that a failed delivery is
  // in the log.
  if (!Stopped && Settings.MailData.Enabled && Runner.ErrCount > 0) {
    PrepareErrorMail(Mailer, Settings.MailData, Runner.ErrCount, Runner.LogList, Request.Caption,
                     Request.Files.SettingsFolder);
    if (const int Error = Mailer.SetWriteLogFile(Settings.MailData.WriteLog))
      Runner.LogList << ErrorLine(LogFileErrorText(Mailer.Logname(), Error));
    const QStringList Errors = Services.SendMail ? Services.SendMail(Mailer) : QStringList();
    Mailer.SetWriteLogFile(false);
    if (!Errors.isEmpty()) {
      Runner.LogList << ErrorLine(StarterText("The error report could not be mailed:"));
      for (const QString& Error : Errors)
        Runner.LogList << DetailLine(Error);
    }
  }
  // A run log that cannot be written is said where the run is watched, and
  // the run does not end as a success.
  bool LogOk = true;
  if (C.WriteLog)
    if (const int Error = AppendRunLog(Request.Files.LogName, Runner.LogList, Services.LogRetryMs)) {
      Ui.ShowError(LogFileErrorText(Request.Files.LogName, Error));
      LogOk = false;
    }
  if (Stopped)
    return 1;

  bool PowerOk = true;
  if (Power && (C.LogOffMode != dmNone || C.SuspendMode != smNone))
    PowerOk = CarryOutPowerAction(C.LogOffMode, C.SuspendMode, *Power, Ui);
  return Runner.ErrCount == 0 && PowerOk && LogOk ? 0 : 1;
}
