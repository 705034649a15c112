/*
 * Writes the collected lines in one append; there is nothing to do without a file name or lines.
 */
#include "mainprogram/core/StandInLog.h"

#include "common/FileUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/SafeWrite.h"

#include <cerrno>

int TStandInLog::Flush()
{
  if (FFileName.isEmpty() || FLines.isEmpty())
    return 0;
  const QString Folder = ParentFolder(FFileName);
  // The lines are kept if the folder fails, and errno 0 becomes ENOTDIR so a failure is never 0.
  if (!Folder.isEmpty() && Folder != FFileName && !CreateSettingsFolder(Folder))
    return errno ? errno : ENOTDIR;
  const int Error = AppendLogLines(FFileName, FLines, {.ByteOrderMark = true});
  FLines.clear();
  return Error;
}
