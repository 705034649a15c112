#include "mailbackup/ui/MailProgram.h"

#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "common/SafeWrite.h"
#include "common/StopSignals.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/TKeldraDialog.h"
#include "mailbackup/core/MailRunner.h"
#include "mailbackup/core/MailTexts.h"
#include "mailbackup/ui/MailDialogUi.h"
#include "mailbackup/ui/MailMain.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>

#include <cstdio>

using MailBackup::TMainForm;

using namespace Qt::StringLiterals;

namespace {

// Appends a line to the log of unattended runs (UTF-8, CR LF). A log that
// cannot be written is said once on stderr, where the run's messages go.
void AppendToLog(const QString& Text)
{
  static bool Reported = false;
  const QString Line = QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s) + u"  "_s +
                       QString(Text).replace(u"\r\n"_s, u" - "_s).replace(u'\n', u' ');
  const QString FileName = UnattendedLogName();
  if (const int Error = AppendLogLines(FileName, {Line}, {}); Error != 0 && !Reported) {
    Reported = true;
    std::fputs((LogFileErrorText(FileName, Error) + u'\n').toLocal8Bit().constData(), stderr);
  }
}

// The start-up state, as every start begins. Null when the start cannot go
// on (a settings file /ini: cannot name); the user was told why.
std::unique_ptr<TMailRunner> StartRunner(const TProgramContext& Program)
{
  auto Runner = std::make_unique<TMailRunner>();
  Runner->Start(Program.Arguments, QDir::currentPath(), QDir::homePath());
  if (!Runner->StartError.isEmpty()) {
    ErrorDialog(Runner->StartError);
    return nullptr;
  }
  return Runner;
}

} // namespace

TProgramRules MailProgramRules()
{
  TProgramRules Rules;
  Rules.Name = u"KeldraMail"_s;
  Rules.DesktopName = u"keldra-mail"_s;
  Rules.Domains = {u"KeldraMail"_s, u"dialogs"_s, u"Units"_s, u"mail"_s};
  Rules.FallbackVersion = u" - Vers. 4.6"_s;
  Rules.VersionParts = 3;
  Rules.Settings = MailSettingsRules();
  Rules.Unattended = [](const QStringList& Arguments) { return ParseMailCommandLine(Arguments).Force; };
  Rules.IniOption = [](const QStringList& Arguments) { return ParseMailCommandLine(Arguments).IniOption; };
  Rules.SettingsRefusedExit = mrSettingsRefused;
  return Rules;
}

std::unique_ptr<TMainForm> StartMailWindow(const TProgramContext& Program)
{
  std::unique_ptr<TMailRunner> Runner = StartRunner(Program);
  if (!Runner)
    return nullptr;
  auto Form = std::make_unique<TMainForm>(std::move(Runner));
  // Before the first show, which may ask already: the end of the session
  // closes the window as the user's close does (the main program is
  // stopped, the settings are saved).
  CloseOnSessionEnd(Form.get());
  Form->show();
  return Form;
}

int RunMailProgram(const TProgramContext& Program)
{
  if (Program.Unattended) {
    const std::unique_ptr<TMailRunner> Runner = StartRunner(Program);
    // Without its settings folder the run has no log either: the message
    // went to stderr.
    if (!Runner)
      return mrSettingsRefused;
    // The end of the session stops the main program as the window's Stop
    // does; the run ends with its result and its log.
    OnSessionEnd([Runner = Runner.get()](int) { Runner->RequestStop(); });
    // Nobody may be there to read a message: the run's start, what the
    // dialogs answer by themselves, its result and its end go into the
    // program's log.
    AppendToLog(FormatSafe(KeldraMailText("Unattended backup started: %s"),
                           {CmdLineText(QStringList{ProgramName} + Program.Arguments).trimmed()}));
    SetNonInteractiveLog(AppendToLog);
    TMailDialogUi Ui;
    // The backup's result is on record before the action after it, which
    // may end the session.
    int Backup = 0;
    const int Result = Runner->RunUnattended(Ui, [&Runner, &Backup](int Ended) {
      Backup = Ended;
      AppendToLog(Runner->MailProfile.isEmpty()
                      ? FormatSafe(KeldraMailText("Result of the backup: %s"), {UnattendedResultText(Ended)})
                      : FormatSafe(KeldraMailText("Result of the backup of profile \"%s\": %s"),
                                   {Runner->MailProfile, UnattendedResultText(Ended)}));
    });
    SetNonInteractiveLog(nullptr);
    OnSessionEnd({});
    // A signal that stopped the action after the backup is named: the
    // backup's result does not tell it.
    if (Result == mrStopped && Backup != mrStopped && SessionEndSignal() != 0)
      AppendToLog(FormatSafe(KeldraMailText("Stopped by signal %s"), {SignalName(SessionEndSignal())}));
    AppendToLog(FormatSafe(KeldraMailText("Unattended backup ended with exit code %d"), {Result}));
    return Result;
  }
  const std::unique_ptr<TMainForm> Form = StartMailWindow(Program);
  return Form ? QApplication::exec() : mrSettingsRefused;
}
