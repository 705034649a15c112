/*
 * Works on the zip page's item list. It wipes the password of a source that goes away, keeps only
 * the newest version of each file name in a folder selected, and counts and describes the
 * selection. It also copies the items a restore or an opening needs into shared lists that can
 * only be read. Folder groups follow the order the load run writes: each folder item ends the
 * group of files before it.
 */
#include "restore/core/ZipSource.h"

#include "common/AesLib.h"
#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/StringUtils.h"
#include "restore/core/RestoreRules.h"

#include <QHash>

TZipSource::~TZipSource()
{
  Wipe(Password);
}

void SelectNewestVersions(TFileTransferList& List)
{
  // Name -> the item of the newest version met so far in this folder.
  QHash<QString, int> Newest;
  // Selects the winning item of each name gathered for the folder just ended, then starts an empty
  // group for the next folder.
  const auto SelectNewest = [&] {
    for (const int Index : std::as_const(Newest))
      List.SetSelected(Index, true);
    Newest.clear();
  };
  for (int Index = 0; Index < List.Count(); ++Index) {
    const TFileType Type = List.GetFileType(Index);
    if (IsFolderEntry(Type, true)) {
      SelectNewest();
      continue;
    }
    // Archive and error items neither end a folder nor take part, so the files of several archives
    // under one folder item compete with each other.
    if (!IsFileEntry(Type))
      continue;
    // Every file is deselected first and only the winners are selected again. For two "a.txt" with
    // times 5 and 7, the second replaces the first because 7 > 5. With equal times the earlier one
    // stays.
    List.SetSelected(Index, false);
    const QString Name = List.Strings(Index);
    const auto Found = Newest.find(Name);
    if (Found == Newest.end())
      Newest.insert(Name, Index);
    else if (List.GetTimeStamp(Index) > List.GetTimeStamp(*Found))
      *Found = Index;
  }
  // The last folder has no folder item after it, so its group is settled here.
  SelectNewest();
}

TSelectionCount CountSelection(const TFileTransferList& List)
{
  TSelectionCount Count;
  for (int Index = 0; Index < List.Count(); ++Index) {
    // Only selected file items count. The selection of folder items is ignored.
    if (IsFileEntry(List.GetFileType(Index)) && List.GetSelected(Index)) {
      ++Count.Files;
      Count.Bytes += List.GetUSize(Index);
    }
  }
  return Count;
}

QString SelectionCountText(const TSelectionCount& Count)
{
  if (Count.Files == 0)
    return RestoreText("No files selected!");
  // With three files this reads "3 files selected (" + the size text + ")".
  return CountPhrase(QString(), RestoreText("1 file selected"), RestoreText("%u files selected"), Count.Files,
                     true) +
         QStringLiteral(" (") + FormatSizeBySettings(Count.Bytes, false) + u')';
}

std::shared_ptr<const TFileTransferList> ZipSelectionSnapshot(const TFileTransferList& List)
{
  auto Items = std::make_shared<TFileTransferList>();
  for (int Index = 0; Index < List.Count(); ++Index) {
    const TFileType Type = List.GetFileType(Index);
    // Archive and error items are taken whatever their selection, so a restore can find each
    // file's archive and report the errors.
    const bool Taken = Type == ftZipName || Type == ftError ||
                       ((IsFileEntry(Type) || IsFolderEntry(Type, true)) && List.GetSelected(Index));
    if (Taken)
      Items->AddCopyOf(List, Index);
  }
  return Items;
}

std::shared_ptr<const TFileTransferList> ZipEntrySnapshot(const TFileTransferList& List, int Index)
{
  if (!IsFileEntry(List.GetFileType(Index)))
    return nullptr;
  // Walks back to the nearest archive item above. Folder items in between do not stop the search,
  // since an archive's files follow its item.
  int Archive = Index - 1;
  while (Archive >= 0 && List.GetFileType(Archive) != ftZipName)
    --Archive;
  if (Archive < 0)
    return nullptr;
  auto Items = std::make_shared<TFileTransferList>();
  Items->AddCopyOf(List, Archive);
  Items->AddCopyOf(List, Index);
  return Items;
}
