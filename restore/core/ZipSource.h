#pragma once

#include "restore/core/KeldraFileList.h"

#include <QString>

#include <cstdint>
#include <memory>

// A source of the zip page: the entries of one archive, or of the archives of
// one name in a folder and its subfolders, as a TFileTransferList that the
// folder tree and the file list show and select, and the password they were
// read with. The run that loads it (rkZipLoad) writes the items in this
// order and form (display name first):
//   ftRoot     the archive's file name, or the base folder shortened to 50
//              characters; FSource the folder
//   ftZipName  "./" for one archive, else the archive's path; FSource the
//              archive; FDest the folder below the destination its files go
//              to ("" for the top); the time and attributes of the file
//   ftDir      "./" + the folder; FDest the folder below the destination,
//              '/'-delimited ("" for the top); selected. ftEmpty: a
//              subfolder of a folder of archives that holds no file
//   ftFile     FromZip: an entry. Its file name; FSource its name as the
//              archive lists it; FDest where it goes below the destination;
//              DirIndex its index in the archive's directory; FTimeStamp its
//              DOS time (local); FAttr, USize, FSize (compressed),
//              Compressed, Encrypted from its header; selected
//   ftError    a message: an entry whose name cannot be restored, or an
//              archive that could not be read; FSource that entry or archive;
//              never selected
// The files of a folder are the file items that follow its folder item up to
// the next folder item; every folder has one folder item, and an archive's
// files follow its archive item.
struct TZipSource
{
  TZipSource() = default;
  ~TZipSource(); // wipes the password
  TZipSource(const TZipSource&) = delete;
  TZipSource& operator=(const TZipSource&) = delete;

  TFileTransferList List;
  bool DirMode = false; // loaded from the archives of one name in a folder tree
  // The password the archives were read with (empty: none known) and the AES
  // key mode of their names. Only runs use and change them, one run at a
  // time; the window never reads them.
  QString Password;
  int KeyMode = 0;
};

// Of the files of one name in one folder (several archives of a folder may
// hold one), only the newest stays selected; a later one replaces an earlier
// one only when strictly newer. Names compare case-sensitively.
void SelectNewestVersions(TFileTransferList& List);

// The selected files and their bytes (uncompressed).
struct TSelectionCount
{
  int Files = 0;
  std::int64_t Bytes = 0;
};
TSelectionCount CountSelection(const TFileTransferList& List);

// "No files selected!", or "1 file selected" or "%u files selected" followed
// by " (" + the size + ")".
QString SelectionCountText(const TSelectionCount& Count);

// What a restore of the zip page works on, taken on the window's thread
// before the run starts, so that the window may go on changing the selection
// while it runs: the archive items, the selected folder and file items and
// the error items of List, in list order.
std::shared_ptr<const TFileTransferList> ZipSelectionSnapshot(const TFileTransferList& List);

// The file item Index with the archive item it belongs to, for opening the
// entry; null when Index is no file item or no archive item precedes it.
std::shared_ptr<const TFileTransferList> ZipEntrySnapshot(const TFileTransferList& List, int Index);
