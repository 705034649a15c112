/*
 * Wires up KeldraStarter's start. StarterProgramRules tells the shared start code the program's
 * names, its settings rules and how to read /force and /ini from the arguments. ReadStarterStart
 * gathers the folders, command line, files and settings once. RunStarterProgram then either runs
 * the groups unattended through RunForce or shows the main window until the event loop returns.
 * Both paths register an OnSessionEnd handler before running and clear it with an empty handler
 * before returning, so the handler never outlives the runner or window it captures.
 */
#include "starter/ui/StarterProgram.h"

#include "common/BuConsts.h"
#include "common/ExtSysUtils.h"
#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/StopSignals.h"
#include "mail/core/Mailer.h"
#include "platform/session/RunAs.h"
#include "starter/core/StarterForce.h"
#include "starter/core/StarterRunner.h"
#include "starter/ui/StarterMain.h"
#include "starter/ui/StarterUiBridge.h"
#include "dialogs/StyleUtils.h"

#include <QApplication>
#include <QPointer>

using Starter::TMainForm;

using namespace Qt::StringLiterals;

namespace {

// Runs the groups with no window. It builds a runner over the run-as backend, a bridge with no
// window and a UTF-8 mailer, fills a request from the start data, and returns the exit code
// RunUnattended gives.
int RunForce(const TStarterStart& Start)
{
  const std::unique_ptr<TRunAsBackend> RunAs = CreateRunAsBackend();
  // RunAs is declared before Runner, so it is destroyed after it.
  TGroupRunner Runner(*RunAs, Start.KeldraPath, Start.Files.AIniPath, Start.ProgVersName);
  // The end of the session stops the run: the main program's instances are
  // ended, and the run writes its log.
  OnSessionEnd([&Runner](int Signal) { Runner.RequestStop(Signal); });
  TStarterUiBridge Ui;
  TmMailer Mailer(ReadMailerCertificates(SettingsFileName, ProgramPath));
  Mailer.SetContentType(ctUtf8);
  TForceRequest Request;
  Request.CommandLine = Start.CommandLine;
  Request.Files = Start.Files;
  Request.KeldraPath = Start.KeldraPath;
  Request.Caption = Start.ProgVersName;
  Request.HeaderLine = ProgramVersionLine(4);
  const int Result = RunUnattended(Request, Start.Settings, Runner, Ui, Mailer, SystemForceServices());
  // Cleared while Runner is still alive, because the handler holds Runner by reference.
  OnSessionEnd({});
  return Result;
}

} // namespace

TProgramRules StarterProgramRules()
{
  TProgramRules Rules;
  Rules.Name = u"KeldraStarter"_s;
  Rules.DesktopName = u"keldra-starter"_s;
  Rules.Domains = {u"KeldraStarter"_s, u"dialogs"_s, u"Units"_s, u"mail"_s};
  Rules.FallbackVersion = u" - Vers. 4.4"_s;
  Rules.Settings = StarterSettingsRules(ProgramName);
  Rules.IniFolderIsSettingsFolder = true;
  // Each lambda parses the whole argument list again and keeps only one field of the result.
  Rules.Unattended = [](const QStringList& Arguments) { return ParseStarterCommandLine(Arguments).Force; };
  Rules.IniOption = [](const QStringList& Arguments) { return ParseStarterCommandLine(Arguments).AIniPath; };
  return Rules;
}

TStarterStart ReadStarterStart(const TProgramContext& Program)
{
  TStarterStart S;
  GetStandardFolders(S.AppPath, S.UserPath, S.ProgPath);
  S.ProgVersName = Program.Caption;
  S.ProgVersDate = Program.BuildDate;
  S.JobDir = WithTrailingDelimiter(S.UserPath) + u"Keldra/"_s;
  S.KeldraPath = LocateMainProgram();
  S.CommandLine = ParseStarterCommandLine(Program.Arguments);
  S.Files = StarterFilesOf(Program.Files, ProgramName);
  // With a file error the settings stay default-constructed and the command-line task is not
  // applied; the caller sees Files.Error.
  if (!S.Files.Error.isEmpty())
    return S;
  S.Settings = LoadStarterSettings(S.Files.IniName);
  // The first group named on the command line is the current one.
  if (!S.CommandLine.LastTask.isEmpty())
    S.Settings.LastTask = S.CommandLine.LastTask;
  return S;
}

int RunStarterProgram(const TProgramContext& Program)
{
  const TStarterStart Start = ReadStarterStart(Program);
  // Checked before any style or window is set up, so an unattended run never touches the window
  // code.
  if (Start.CommandLine.Force)
    return RunForce(Start);
  ApplyStartStyle(Start.CommandLine.UseDarkMode, SettingsFileName);
  TMainForm Form(Start);
  // The end of the session stops a run the window waits for, as the
  // run's own end, and closes the window, which saves the settings.
  OnSessionEnd([Form = QPointer<TMainForm>(&Form)](int Signal) {
    if (Form && Form->Running())
      Form->Runner().RequestStop(Signal);
    // Form is captured again by value, so the deferred close checks the pointer once more when it
    // runs.
    EndWindows([Form] {
      if (Form)
        Form->close();
    });
  });
  Form.show();
  const int Result = QApplication::exec();
  // Cleared after exec returns but before Form goes out of scope.
  OnSessionEnd({});
  return Result;
}
