#pragma once

#include <QString>
#include <QStringList>

// Where a program of the suite keeps its settings, as every program finds it
// at start: the settings folder, the program's own settings file and the
// suite configuration file that holds the language.
//
// The settings folder is the one [Keldra6] IniPath of
// $XDG_CONFIG_HOME/Keldra6.conf names, else $XDG_CONFIG_HOME/Keldra6/; a
// program that may run portable keeps it in its own folder when it runs from
// a USB drive. The folder is made with mode 0700 (CreateSettingsFolder); when
// it cannot be made, the default folder serves.

// How a relative value of /ini: names the settings file; each program keeps
// the form its users have always given.
enum TIniRelative
{
  // A name without '/' lies in the settings folder (".ini" added when it
  // holds no '.'); a name with one is taken from the current folder (".ini"
  // added unless its extension is "ini").
  irCurrentFolder,
  // The name lies below the default settings folder (".ini" added when it
  // holds no '.').
  irDefaultFolder
};

// A program's own rules.
struct TSettingsRules
{
  QString ProgramFile;        // the settings file's name in the folder ("KeldraMail.ini")
  bool PortableOnUsb = false; // the settings folder is the program's own when it runs from a USB drive
  TIniRelative Relative = irCurrentFolder;
};

// What the system tells about the places settings may lie. Folders end with
// '/' unless empty.
struct TSettingsPlaces
{
  QString DefaultFolder;  // $XDG_CONFIG_HOME/Keldra6/
  QString RegistryFolder; // the folder [Keldra6] IniPath names, else DefaultFolder
  QString ProgramFolder;  // the running program's folder
  bool ProgramOnUsb = false;
  QString CurrentFolder;
};

// The places of this system and process.
TSettingsPlaces SystemSettingsPlaces();

// Where the program keeps its settings this run.
struct TSettingsFiles
{
  QString Folder;    // the settings folder, with '/'
  QString IniName;   // the program's settings file
  QString IniFolder; // the folder of the file an absolute /ini: names, with '/'; else empty
  // Why /ini: names no settings file the program can use, translated; empty
  // when it names one. With an error nothing was made or copied.
  QString Error;
};

// The settings folder, made when missing, and the program's settings file.
// IniOption is the value of /ini: (empty without one, or when it was given
// empty), its folder placeholders not yet expanded:
// - without it the file is ProgramFile in the settings folder; a missing
//   file is taken over from the default folder or the previous version's
//   folder (CopySettingsFromDefaultFolder, CopySettingsFromOldVersion);
// - an absolute value names a folder when it ends with '/' or its name has
//   no extension, and the file is ProgramFile there; otherwise it names the
//   file; "." and ".." are resolved by text;
// - a relative value as Rules.Relative says.
// The file /ini: names must be a regular file the program may read, or one
// that does not exist yet in a folder that does (or in the settings folder
// the start makes): a name that holds a line break or is longer than the
// system allows, a FIFO, a folder or a device, a file where a folder is
// expected, a file in a missing folder and a file without read permission
// give Error, and then the settings folder is left as it was. Without /ini:
// what stands at the settings file's place must be such a file too; else
// Error, and nothing is taken over.
TSettingsFiles LocateProgramSettings(const TSettingsRules& Rules, const QString& IniOption,
                                     const TSettingsPlaces& Places);

// SetUpTranslation with the suite configuration file Keldra.cfg in the folder
// [Keldra6] IniPath names, else in the default settings folder, and Domains.
void SetUpSuiteTranslation(const QStringList& Domains);
