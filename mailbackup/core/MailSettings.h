#pragma once

#include <QString>

#include <optional>

// KeldraMail's own settings (KeldraMail.ini): a value with its defaults,
// which the window copies into its controls and hands back.
// LoadMailSettings and SaveMailSettings are the one place that knows the
// sections and keys of the file.
struct TMailSettings
{
  // The window's place (its frame's top-left corner) and its client size;
  // unset: as designed.
  std::optional<int> Top, Left, Width, Height;
  QString BackupDirectory; // the text of the backup-folder field
  QString MailProfile;     // raw name of the profile chosen last
  bool BackupCalendar = true;
  int WaitTime = 5;     // status display time, 1 to 99
  int StatusWindow = 1; // index of the status choice, 0 to 4
  // Thunderbird's locks on Linux (.parentlock, lock) and its search
  // database.
  QString ExcludedFiles = QStringLiteral(".parentlock,lock,global-messages-db.sqlite");
  QString ExcludedTypes = QStringLiteral("SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK");
};

// Reads FileName; a missing or unreadable file gives the defaults, a value
// that does not read its default.
TMailSettings LoadMailSettings(const QString& FileName);

// Writes Settings into [Config] of FileName, keeping the file's other
// sections (the folder dialog's among them), with [Unicode] Program and
// Version of the running program. Empty on success, else the error text.
QString SaveMailSettings(const QString& FileName, const TMailSettings& Settings);
