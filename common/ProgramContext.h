#pragma once

#include "common/SettingsLocation.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A program's whole life, the same in all five: its start, in one order,
// before any window exists, and its end when the session ends.
//
// The start:
// 1. before the application, SIGTERM, SIGINT and SIGHUP are caught
//    (CatchSessionEnd, common/StopSignals.h), then SetUpDisplayOrUnattended
//    (common/InitProg.h): a display that is not set, cannot be reached or
//    does not answer within DisplayAnswerTime makes the run offscreen and
//    non-interactive;
// 2. the application, and CheckProgramScreen (dialogs/ProgramStart.h): a program nobody can see with
//    nothing to do without its window ends with ProgramNoScreenExit;
// 3. the language: the suite's catalogs of the program's text domains and
//    Qt's own catalogs for its file dialogs, buttons and menus;
// 4. the settings: LocateProgramSettings with the program's rules and the
//    value of its /ini: option (a value that names no usable settings file
//    ends the program with the message and the program's SettingsRefusedExit),
//    then the globals (SettingsFolder, MainSettingsFile, CurrentUser, the
//    parts of KeldraSettings the programs read, the date and time formats,
//    ProgramVersionInfo, and, on the way to a window only, ScreenReaderFlag),
//    set once, before any window exists.
// The program is then handed the result as a TProgramContext.
//
// The end: each program tells OnSessionEnd (common/StopSignals.h) how it
// ends, as its own close or Stop ends it; a program with windows closes its
// main window through EndWindows (dialogs/ProgramStart.h).

// The exit code of a program that ended for want of a screen.
constexpr int ProgramNoScreenExit = 2;

// What a program tells the start about itself.
struct TProgramRules
{
  QString Name;        // "KeldraRestore": the application's name and the messages'
  QString DesktopName; // "keldra-restore": the desktop finds the window's program and icon by it
  QStringList Domains; // the text domains: the program's own, "dialogs", "Units", ...
  // The version's fallback and the parts shown (SetUpVersionCaption).
  QString FallbackVersion;
  int VersionParts = 4;
  TSettingsRules Settings;
  // The folder of a settings file /ini: names is the settings folder for
  // the whole run (KeldraStarter's logs and the main program's settings lie
  // beside it); otherwise the suite's settings folder stays.
  bool IniFolderIsSettingsFolder = false;
  // The date and time formats follow the user's locale
  // (SetDateTimeFormatsFromLocale); otherwise they keep their defaults.
  bool LocaleDateFormats = true;
  // Whether the command line asks for a run that needs no window; none:
  // never.
  std::function<bool(const QStringList& Arguments)> Unattended;
  // Where there is a screen, an unattended run shows the program's window
  // all the same (KeldraWatchdog's in the tray, KeldraDevice's progress).
  bool UnattendedShowsWindow = false;
  // The value of /ini: on the command line; none: the program takes none.
  std::function<QString(const QStringList& Arguments)> IniOption;
  // The exit code when /ini: names no usable settings file.
  int SettingsRefusedExit = 1;
};

// What the start hands the program: the command line, whether it runs
// unattended, where its settings lie, its caption. The globals are set.
struct TProgramContext
{
  QStringList Arguments; // without the program name
  bool Unattended = false;
  TSettingsFiles Files;
  QString Caption;   // the program's name and version (SetUpVersionCaption)
  QString BuildDate; // the program file's date
};

// Steps 3 and 4 of the start, once the application exists: the language and
// the settings, and the globals. Files.Error set: /ini: names no usable
// settings file, and nothing but the language was set up. The program
// blocks and the tests that make a program's window without main() start
// here. ScreenReaderRuns is how a start with windows asks whether a screen
// reader runs (ScreenReaderActive, which asks the session bus): its answer
// goes into ScreenReaderFlag only where the run shows a window (not
// Unattended, or Rules.UnattendedShowsWindow); without it the flag stays.
TProgramContext PrepareProgram(const TProgramRules& Rules, const QStringList& Arguments, bool Unattended,
                               bool (*ScreenReaderRuns)() = nullptr);

// Loads Qt's own catalogs (file dialogs, standard buttons, context menus)
// for LanguageCode, in place of those loaded before; none for English or a
// language Qt has none for. Needs a QCoreApplication.
void LoadQtTranslations();

// The start of a program whose unattended run needs no window at all, up to
// where it would need the window system: where Rules says the command line
// asks for an unattended run, step 1, then, where the platform shows no
// window, the rest of the start under a QCoreApplication and WithoutWindow's
// exit code. Nothing (no application made) where the program needs its
// windows' start (StartProgram) instead; so also where the settings cannot
// be used, which that start says as it says it for every program. The
// signals caught meanwhile are handed over to that start
// (HandOverSessionEnd).
std::optional<int> StartWithoutWindow(int Argc, char** Argv, const TProgramRules& Rules,
                                      const std::function<int(const TProgramContext& Program)>& WithoutWindow);

// Loads the library File from lib/keldra beside the folder of the program's
// own file, and hands the program's start to its function Entry, whose
// answer is the exit code:
// a program's window part, loaded only for a window. Failed, with the
// reason on standard error, where the library or its entry cannot be
// loaded.
int RunWindowPart(const char* File, const char* Entry, int Argc, char** Argv, int Failed);
