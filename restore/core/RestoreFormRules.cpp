/*
 * Decides, without widgets, what the restore window shows: the controls for each source kind, the
 * unpack boxes a folder's contents call for, and the caption. The two container checks are
 * independent. ContainersInFolder looks at one folder's extensions through FolderHasFiles.
 * ContainersInTree walks the tree breadth first over raw descriptors and stops at the first folder
 * with a match or at the entry bound.
 */
#include "restore/core/RestoreFormRules.h"

#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "common/TextEncoding.h"
#include "common/UniqueFd.h"
#include "engine/Containers.h"
#include "engine/FilePropUtils.h"

#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

TSourceKindView SourceKindView(TRestoreMode Mode, bool FolderInZip, bool ZipUnpack)
{
  TSourceKindView View;
  View.Page = Mode;
  switch (Mode) {
  case rmSelectedFiles:
    View.FileButtons = true;
    View.UnpackPanel = !FolderInZip;
    // Creation time is set only where the unpack panel shows; on the schedule page it stays unset,
    // so the window leaves that box as it is.
    View.CreationTime = View.UnpackPanel;
    View.ZipInTree = !ZipUnpack;
    break;
  case rmWholeDirectory:
    View.UnpackPanel = !FolderInZip;
    View.CreationTime = View.UnpackPanel;
    // A whole folder restores archives as archives or as their entries, not
    // as files picked from the list.
    View.ZipInTree = true;
    break;
  case rmSchedule:
    // The schedule page shows the unpack panel and no file buttons whatever FolderInZip and
    // ZipUnpack say.
    View.UnpackPanel = true;
    View.ZipInTree = false;
    break;
  }
  return View;
}

TFolderContainers ContainersInFolder(const QString& Folder)
{
  TFolderContainers Result;
  Result.Gz = FolderHasFiles(Folder, QStringLiteral("gz")) || FolderHasFiles(Folder, QStringLiteral("gze"));
  Result.Enc = FolderHasFiles(Folder, QStringLiteral("enc"));
  return Result;
}

TFolderContainers ContainersInTree(const QString& Folder, int MaxEntries)
{
  TFolderContainers Result;
  // Paths stay encoded bytes, so subfolders are joined from the raw d_name without decoding and
  // encoding again.
  std::deque<QByteArray> Folders{EncodeFileName(Folder)};
  int Entries = 0;
  bool First = true;
  // The bound counts entries over all folders together, "." and ".." included.
  while (!Folders.empty() && Entries < MaxEntries) {
    const QByteArray Dir = std::move(Folders.front());
    Folders.pop_front();
    // The folder the user chose is taken as named; the ones below it never
    // through a link.
    const TUniqueFd Fd(open(Dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (First ? 0 : O_NOFOLLOW)));
    First = false;
    // The listing gets its own duplicate descriptor, which closedir closes, while Fd stays open
    // for fstatat in the same folder; if opening, duplicating or fdopendir fails, the folder is
    // skipped.
    TUniqueFd Copy(Fd.IsValid() ? fcntl(Fd.Get(), F_DUPFD_CLOEXEC, 0) : -1);
    DIR* Listing = Copy.IsValid() ? fdopendir(Copy.Get()) : nullptr;
    if (!Listing)
      continue;
    (void)Copy.Release(); // the listing owns it now
    while (const dirent* Entry = readdir(Listing)) {
      // For example, with MaxEntries 3 and five entries, the fourth readdir breaks off, and the
      // outer loop then ends as well.
      if (++Entries > MaxEntries)
        break;
      const QString Name = DecodeFileName(Entry->d_name);
      unsigned char Type = Entry->d_type;
      // A failed fstatat leaves the type unknown, so the entry is judged by its name; a link is
      // not followed and counts as a file, so it is never queued as a folder.
      if (Type == DT_UNKNOWN) {
        struct stat Info;
        Type = fstatat(Fd.Get(), Entry->d_name, &Info, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
               : S_ISDIR(Info.st_mode)                                            ? DT_DIR
                                                                                  : DT_REG;
      }
      if (Type == DT_DIR) {
        if (Name != u"." && Name != u"..")
          Folders.push_back(Dir + '/' + Entry->d_name);
      } else if (IsGzFile(Name) || IsGzeFile(Name)) {
        Result.Gz = true;
      } else if (IsEncFile(Name)) {
        Result.Enc = true;
      }
    }
    closedir(Listing);
    // Checked only after the whole folder is read, so all of that folder's files decide both
    // flags.
    if (Result.Gz || Result.Enc)
      break;
  }
  return Result;
}

QString MainCaption(bool ZipPage)
{
  return (ZipPage ? RestoreText("Restore files from zip archive")
                  : RestoreText("Restore files from backup")) +
         BitnessText() + QStringLiteral(" (") + ProgramVersionText(3, QStringLiteral("0.0.0.0")) + u')';
}
