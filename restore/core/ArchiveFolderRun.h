#pragma once

#include "restore/core/ArchiveEntries.h"
#include "restore/core/RunContext.h"

#include <QString>

class TDestinationTree;
class TZipRead;

// The directory page's runs on a folder inside a zip archive
// ("/b/x.zip/docs"): its selected files, the whole folder, its preview and
// opening one of its files, the archive's entries restored with the
// folders of their names.
class TArchiveFolderRun
{
public:
  explicit TArchiveFolderRun(TRunContext& Run);

  // Opening a file of a folder inside an archive: the entry Name is
  // extracted beneath Tree.
  void OpenArchiveEntry(const QString& Archive, const QString& Name, TDestinationTree& Tree);
  void RestoreSelectedFromArchive(const QString& Archive, const QString& Inner);
  void RestoreZipFolder(const QString& Archive, const QString& Inner);
  void PreviewZipEntries(const QString& Archive, const QString& Inner);

private:
  // The start of a run from a folder inside Archive: the destination opened
  // into Dest's tree (AskNotEmpty as OpenTarget), its batch, and the log
  // line.
  bool StartArchiveRun(const TEntryDest& Dest, bool AskNotEmpty, const QString& Archive);
  // The folder entries of Zip beneath Inner, made beneath Dest and given
  // their times and attributes.
  void RestoreZipFolderEntries(TZipRead& Zip, const TEntryDest& Dest, const QString& Archive,
                               const QString& Inner);

  TRunContext& FRun;
  TArchiveEntries FEntries;
};
