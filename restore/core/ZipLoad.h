#pragma once

#include "restore/core/ArchiveEntries.h"
#include "restore/core/RunContext.h"

#include <QString>

// Loading the zip page's source (rkZipLoad): the archive, or with ZipDir the
// archives of its name in its folder and every subfolder, into the list of
// the source the window holds.
class TZipLoad
{
public:
  explicit TZipLoad(TRunContext& Run);

  void LoadZipSource();

private:
  int CheckArchivePassword(const QString& Folder, const QString& ArchiveName);
  void LoadZipArchive(const QString& Folder, const QString& ArchiveName, int& Count);
  void LoadFolderArchives(const QString& BaseFolder, const QString& ArchiveName, const QString& SubPath,
                          int& Count);

  TRunContext& FRun;
  TArchiveEntries FEntries;
};
