#include "starter/ui/StarterProgram.h"

#include "common/BuConsts.h"
#include "common/ExtSysUtils.h"
#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/SettingsLocation.h"
#include "common/StopSignals.h"
#include "dialogs/PrinterSettings.h"
#include "dialogs/ShowMessageDlg.h"
#include "mail/core/Mailer.h"
#include "platform/session/RunAs.h"
#include "starter/core/StarterForce.h"
#include "starter/core/StarterRunner.h"
#include "starter/ui/StarterMain.h"
#include "starter/ui/StarterUiBridge.h"
#include "dialogs/StyleUtils.h"

#include <QApplication>

namespace {

using namespace Qt::StringLiterals;

int RunForce(const TStarterStart& Start)
{
  const std::unique_ptr<TRunAsBackend> RunAs = CreateRunAsBackend();
  TGroupRunner Runner(*RunAs, Start.KeldraPath, Start.Files.AIniPath, Start.ProgVersName);
  TStopSignals Signals([&Runner](int Signal) { Runner.RequestStop(Signal); });
  TStarterUiBridge Ui;
  TmMailer Mailer(ReadMailerCertificates(SettingsFileName, ProgramPath));
  Mailer.SetContentType(ctUtf8);
  TForceRequest Request;
  Request.CommandLine = Start.CommandLine;
  Request.Files = Start.Files;
  Request.KeldraPath = Start.KeldraPath;
  Request.Caption = Start.ProgVersName;
  Request.HeaderLine = ProgramVersionLine(4);
  return RunUnattended(Request, Start.Settings, Runner, Ui, Mailer, SystemForceServices());
}

} // namespace

TStarterStart ReadStarterStart(const QStringList& Arguments)
{
  TStarterStart S;
  GetStandardFolders(S.AppPath, S.UserPath, S.ProgPath);
  SetUpSuiteTranslation({u"KeldraStarter"_s, u"dialogs"_s, u"Units"_s, u"mail"_s});
  SetDateTimeFormatsFromLocale();
  SetUpVersionCaption(u"KeldraStarter"_s, u" - Vers. 4.4"_s, CopyrightText(), QString(), 4, S.ProgVersName,
                      S.ProgVersDate);
  S.JobDir = WithTrailingDelimiter(S.UserPath) + u"Keldra/"_s;
  S.KeldraPath = LocateMainProgram();
  S.CommandLine = ParseStarterCommandLine(Arguments);
  S.Files = LocateStarterFiles(S.CommandLine.AIniPath, SystemSettingsPlaces(), ProgramName);
  if (!S.Files.Error.isEmpty())
    return S;
  SettingsFolder = S.Files.SettingsFolder;
  MainSettingsFile = S.Files.MainSettingsFile;
  CurrentUser = CurrentUserName();
  KeldraSettings.PrinterSettings = LoadPrinterSettings(MainSettingsFile, u"Printer"_s);
  S.Settings = LoadStarterSettings(S.Files.IniName);
  // The first group named on the command line is the current one.
  if (!S.CommandLine.LastTask.isEmpty())
    S.Settings.LastTask = S.CommandLine.LastTask;
  return S;
}

int RunStarterProgram(const QStringList& Arguments)
{
  const TStarterStart Start = ReadStarterStart(Arguments);
  if (!Start.Files.Error.isEmpty()) {
    ErrorDialog(Start.Files.Error);
    return 1;
  }
  if (Start.CommandLine.Force)
    return RunForce(Start);
  // The desktop finds the window's program, and its icon, by this name; the
  // start-up look gives the windows the icon of that name.
  QGuiApplication::setDesktopFileName(u"keldra-starter"_s);
  ApplyStartStyle(Start.CommandLine.UseDarkMode, SettingsFileName);
  TMainForm Form(Start);
  // A signal stops a run the window waits for, whose end then closes the
  // window; otherwise it closes the window at once, which saves the settings.
  TStopSignals Signals([&Form](int Signal) {
    if (Form.Running())
      Form.Runner().RequestStop(Signal);
    else
      Form.close();
  });
  Form.show();
  return QApplication::exec();
}
