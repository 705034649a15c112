#include "common/ProgramContext.h"

#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/IniFileUtils.h"
#include "common/KeldraUtils.h"
#include "common/LangUtils.h"
#include "common/PathUtils.h"
#include "common/PrinterSettings.h"
#include "common/StopSignals.h"
#include "common/SystemInfo.h"
#include "common/Translate.h"
#include "common/WinApiUtils.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <cstdio>
#include <dlfcn.h>

using namespace Qt::StringLiterals;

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

TProgramContext PrepareProgram(const TProgramRules& Rules, const QStringList& Arguments, bool Unattended,
                               bool (*ScreenReaderRuns)())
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

  Program.Files = LocateProgramSettings(
      Rules.Settings, Rules.IniOption ? Rules.IniOption(Arguments) : QString(), SystemSettingsPlaces());
  if (!Program.Files.Error.isEmpty())
    return Program;
  SettingsFolder = Rules.IniFolderIsSettingsFolder && !Program.Files.IniFolder.isEmpty()
                       ? Program.Files.IniFolder
                       : Program.Files.Folder;
  MainSettingsFile = JoinPath(SettingsFolder, u"Keldra.ini"_s);
  CurrentUser = CurrentUserName();
  // What the programs read of the main program's settings and of the suite's
  // configuration file.
  KeldraSettings.PrinterSettings = LoadPrinterSettings(MainSettingsFile, u"Printer"_s);
  KeldraSettings.CopySettings.BufferSize =
      ReadIniInteger(MainSettingsFile, u"Config"_s, u"BufferSize"_s, 4194304);
  KeldraSettings.ViewSettings.DarkMode = ReadIniBool(SettingsFileName, u"Config"_s, u"DarkMode"_s, false);
  // Only a run that shows its window waits for the session bus's answer.
  if (ScreenReaderRuns && (!Unattended || Rules.UnattendedShowsWindow))
    ScreenReaderFlag = ScreenReaderRuns();
  return Program;
}

std::optional<int> StartWithoutWindow(int Argc, char** Argv, const TProgramRules& Rules,
                                      const std::function<int(const TProgramContext&)>& WithoutWindow)
{
  // Anything but an unattended run is the window's, whose start looks at
  // the display itself.
  const QStringList Arguments = ArgumentList(Argc, Argv).mid(1);
  if (!Rules.Unattended || !Rules.Unattended(Arguments))
    return std::nullopt;
  // The end of the session waits for the program's end from before the look
  // at the display on, which may wait. Where the window's start takes the
  // program on, the signals go over to it (a window part has a copy of its
  // own of them).
  CatchSessionEnd();
  // Before the application: without a display the program is made offscreen
  // and no dialog waits for an answer.
  SetUpDisplayOrUnattended(Argc, Argv);
  if (!PlatformShowsNoWindow(Argc, Argv)) {
    HandOverSessionEnd();
    return std::nullopt;
  }
  QCoreApplication App(Argc, Argv);
  QCoreApplication::setApplicationName(Rules.Name);
  const TProgramContext Program = PrepareProgram(Rules, Arguments, true);
  if (!Program.Files.Error.isEmpty()) {
    HandOverSessionEnd();
    return std::nullopt;
  }
  return WithoutWindow(Program);
}

int RunWindowPart(const char* File, const char* Entry, int Argc, char** Argv, int Failed)
{
  const QByteArray Path = ProgramLibraryFile(File);
  void* Library = Path.isEmpty() ? nullptr : dlopen(Path.constData(), RTLD_NOW | RTLD_LOCAL);
  using TEntry = int (*)(int, char**);
  const auto Start = Library ? reinterpret_cast<TEntry>(dlsym(Library, Entry)) : nullptr;
  if (!Start) {
    std::fprintf(stderr, "%s\n", ProgramPath.isEmpty() ? "/proc/self/exe: cannot be read" : dlerror());
    return Failed;
  }
  // The library stays loaded to the end: what it made lives until exit.
  return Start(Argc, Argv);
}
