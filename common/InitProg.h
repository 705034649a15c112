#pragma once

#include "common/WinApiUtils.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

// What a program knows about itself from its start: its folder and name, the
// suite configuration file from which the language is read, and its version.

// Folder of the running program file with a trailing '/' (from
// /proc/self/exe); empty when the system does not tell it.
extern QString ProgramPath;
// File name of the running program without folder and extension; the default
// base name of the configuration file and of each program's own settings and
// log files.
extern QString ProgramName;
// Full name of the suite configuration file; set by SetUpTranslation and
// ReadLanguageSetting, empty before.
extern QString SettingsFileName;
// The running program's version information, filled by SetUpVersionInfo:
// InternalName is the display name, Version the full version, Comments the
// version text ("Version 6.0.0").
extern TFileVersionInfo ProgramVersionInfo;

// The file File of the libraries the programs load only when they need
// them (a window part, a device backend): lib/keldra beside the folder of
// the program's own file, found by that file (ProgramPath), never by a
// search path. Empty where ProgramPath is.
QByteArray ProgramLibraryFile(const char* File);

// The rule every program follows before it creates its QApplication, so that
// a run with nobody at the screen (a scheduled /force run) neither aborts for
// want of a display nor waits for an answer. It looks at the environment and
// the arguments only (no widget exists yet) and changes only the environment
// of the process:
// - no Qt platform chosen (QT_QPA_PLATFORM empty, no -platform argument) and
//   no display that answers (DisplayAnswers): the platform becomes
//   "offscreen" and the run non-interactive (KELDRA_NONINTERACTIVE=1);
// - "offscreen" or "minimal" chosen, where nobody sees a dialog: the run
//   becomes non-interactive unless KELDRA_NONINTERACTIVE is set already (a
//   test that answers a program's dialogs itself sets it to 0).
// True when the run is non-interactive afterwards. Once the application
// exists, CheckProgramScreen (dialogs/ProgramStart.h) ends a window program
// that nobody can see and that has nothing to do without its window.
bool SetUpDisplayOrUnattended(int Argc, const char* const* Argv);

// How long the look at the display waits for its answer: a server that
// takes the connection and stays silent counts as none after it.
inline constexpr std::chrono::milliseconds DisplayAnswerTime{5000};

// Whether the display the window system would be opened on answers within
// Within: the X server DISPLAY names takes a connection from this user (a
// server that is gone, or one that turns us away, as a session's server
// does after its user logged out, does not); without DISPLAY, the Wayland
// compositor whose socket WAYLAND_DISPLAY names (in XDG_RUNTIME_DIR unless
// absolute) answers a round trip. One connection, closed at once, made by a
// child process that is ended when it has no answer in time: no window
// system is started, and this process never waits longer.
bool DisplayAnswers(std::chrono::milliseconds Within = DisplayAnswerTime);

// Whether the Qt platform chosen by the arguments or the environment, as the
// rule above leaves it, shows windows to nobody: "offscreen" or "minimal".
bool PlatformShowsNoWindow(int Argc, const char* const* Argv);

// The bound of what a program waits for on its display, from before the
// application is made to the end of the process: the display may answer
// the look and hang at the next connection, or freeze once the window is
// up, and a program waits on it without a deadline wherever the window
// system asks the display something (a window shown or closed, a repaint,
// the application's end).
// - The start: where the start has waited without working (its thread used
//   no processor time) for DisplayAnswerTime in a row, or for a moment once
//   a signal of the session's end came, the display counts as none: the
//   program starts again as one without a display (the rule above), the
//   same program file with the same arguments but -platform, on the
//   offscreen platform and non-interactive, and the signals caught and not
//   yet read are held for that start (HandOverSessionEnd), which hears them
//   as soon as it catches them.
// - The run (Release): where the main thread has not turned its event loop
//   for DisplayAnswerTime in an unattended run, or for a moment once a
//   signal came, and the display does not answer a new connection either,
//   the display is lost: the application's connection is cut (every wait on
//   it ends with the connection's error), and so is a display that goes
//   away by itself. The window system is no longer asked anything, nobody
//   answers a question any more (DisplayLost), and what the program said
//   on OnDisplayLost runs: it ends, goes on without its windows, or starts
//   again as one without a display (StartAgain).
// - The end (Ending): what follows the program's work (the application's
//   end) gets DisplayAnswerTime, or a moment once a signal came; then the
//   process ends with the program's exit code.
// Nothing is watched where the platform shows no window.
class TDisplayBound
{
public:
  TDisplayBound(int Argc, const char* const* Argv);
  ~TDisplayBound();
  TDisplayBound(const TDisplayBound&) = delete;
  TDisplayBound& operator=(const TDisplayBound&) = delete;

  // The application exists: its start is no longer watched. Connection is
  // its connection to the X server (an xcb_connection_t) and Xlib the X
  // library's display over it (a Display), null on another platform;
  // Unattended: the run has nobody to answer it, so that a display that
  // holds it is given up without a signal. Again: nothing.
  void Release(void* Connection, void* Xlib, bool Unattended);
  // The program's work ended with Exit, its log written: the rest of the
  // process is bounded from now on.
  void Ending(int Exit);
  // The program starts again as one without a display, as at its start,
  // the signals it heard handed over: for a run whose window goes on
  // asking the display that is lost. Only once the display was watched.
  [[noreturn]] void StartAgain();

  // The thread that watches, and what it knows (InitProgDisplay.cpp).
  struct TWatch;

private:
  std::unique_ptr<TWatch> FWatch;
};

// True once the program lost its display (TDisplayBound): nobody sees its
// windows or answers their questions any more.
bool DisplayLost();
// Lost runs on the main thread once the display is lost, in place of what
// was told before; an empty Lost does nothing.
void OnDisplayLost(std::function<void()> Lost);

// The arguments Argv[0] to Argv[Argc - 1], each read as a file name
// (DecodeFileName): a path that is no UTF-8 keeps its bytes, where
// QCoreApplication::arguments() would stand U+FFFD in for them. After the
// application is made, Argc and Argv hold what it left of them.
QStringList ArgumentList(int Argc, const char* const* Argv);

// The user's application-data folder ($XDG_CONFIG_HOME).
QString AppDataPath();

// AppDataPath, '/' and SubFolder; with Create true the folder is made with all
// missing parents. ProgramPath instead when the application-data folder is
// unknown, or when Create is true and the folder cannot be made.
QString AppDataSubFolder(const QString& SubFolder, bool Create);

// The user's Documents folder.
QString DocumentsPath();

// The program-files folder.
QString ProgramFilesPath();

// The translated word "Version", a blank, and Version cut to its first Parts
// dot-separated components: components are removed from the end while the
// number of dots is at least Parts ('6.2.5.0' and 3 give 'Version 6.2.5'); a
// version of fewer components stays whole. Parts below 1 keep the first
// component.
QString FormatVersionText(const QString& Version, int Parts);

// FormatVersionText of ProgramVersionInfo.Version; when that is empty, of the
// program file's version without its last component (ShortFileVersion), or of
// Default when the file has no version information.
QString ProgramVersionText(int Parts, const QString& Default);

// Fills ProgramVersionInfo from the program file (ReadVersionInfo: the build's
// version for the running program). When the file has version information and
// no InternalName, InternalName := Name; when it has none, InternalName :=
// Name, Version := FallbackVersion, Copyright := Copyright. Then Comments :=
// ProgramVersionText(Parts, "0.0.0.0"). Title := InternalName, VersionSuffix
// := " (" + Comments + ")", BuildDate := the program file's last-write date
// as a short date of the user's locale (empty when the file is unknown). Extra
// has no effect.
void SetUpVersionInfo(const QString& Name, const QString& FallbackVersion, const QString& Copyright,
                      const QString& Extra, int Parts, QString& Title, QString& VersionSuffix,
                      QString& BuildDate);

// SetUpVersionInfo, then Caption := Title + VersionSuffix (the display name
// followed by ' (Version 6.0.0)').
void SetUpVersionCaption(const QString& Name, const QString& FallbackVersion, const QString& Copyright,
                         const QString& Extra, int Parts, QString& Caption, QString& BuildDate);
