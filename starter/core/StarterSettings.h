#pragma once

#include "common/SettingsLocation.h"
#include "starter/core/StarterMail.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// KeldraStarter's backup groups and its settings file KeldraStarter.ini.

// One entry of a group's task list: a backup task file and whether it runs.
struct TTaskEntry
{
  QString Path;
  bool Checked = true;
  bool operator==(const TTaskEntry&) const = default;
};

// One backup group: task files run by the main program under one account.
struct TTaskProperties
{
  QString Desc;      // the group's name
  QString User;      // user, or domain\user
  QString Pwd;       // fixed password; empty when none is stored
  QString AltLogDir; // log folder passed to the main program
  bool PwdPrompt = true;
  bool NoSplash = false;
  bool PlaySound = false; // a new group is quiet; a stored one without the key plays
  bool ParProc = false;
  bool RunAs = false;
  std::int32_t Index = 0;      // position when it was added; written, never read
  std::int32_t Delay = 5;      // status window time (WaitTime)
  std::int32_t StartDelay = 0; // seconds between parallel starts
  std::int32_t Status = 1;     // status window mode, 0 to 4
  std::vector<TTaskEntry> Tasks;

  explicit TTaskProperties(QString ADesc = QString()) : Desc(std::move(ADesc)) {}
  // Everything but Desc and Index back to the values of a new group.
  void Reset();
  void ClearTasks() { Tasks.clear(); }
  int AddTask(const QString& AFilename, bool AEnabled);
  bool IsChecked(int AIndex) const;
  void RemoveTask(int AIndex);
  bool operator==(const TTaskProperties&) const = default;
};

// The application start dialog's section [Applications] is kept by that
// dialog; everything else of KeldraStarter.ini is here.
struct TStarterSettings
{
  std::optional<int> Top, Left;     // main window position; unset: where it opens
  std::optional<int> Height, Width; // main window client size; unset: its first size
  QString LastTask;
  QString LastDir;
  Starter::TMailData MailData;
  std::vector<TTaskProperties> Groups;
};

// The position of the group named Name (letter case ignored); -1 when none.
int IndexOfGroup(const std::vector<TTaskProperties>& Groups, const QString& Name);

// The names of all groups.
QStringList GroupNames(const std::vector<TTaskProperties>& Groups);

// Where KeldraStarter keeps its files this run.
struct TStarterFiles
{
  QString SettingsFolder;   // with a trailing '/'
  QString IniName;          // KeldraStarter.ini
  QString AIniPath;         // folder of an explicit settings file, else empty
  QString LogName;          // KeldraStarter.log beside IniName
  QString MainSettingsFile; // Keldra.ini in the settings folder
  QString Error;            // why /ini names no usable settings file (translated); else empty
};

// Where the settings lie (LocateProgramSettings): the settings folder never
// lies beside the program, and a relative /ini value lies below the default
// settings folder. ProgName is the program's name ("KeldraStarter").
TSettingsRules StarterSettingsRules(const QString& ProgName);

// The files of the settings Located found with StarterSettingsRules: the
// folder of an absolute /ini value serves as the settings folder for the
// whole run. With Located.Error set the other fields are empty.
TStarterFiles StarterFilesOf(const TSettingsFiles& Located, const QString& ProgName);

// StarterFilesOf what LocateProgramSettings finds of the /ini option
// (IniOption, empty without one) on Places (SystemSettingsPlaces). With Error
// set nothing was made.
TStarterFiles LocateStarterFiles(const QString& IniOption, const TSettingsPlaces& Places,
                                 const QString& ProgName);

// Reads IniName. Unknown or missing keys give the defaults; task files that
// do not exist now are kept; mail without server or recipients is off.
TStarterSettings LoadStarterSettings(const QString& IniName);

// Writes the settings into IniName, keeping the sections it does not write
// (the application dialog's, those of groups beyond the count). Groups with
// an empty name are named after their section first. Program and Version go
// into [Unicode]. Throws EWriteError when the file cannot be written,
// EIniFileError when a text cannot stand in it.
void SaveStarterSettings(const QString& IniName, TStarterSettings& Settings, const QString& Program,
                         const QString& Version);

// Why Name cannot be a group's name: empty, beginning with "/" or "-" (it
// would be read as an option on the command line), or holding a line break
// or another control character. Empty when it can. Translated.
QString GroupNameProblem(const QString& Name);
