#include "dialogs/ProgramStart.h"

#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/IniFileUtils.h"
#include "common/KeldraUtils.h"
#include "common/LangUtils.h"
#include "common/PathUtils.h"
#include "common/StopSignals.h"
#include "common/SystemInfo.h"
#include "common/Translate.h"
#include "common/WinApiUtils.h"
#include "dialogs/PrinterSettings.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/TKeldraDialog.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <cstdio>

using namespace Qt::StringLiterals;

bool ProgramHasScreen()
{
  const QString Platform = QGuiApplication::platformName();
  return Platform != QLatin1String("offscreen") && Platform != QLatin1String("minimal");
}

bool CheckProgramScreen(const QString& ProgramName, bool Unattended)
{
  if (Unattended || ProgramHasScreen() || !IsNonInteractive())
    return true;
  // The program has not set up its language yet: the message is the only
  // text it shows.
  SetUpSuiteTranslation({QStringLiteral("Units")});
  const QString Text = UnitsText("%1 is a window program and there is no display to show it on.\n"
                                 "Start it on a desktop session, or under a virtual display: xvfb-run -a %1")
                           .arg(ProgramName);
  std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
  return false;
}

void LoadQtTranslations()
{
  static QPointer<QTranslator> Loaded;
  delete Loaded;
  if (LanguageCode.isEmpty() || LanguageCode == u"en"_s)
    return;
  // qt_<language> takes Qt's modules' catalogs along (qtbase: the file
  // dialogs, the standard buttons, the edit fields' context menus).
  auto* Translator = new QTranslator(QCoreApplication::instance());
  if (Translator->load(u"qt_"_s + LanguageCode, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(Translator))
    Loaded = Translator;
  else
    delete Translator;
}

TProgramContext PrepareProgram(const TProgramRules& Rules, const QStringList& Arguments, bool Unattended)
{
  TProgramContext Program;
  Program.Arguments = Arguments;
  Program.Unattended = Unattended;
  // The language first: a settings file the start refuses is said in it.
  SetUpSuiteTranslation(Rules.Domains);
  LoadQtTranslations();
  if (Rules.LocaleDateFormats)
    SetDateTimeFormatsFromLocale();
  SetUpVersionCaption(Rules.Name, Rules.FallbackVersion, CopyrightText(), QString(), Rules.VersionParts,
                      Program.Caption, Program.BuildDate);

  Program.Files = LocateProgramSettings(Rules.Settings, Rules.IniOption ? Rules.IniOption(Arguments) : QString(),
                                        SystemSettingsPlaces());
  if (!Program.Files.Error.isEmpty())
    return Program;
  SettingsFolder = Rules.IniFolderIsSettingsFolder && !Program.Files.IniFolder.isEmpty() ? Program.Files.IniFolder
                                                                                         : Program.Files.Folder;
  MainSettingsFile = JoinPath(SettingsFolder, u"Keldra.ini"_s);
  CurrentUser = CurrentUserName();
  // What the programs read of the main program's settings and of the suite's
  // configuration file.
  KeldraSettings.PrinterSettings = LoadPrinterSettings(MainSettingsFile, u"Printer"_s);
  KeldraSettings.CopySettings.BufferSize = ReadIniInteger(MainSettingsFile, u"Config"_s, u"BufferSize"_s, 4194304);
  KeldraSettings.ViewSettings.DarkMode = ReadIniBool(SettingsFileName, u"Config"_s, u"DarkMode"_s, false);
  return Program;
}

int RunPreparedProgram(const TProgramRules& Rules, const QStringList& Arguments, bool Unattended,
                       const std::function<int(const TProgramContext&)>& Run)
{
  const TProgramContext Program = PrepareProgram(Rules, Arguments, Unattended);
  if (!Program.Files.Error.isEmpty()) {
    // Without its settings folder an unattended run has no log either: the
    // message goes to standard error.
    ErrorDialog(Program.Files.Error);
    return Rules.SettingsRefusedExit;
  }
  return Run(Program);
}

int StartProgram(int Argc, char** Argv, const TProgramRules& Rules,
                 const std::function<int(const TProgramContext&)>& Run,
                 const std::function<int(const TProgramContext&)>& WithoutWindow)
{
  // Before the application: without a display the program is made offscreen
  // and no dialog waits for an answer; the end of the session waits for the
  // program's end.
  SetUpDisplayOrUnattended(Argc, Argv);
  CatchSessionEnd();
  const auto IsUnattended = [&Rules](const QStringList& Arguments) {
    return Rules.Unattended && Rules.Unattended(Arguments);
  };
  if (WithoutWindow && PlatformShowsNoWindow(Argc, Argv)) {
    const QStringList Arguments = ArgumentList(Argc, Argv).mid(1);
    if (IsUnattended(Arguments)) {
      QCoreApplication App(Argc, Argv);
      QCoreApplication::setApplicationName(Rules.Name);
      return RunPreparedProgram(Rules, Arguments, true, WithoutWindow);
    }
  }
  QApplication App(Argc, Argv);
  QApplication::setApplicationName(Rules.Name);
  // The forms make their read-only fields tab stops for a screen reader.
  ScreenReaderFlag = ScreenReaderActive();
  // Until the program tells its own end, the end of the session closes the
  // dialogs of the start (a question answered as Cancel).
  OnSessionEnd([](int) { EndWindows([] {}); });
  // What the application left of the arguments, paths with their bytes.
  const QStringList Arguments = ArgumentList(Argc, Argv).mid(1);
  const bool RunsUnattended = IsUnattended(Arguments);
  if (!CheckProgramScreen(Rules.Name, RunsUnattended))
    return ProgramNoScreenExit;
  // The desktop finds the window's program, and its icon, by this name.
  QGuiApplication::setDesktopFileName(Rules.DesktopName);
  return RunPreparedProgram(Rules, Arguments, RunsUnattended, Run);
}

void EndWindows(std::function<void()> CloseMain)
{
  if (QWidget* Popup = QApplication::activePopupWidget())
    Popup->close();
  bool Closed = false;
  // A dialog that may not close now (one that waits for work it cannot stop)
  // stays; the main window's close then waits as its own rule says.
  while (QWidget* Modal = QApplication::activeModalWidget()) {
    if (!Modal->close())
      break;
    Closed = true;
  }
  // The main window closes once the loops of the dialogs closed have
  // returned: what opened them may belong to it.
  if (Closed)
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [CloseMain = std::move(CloseMain)] { EndWindows(CloseMain); },
        Qt::QueuedConnection);
  else
    CloseMain();
}

void CloseOnSessionEnd(QWidget* Window)
{
  OnSessionEnd([Window = QPointer<QWidget>(Window)](int) {
    EndWindows([Window] {
      if (Window)
        Window->close();
    });
  });
}
