#pragma once

#include "restore/core/RestoreSettings.h"

#include <QString>

#include <optional>

// What the main window shows, decided without widgets: the controls of each
// source kind, the unpack boxes of a folder, the caption.

// The controls of the directory page for one source kind.
struct TSourceKindView
{
  int Page = 0;                     // the page of the source: rmSelectedFiles, rmWholeDirectory, rmSchedule
  bool FileButtons = false;         // "Open selected file", "Select all", "Deselect all"
  bool UnpackPanel = false;         // "Uncompress:" and "Decrypt:"
  std::optional<bool> CreationTime; // "Restore creation time"; unset: left as it is
  bool ZipInTree = false;           // archives are folders of the tree rather than files of the list
};

// Mode's view while the folder chosen lies inside a zip archive
// (FolderInZip) and "zip files" is ticked (ZipUnpack). A folder inside an
// archive has nothing to unpack; unpacking zip files lists archives as
// files, to be selected.
TSourceKindView SourceKindView(TRestoreMode Mode, bool FolderInZip, bool ZipUnpack);

// Which boxes a folder clicked in the tree ticks: "gz/gze" when it holds a
// .gz or .gze file, "enc files" when it holds an .enc file.
struct TFolderContainers
{
  bool Gz = false;
  bool Enc = false;
};
TFolderContainers ContainersInFolder(const QString& Folder);

// The boxes of a whole-directory or schedule restore of Folder, which
// restores what the folders below it hold as well: Folder's files, then
// the folders below, breadth first (links not followed), up to the first
// folder that holds a .gz, .gze or .enc file, whose files decide. The look
// is bounded: it gives up, finding nothing, after MaxEntries entries.
TFolderContainers ContainersInTree(const QString& Folder, int MaxEntries = 20000);

// The window's caption: "Restore files from zip archive" on the zip page,
// else "Restore files from backup", then the bitness and the version.
QString MainCaption(bool ZipPage);
