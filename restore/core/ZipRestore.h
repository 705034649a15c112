#pragma once

#include "restore/core/ArchiveEntries.h"
#include "restore/core/RunContext.h"

#include <QString>

class TFileTransferList;

// The zip page's runs: the restore of its selection (rkZipRestore), archive
// by archive, and opening one of its entries (rkZipOpen).
class TZipRestore
{
public:
  explicit TZipRestore(TRunContext& Run);

  void RestoreFromZip();
  void OpenZipEntry();

private:
  // The archive whose items RestoreFromZip goes through.
  struct TArchiveInHand;
  // Restores item Index of Items (an archive's item notes the archive);
  // false when the run ends.
  bool RestoreZipItem(const TFileTransferList& Items, int Index, const TEntryDest& Target,
                      TArchiveInHand& In);
  // Counts and logs the outcome of a zip item restored to Path; false for a
  // cancel at its password, which ends the run.
  bool ZipItemOutcome(const QString& Path, int Code, const QString& Detail);
  // Opens the archive of In for its first file, item Index, once the
  // archive before is done with; false when the run stopped meanwhile.
  bool OpenItemArchive(const TFileTransferList& Items, int Index, const TEntryDest& Target,
                       TArchiveInHand& In);

  TRunContext& FRun;
  TArchiveEntries FEntries;
};
