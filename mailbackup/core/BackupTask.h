#pragma once

#include "mail/core/MailData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The backup task file (.buj) of a profile, which the main backup program
// runs: the keys KeldraMail writes and reads back, and the options it starts
// the main program with. The file is opened for update, so keys and sections
// that KeldraMail does not write stay as the main program or a user wrote
// them.

// The status window choices (index: text, the value of /prompt:).
enum TStatusChoice
{
  scWaitForPrompt,  // "Wait for prompt", wait
  scCloseAuto,      // "Close automatically", delay
  scNotVisible,     // "Not visible", quiet
  scWaitOnError,    // "Wait only on error", error
  scSilentOnSuccess // "Not visible except on errors", silent
};
inline constexpr int StatusChoiceCount = 5;

// The value of /prompt: for a status choice; "delay" for any other index.
QString StatusPromptValue(int Index);
// The choice's text as the window shows it, translated.
QString StatusChoiceText(int Index);
// Whether the display time counts for the choice: "Close automatically" and
// "Wait only on error".
bool StatusChoiceUsesWait(int Index);

// The main program's options for the status window, as arguments:
// /prompt:VALUE, /wait:N (only for the choices that use it), /status:ontop
// or /status:normal, /hide, /force.
QStringList DisplayOptionArguments(int StatusIndex, int WaitDelay, bool OnTop);
// The same as the option string shortcuts and scheduled tasks carry: each
// option after one blank (" /prompt:delay /wait:5 /status:normal /hide /force").
QString BuildDisplayOptions(int StatusIndex, int WaitDelay, bool OnTop);

// The task file of a profile: JobDir, "tb-" and the profile's name with
// every character a file name cannot hold replaced by "_", with ".buj" in
// place of its extension ("Work.2024" gives tb-Work.buj).
QString TaskFileName(const QString& JobDir, const QString& Profile);
// The restore task file beside it: the same name with ".rsj".
QString RestoreTaskFileName(const QString& TaskFile);

// The folder masks a backup leaves out, followed by ExcludedDirs (the
// command line's) when given.
QString FolderMaskList(const QString& ExcludedDirs);

// The settings of a profile's backup task as the window holds them.
struct TBackupTaskState
{
  QString TaskNote; // as read; an empty note is written as the default note
  QString DriveId;  // DefaultDriveId() at start
  int BackupCount = 0;
  bool NoCompression = false; // "No compression"
  TMailData MailData;
  TMailMode MailMode = mmNone; // "Send mail after backup"
  int CryptMode = 0;           // encryption method; 1 when the group was ticked
  bool EncryptFiles = false;   // the "Encrypt files" group's box
  bool FixPassword = false;    // "Use fixed password"
  QByteArray CryptPwd;         // the fixed password (PasswordBytes form)
  int LogFileIndex = 0;        // "Log file": 0 short, 1 long
  int SyncMode = 0;            // "Synchronize backup directory"
  bool UseRecycler = false;    // "Use Recycle Bin"
  bool IncludeCalendar = true; // "Include calendar data"
  QString ExcludedFiles;       // comma-separated file masks
  QString ExcludedTypes;       // comma-separated extensions
  bool Changed = false;
};

// What a write takes besides the task's settings.
struct TBackupTaskTarget
{
  QString Destination; // written as it is: placeholders and volume names stay
  QString MailDir;     // the profile's folder
  QString LogDir;      // the command line's log folder, else empty
  int LogMode = -1;    // 0 or more: written as LogFile in place of the choice
  QString ExcludedDirs;
};

// The default note: "#" + "Thunderbird mail backup" (translated) + "#".
QString DefaultTaskNote();

// Writes State into FileName. The profile's calendar-data folder is a folder
// of the task only when it is included and exists. An empty note becomes the
// default note in State too; Changed is cleared. Empty on success, else the
// error text ("Error saving task "<file>"!" and the reason); the file is then
// as it was.
QString WriteTaskFile(const QString& FileName, TBackupTaskState& State, const TBackupTaskTarget& Target);

// Reads FileName into State; false (State unchanged) when it does not
// exist. Mail is kept only when it has a server and a recipient; the log
// choice falls back to "Short"; encryption and the Recycle Bin count only
// with their group and synchronisation. Changed is cleared.
bool ReadTaskFile(const QString& FileName, TBackupTaskState& State);

// The key that enciphers stored passwords, from the suite configuration
// file; empty when it is broken.
QByteArray TaskPasswordKey();
