#pragma once

#include "restore/core/RestoreSettings.h"

#include <QString>
#include <QStringList>

#include <optional>

// The command line of KeldraRestore. It only prepares the window: the user
// starts every restore.
//
//   /dir /sched      start with "whole directory" or "files from schedule"
//   /zip             start on the zip page
//   /path:FOLDER     the folder that relative file names and an empty
//                    command line's source refer to
//   /dark            the dark style
//   FILE ...         a file to restore: the first names the source folder
//                    (and the archive of the zip page when it is a .zip),
//                    every one is preselected
//
// Options are recognised by the suite's classifier (IsOptionArgument) and
// may be shortened to any leading part ("/d" is /dir, "-Z" /zip), tried in
// the order above; unknown options are ignored.
struct TRestoreCommandLine
{
  // The source kind to start with: set by any argument (selected files
  // unless /dir or /sched), else the settings' Mode stays.
  std::optional<TRestoreMode> Mode;
  bool ZipMode = false; // start on the zip page
  bool DarkMode = false;
  QString Source;       // the source folder; empty: the settings' Source stays
  QString ZipArchive;   // the archive (or folder mask) of the zip page; empty: unchanged
  QStringList FileList; // names to preselect in the source folder
};

// Arguments are the arguments after the program name. A relative file name
// is taken from /path: when given, else from CurrentFolder.
TRestoreCommandLine ParseRestoreCommandLine(const QStringList& Arguments, const QString& CurrentFolder);

// The choices of the command line that the settings hold: Mode, Source and
// the zip page's archive (a single archive rather than a folder of them).
void ApplyRestoreCommandLine(const TRestoreCommandLine& CommandLine, TRestoreSettings& Settings);
