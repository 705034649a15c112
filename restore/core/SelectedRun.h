#pragma once

#include "restore/core/RunContext.h"

#include <QString>

class TDestFolder;
class TStoredNamesApart;
struct TFileCopyInfo;

// The run of the files selected in a backup folder (rkSelectedFiles), each
// into the destination, and opening one of them (rkOpenFile).
class TSelectedRun
{
public:
  explicit TSelectedRun(TRunContext& Run);

  void RestoreSelectedFiles();
  void OpenFile();

private:
  // Restores the selected file Source into Folder, its name as Names stores it, as the overwrite
  // rule allows, and counts it; false when its password question was
  // cancelled, which ends the run.
  bool RestoreSelectedFile(TStoredNamesApart& Names, TDestFolder& Folder, const QString& Source);
  // LookAtSingleFile for the selected file Source, restored into Folder of
  // Names: DestName the name it is stored under; its lines logged.
  int LookAtSelectedFile(TStoredNamesApart& Names, const TDestFolder& Folder, const QString& Source,
                         TFileCopyInfo& Kind, QString& DestName, QString& Detail);
  // What the backup file SourceName is (Kind) and the name it restores to
  // (DestName), as its container's header says: 0, or the copy error code
  // that fails it (a header that could not be read for an error of the
  // system fails it: it cannot be told from a file to restore as it is).
  // NotPacked: another program's .gz, restored as it is. Detail: the
  // system's text of a failure.
  int LookAtSingleFile(const QString& SourceName, TFileCopyInfo& Kind, QString& DestName, bool& NotPacked,
                       QString& Detail);
  // Restores SourceName, looked at, into Folder's entry DestName as the
  // overwrite rule allows.
  int RestoreSingleFile(const TFileCopyInfo& Kind, const QString& SourceName, TDestFolder& Folder,
                        QString& DestName, QString& Detail);

  TRunContext& FRun;
};
