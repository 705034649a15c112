#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

// What the programs of the suite share about the suite itself: its settings
// folder, where the main backup program is installed, carrying a program's
// settings file over from the default folder or the previous version, the
// main program's log folder and exit codes, options for another program's
// command line, and the texts of captions and the about box. Nothing here
// throws.
//
// Configuration files: the user's $XDG_CONFIG_HOME/Keldra6.conf may move the
// settings folder ([Keldra6] IniPath); the first Keldra6.conf of
// $XDG_CONFIG_DIRS (default /etc/xdg) may name the main program
// ([Keldra6] Program).

// --- Settings folder and main program ---

// The default settings folder $XDG_CONFIG_HOME/Keldra6/ (not created), the
// user's Documents folder and the program-files folder, each with a trailing
// '/'.
void GetStandardFolders(QString& SettingsFolder, QString& DocumentsFolder, QString& ProgramFilesFolder);

// The first two results of GetStandardFolders.
void GetSettingsAndDocFolders(QString& SettingsFolder, QString& DocumentsFolder);

// [Keldra6] IniPath of $XDG_CONFIG_HOME/Keldra6.conf with a trailing '/'; a
// relative value lies below $XDG_CONFIG_HOME, as the relative default of the
// start-up does. Default as given when the file, the key or the value is
// missing or empty, or the file cannot be read.
QString SettingsFolderFromRegistry(const QString& Default);

// Makes Folder with its missing parents, each new folder with mode 0700,
// since settings files may hold enciphered passwords; folders that exist keep
// their mode. True when Folder is a directory afterwards.
[[nodiscard]] bool CreateSettingsFolder(const QString& Folder);

// The absolute name of the main program, an executable regular file named
// "Keldra", looked for in this order, the first found winning:
//   1. the running program's own folder (ProgramPath);
//   2. [Keldra6] Program of the first Keldra6.conf in $XDG_CONFIG_DIRS, when
//      it is absolute and names a file "Keldra";
//   3. the folders of PATH, where empty and relative entries are skipped.
// Never the current folder, so a program planted in whatever folder the
// program was started from is not run. Empty when none is found.
QString LocateMainProgram();

// When FileName is missing and the file of the same name exists in the
// default settings folder, copies it to FileName (attributes and time
// included) and answers true; true without copying when FileName is that very
// file. False in every other case, a failed copy included, so that the caller
// goes on to CopySettingsFromOldVersion.
[[nodiscard]] bool CopySettingsFromDefaultFolder(const QString& FileName);

// When FileName is missing and BaseFolder/Keldra5/ holds a file of the same
// name, copies it to FileName; a failed copy is ignored.
void CopySettingsFromOldVersion(const QString& BaseFolder, const QString& FileName);

// The folder of the main program's logs with a trailing '/':
// KeldraSettings.Directories.LogDir when set, else SettingsFolder when set,
// else $XDG_CONFIG_HOME.
QString MainLogFolder();

// --- Main program results ---

// The exit code of a stand-in for the main program that was asked for what
// only the main program does: editing, cleaning up or verifying a task.
constexpr std::int32_t NeedsMainProgramExit = 10;

// The translated text of an exit code of the main program followed by "!":
// 1 "Task not found", 2 "Destination path not found", 3 "Source directory
// not found", 4 "Errors during backup", 5 "The backup was aborted by the user
// or due to an error", 6 "Invalid task configuration", NeedsMainProgramExit
// "Editing, cleaning up and verifying tasks need the main backup program",
// any other "Unexpected error".
QString MainProgramExitText(std::int32_t Code);

// --- Command-line options ---
// Programs are started with an argument vector, never through a shell, so
// the builders give arguments as they are; only CmdLineText quotes, for
// showing a command line or writing it to a log.

// The argument "/" + Name.
QStringList CmdLineOption(const QString& Name);

// The argument "/" + Name + ":" + Value.
QStringList CmdLineOptionValue(const QString& Name, const QString& Value);

// CmdLineOptionValue with the decimal text of Value.
QStringList CmdLineOptionInt(const QString& Name, std::int32_t Value);

// Arguments as a command line for display: each preceded by a blank, and put
// in double quotes (inner double quotes doubled) when it holds a blank.
QString CmdLineText(const QStringList& Arguments);

// --- Captions and the about box ---

// The display name (ProgramVersionInfo.InternalName), then " - " + Sub when
// Sub is not empty, then " [" + the name of FileName without folder + "]"
// when FileName is not empty.
QString FormCaptionText(const QString& Sub, const QString& FileName);

// " - 64-bit" when IsNative64Bit is set, else " - 32-bit".
QString BitnessText();

// Display name + BitnessText, then " (" + ProgramVersionText(Parts) + ")"
// when Parts > 0.
QString ProgramVersionLine(std::int32_t Parts);

// The translated "User name: " followed by CurrentUser.
QString UserNameText();

// The translated "no ", "1st ", "2nd ", "3rd " for 0 to 3, else N and "th ".
QString OrdinalText(std::int32_t N);

// The copyright line of the main windows.
QString CopyrightText();

// Display name + BitnessText + " (Version <full version>) - " + Extra, CR LF
// and the copyright line; then, when FileName has version
// information, CR LF + "Part of program package:" + CR LF + its internal name
// + BitnessText (and " (" + FormatVersionText(its version, Parts) + ")" when
// Parts > 0).
QString AboutText(const QString& Extra, const QString& FileName, std::int32_t Parts);

// -1, 0 or 1 as the date-times A and B compare, each read with the user's
// locale formats (short or long date, with or without a time); a text that
// does not read as a date-time counts as the zero date-time 1899-12-30.
int CompareDateTexts(const QString& A, const QString& B);

// Time as the logs and lists show a date and time: the locale's short date
// and its long time, without the time zone the long format may end with.
QString DateTimeText(const QDateTime& Time);

// --- Sizes and keys ---

// FormatByteSize with decimal units when KeldraSettings.LogSettings.
// DecimalSizes is set, else units of 1024, and the locale's decimal
// separator.
QString FormatSizeBySettings(std::int64_t Size, bool DropWholeDecimals);

// The AES key mode for a password whose container names none: 0 for an empty
// password, 1 (AES-128) for 1 to 15 bytes, 3 (AES-256) from 16 bytes on.
// Password is the byte form the cipher uses (PasswordBytes).
std::int32_t KeyModeFromPassword(const QByteArray& Password);
