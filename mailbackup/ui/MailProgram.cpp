#include "mailbackup/ui/MailProgram.h"

#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/IniFileUtils.h"
#include "common/SafeWrite.h"
#include "common/SettingsLocation.h"
#include "common/StopSignals.h"
#include "dialogs/PrinterSettings.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/TKeldraDialog.h"
#include "common/KeldraUtils.h"
#include "mailbackup/core/MailRunner.h"
#include "mailbackup/core/MailTexts.h"
#include "mailbackup/ui/MailDialogUi.h"
#include "mailbackup/ui/MailMain.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>

#include <cstdio>

namespace {

using namespace Qt::StringLiterals;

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

// The language and the start-up state, as every start begins. Null when the
// start cannot go on (a settings file /ini: cannot name); the user was told
// why.
std::unique_ptr<TMailRunner> StartRunner(const QStringList& Arguments)
{
  SetUpSuiteTranslation({u"KeldraMail"_s, u"dialogs"_s, u"Units"_s, u"mail"_s});
  // The desktop finds the window's program, and its icon, by this name.
  QGuiApplication::setDesktopFileName(u"keldra-mail"_s);
  auto Runner = std::make_unique<TMailRunner>();
  Runner->Start(Arguments, QDir::currentPath(), QDir::homePath());
  if (!Runner->StartError.isEmpty()) {
    ErrorDialog(Runner->StartError);
    return nullptr;
  }
  KeldraSettings.PrinterSettings = LoadPrinterSettings(MainSettingsFile, u"Printer"_s);
  KeldraSettings.ViewSettings.DarkMode = ReadIniBool(SettingsFileName, u"Config"_s, u"DarkMode"_s, false);
  return Runner;
}

} // namespace

std::unique_ptr<TMainForm> StartMailWindow(const QStringList& Arguments)
{
  std::unique_ptr<TMailRunner> Runner = StartRunner(Arguments);
  if (!Runner)
    return nullptr;
  auto Form = std::make_unique<TMainForm>(std::move(Runner));
  Form->show();
  return Form;
}

int RunMailProgram(const QStringList& Arguments)
{
  if (ParseMailCommandLine(Arguments).Force) {
    const std::unique_ptr<TMailRunner> Runner = StartRunner(Arguments);
    // Without its settings folder the run has no log either: the message
    // went to stderr.
    if (!Runner)
      return mrSettingsRefused;
    // Nobody may be there to read a message: the run's start, what the
    // dialogs answer by themselves, its result and its end go into the
    // program's log.
    AppendToLog(FormatSafe(KeldraMailText("Unattended backup started: %s"),
                           {CmdLineText(QStringList{ProgramName} + Arguments).trimmed()}));
    SetNonInteractiveLog(AppendToLog);
    TMailDialogUi Ui;
    // A stop from outside ends the run as the window's Stop does: the main
    // program is asked to end, a request to the system is given up, and no
    // action follows.
    const TStopSignals Signals([&Runner](int) { Runner->RequestStop(); });
    // The backup's result is on record before the action after it, which
    // may end the session.
    const int Result = Runner->RunUnattended(Ui, [&Runner](int Backup) {
      AppendToLog(Runner->MailProfile.isEmpty()
                      ? FormatSafe(KeldraMailText("Result of the backup: %s"), {UnattendedResultText(Backup)})
                      : FormatSafe(KeldraMailText("Result of the backup of profile \"%s\": %s"),
                                   {Runner->MailProfile, UnattendedResultText(Backup)}));
    });
    SetNonInteractiveLog(nullptr);
    AppendToLog(FormatSafe(KeldraMailText("Unattended backup ended with exit code %d"), {Result}));
    return Result;
  }
  const std::unique_ptr<TMainForm> Form = StartMailWindow(Arguments);
  return Form ? QApplication::exec() : mrSettingsRefused;
}
