#include "restore/core/ZipSource.h"

#include "common/AesLib.h"
#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/StringUtils.h"
#include "restore/core/RestoreRules.h"

#include <QHash>

TZipSource::~TZipSource()
{
  WipeText(Password);
}

void SelectNewestVersions(TFileTransferList& List)
{
  // Name -> the item of the newest version met so far in this folder.
  QHash<QString, int> Newest;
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
    if (!IsFileEntry(Type))
      continue;
    List.SetSelected(Index, false);
    const auto Found = Newest.find(List.Strings(Index));
    if (Found == Newest.end())
      Newest.insert(List.Strings(Index), Index);
    else if (List.GetFileTransferInfo(Index).FTimeStamp > List.GetFileTransferInfo(*Found).FTimeStamp)
      *Found = Index;
  }
  SelectNewest();
}

TSelectionCount CountSelection(const TFileTransferList& List)
{
  TSelectionCount Count;
  for (int Index = 0; Index < List.Count(); ++Index) {
    const TFileTransferInfo& Info = List.GetFileTransferInfo(Index);
    if (IsFileEntry(Info.FType) && Info.IsSelected) {
      ++Count.Files;
      Count.Bytes += Info.USize;
    }
  }
  return Count;
}

QString SelectionCountText(const TSelectionCount& Count)
{
  if (Count.Files == 0)
    return RestoreText("No files selected!");
  return CountPhrase(QString(), RestoreText("1 file selected"), RestoreText("%u files selected"), Count.Files,
                     true) +
         QStringLiteral(" (") + FormatSizeBySettings(Count.Bytes, false) + u')';
}

std::shared_ptr<const TFileTransferList> ZipSelectionSnapshot(const TFileTransferList& List)
{
  auto Items = std::make_shared<TFileTransferList>();
  for (int Index = 0; Index < List.Count(); ++Index) {
    const TFileTransferInfo& Info = List.GetFileTransferInfo(Index);
    const bool Taken = Info.FType == ftZipName || Info.FType == ftError ||
                       ((IsFileEntry(Info.FType) || IsFolderEntry(Info.FType, true)) && Info.IsSelected);
    if (Taken)
      Items->AddCopy(List.Strings(Index), Info);
  }
  return Items;
}

std::shared_ptr<const TFileTransferList> ZipEntrySnapshot(const TFileTransferList& List, int Index)
{
  if (!IsFileEntry(List.GetFileType(Index)))
    return nullptr;
  int Archive = Index - 1;
  while (Archive >= 0 && List.GetFileType(Archive) != ftZipName)
    --Archive;
  if (Archive < 0)
    return nullptr;
  auto Items = std::make_shared<TFileTransferList>();
  Items->AddCopy(List.Strings(Archive), List.GetFileTransferInfo(Archive));
  Items->AddCopy(List.Strings(Index), List.GetFileTransferInfo(Index));
  return Items;
}
