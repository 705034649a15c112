/*
 * Holds a list of transfer items of two kinds, with helpers for zip entry times and file types. An
 * item whose Archive is 0 points by Ref into FFull, a full record of name and TFileTransferInfo.
 * Any other item points by Archive - 1 into FArchives, an archive's shared directory and
 * destination folder, and by Ref to one of its entries, whose info is built from the header on
 * each read. Getters branch on the kind; changes beyond type and selection first turn an archive
 * item into a full record through Full. Removing and sorting move only FItems.
 */
#include "restore/core/KeldraFileList.h"

#include "common/PathUtils.h"
#include "engine/FilePropUtils.h"
#include "engine/ZipRead.h"

#include <QDateTime>

#include <algorithm>

namespace {

TDateTime NowAsDateTime()
{
  const QDateTime Now = QDateTime::currentDateTime();
  // Counts whole days from the base QDate to today's local date and adds the elapsed part of
  // today: 21600000 ms of 86400000 adds 0.25.
  return double(QDate(1899, 12, 30).daysTo(Now.date())) + Now.time().msecsSinceStartOfDay() / 86400000.0;
}

QStringView LastComponentView(const QString& Path)
{
  // Cuts after the later of the last slash and the last backslash. With neither, the cut is -1 and
  // the whole path stays; a\b/c gives c.
  const qsizetype Cut = std::max(Path.lastIndexOf(u'/'), Path.lastIndexOf(u'\\'));
  return QStringView(Path).mid(Cut + 1);
}

QString LastComponent(const QString& Path)
{
  return LastComponentView(Path).toString();
}

} // namespace

// An entry with no exact time falls back to its DOS time stamp; an exact time that does not
// convert gives 0.
TDateTime ZipEntryDateTime(const TPkHeader& H)
{
  TDateTime Value = 0;
  if (H.ExactTime == 0)
    return DosTimeToDateTime(H.TimeStamp);
  return FileTimeToLocalDateTime(H.ExactTime, Value) ? Value : 0;
}

bool IsFileEntry(TFileType FileType)
{
  return FileType == ftFile || FileType == ftLink;
}

// Links count as files; ftEmpty counts as a folder only when WithEmpty asks for it.
bool IsFolderEntry(TFileType FileType, bool WithEmpty)
{
  return FileType == ftDir || (WithEmpty && FileType == ftEmpty);
}

TFileTransferInfo::TFileTransferInfo() : FTimeStamp(NowAsDateTime()) {}

// ftZipFile is kept as ftFile with FromZip set. The name is the last part of the destination path,
// not of the source.
TFileTransferInfo::TFileTransferInfo(TFileType AType, const QString& ASource, const QString& ADest,
                                     TDateTime ATmSt, int AAttr, int AIndex, std::int64_t AUSize,
                                     std::int64_t AFSize, bool AComp, bool AZip, bool AEnc, bool ASel)
    : FType(AType == ftZipFile ? ftFile : AType), IsSelected(ASel), Compressed(AComp), ZipCompressed(AZip),
      Encrypted(AEnc), FromZip(AType == ftZipFile), FName(LastComponent(ADest)), FSource(ASource),
      FDest(ADest), FTimeStamp(ATmSt), DirIndex(AIndex), FAttr(AAttr), USize(AUSize), FSize(AFSize)
{
}

void TFileTransferList::Clear()
{
  FItems.clear();
  FFull.clear();
  FArchives.clear();
}

// Archive is one-based, with 0 marking a full record, so only archive items may be passed here.
const TPkHeader& TFileTransferList::HeaderOf(const TItem& Item) const
{
  return FArchives[Item.Archive - 1].Directory->Header(Item.Ref);
}

std::shared_ptr<const TZipDirectory> TFileTransferList::DirectoryOf(int Index) const
{
  if (!IsValid(Index) || FItems[std::size_t(Index)].Archive == 0)
    return nullptr;
  return FArchives[FItems[std::size_t(Index)].Archive - 1].Directory;
}

QString TFileTransferList::DestOf(const TItem& Item) const
{
  const TArchive& Archive = FArchives[Item.Archive - 1];
  QString Dest;
  (void)ConfineToFolder(Archive.Folder, Archive.Directory->Name(Item.Ref), Dest); // accepted when added
  return Dest;
}

// A full record gives its stored name; an archive item gives the last part of its destination
// path.
QString TFileTransferList::Strings(int Index) const
{
  if (!IsValid(Index))
    return QString();
  const TItem& Item = FItems[std::size_t(Index)];
  return Item.Archive == 0 ? FFull[Item.Ref].Name : LastComponent(DestOf(Item));
}

int TFileTransferList::Append(const QString& AName, const TFileTransferInfo& Info)
{
  TItem Item;
  Item.Ref = std::uint32_t(FFull.size());
  FFull.push_back({AName, Info});
  FItems.push_back(Item);
  return Count() - 1;
}

int TFileTransferList::AddItem(const QString& AName, TFileType AType, const QString& ASource,
                               const QString& ADest, TDateTime ATmSt, int AAttr, int AIndex,
                               std::int64_t AUSize, std::int64_t AFSize, bool AComp, bool AZip, bool AEnc,
                               bool ASel)
{
  return Append(AName, TFileTransferInfo(AType, ASource, ADest, ATmSt, AAttr, AIndex, AUSize, AFSize, AComp,
                                         AZip, AEnc, ASel));
}

int TFileTransferList::AddItem(const QString& AName, TFileType AType, const QString& ASource,
                               const QString& ADest, TDateTime ATmSt, int AAttr)
{
  return AddItem(AName, AType, ASource, ADest, ATmSt, AAttr, 0, 0, 0, false, false, false, false);
}

int TFileTransferList::AddItem(const QString& AName, TFileType AType, const QString& ASource, TDateTime ATmSt,
                               std::int64_t AFSize, int AAttr)
{
  return AddItem(AName, AType, ASource, QString(), ATmSt, AAttr, 0, 0, AFSize, false, false, false, false);
}

int TFileTransferList::AddAndSelectItem(const QString& AName, TFileType AType, const QString& ASource,
                                        const QString& ADest, TDateTime ATmSt, int AAttr, bool AComp)
{
  return AddItem(AName, AType, ASource, ADest, ATmSt, AAttr, 0, 0, 0, AComp, false, false, true);
}

int TFileTransferList::AddError(const QString& AMsg)
{
  return AddItem(AMsg, ftError, QString(), QString(), 0, 0);
}

int TFileTransferList::AddCopy(const QString& AName, const TFileTransferInfo& Info)
{
  return Append(AName, Info);
}

// Returns the zero-based index that AddZipEntry takes; items store it plus one.
int TFileTransferList::AddArchive(std::shared_ptr<const TZipDirectory> Directory, const QString& Folder)
{
  FArchives.push_back({std::move(Directory), Folder});
  return int(FArchives.size()) - 1;
}

// An archive item is a selected file carrying only its archive and entry index; the rest comes
// from the header when read.
int TFileTransferList::AddZipEntry(int Archive, int Index)
{
  TItem Item;
  Item.Ref = std::uint32_t(Index);
  Item.Archive = std::uint32_t(Archive) + 1;
  Item.Type = ftFile;
  Item.Selected = true;
  FItems.push_back(Item);
  return Count() - 1;
}

// A full record is copied into a new one. An archive item keeps its entry index and shares the
// directory. It reuses this list's last archive when the directory pointer and folder both match,
// else appends a copy, and then points one-based at that last archive.
int TFileTransferList::AddCopyOf(const TFileTransferList& Other, int Index)
{
  if (!Other.IsValid(Index))
    return -1;
  TItem Item = Other.FItems[std::size_t(Index)];
  if (Item.Archive == 0)
    return Append(Other.FFull[Item.Ref].Name, Other.FFull[Item.Ref].Info);
  // The entries of an archive come one after another: its table entry is
  // mostly the last one taken.
  const TArchive& Archive = Other.FArchives[Item.Archive - 1];
  if (FArchives.empty() || FArchives.back().Directory != Archive.Directory ||
      FArchives.back().Folder != Archive.Folder)
    FArchives.push_back(Archive);
  Item.Archive = std::uint32_t(FArchives.size());
  FItems.push_back(Item);
  return Count() - 1;
}

// An archive item becomes a full record once, built from its header by GetFileTransferInfo and
// named by its destination's last part. Afterwards it reads that record, so changes made through
// the returned reference stay.
TFileTransferInfo& TFileTransferList::Full(int Index)
{
  TItem& Item = FItems[std::size_t(Index)];
  if (Item.Archive != 0) {
    const TFileTransferInfo Info = GetFileTransferInfo(Index);
    Item.Archive = 0;
    Item.Ref = std::uint32_t(FFull.size());
    FFull.push_back({Info.FName, Info});
  }
  return FFull[Item.Ref].Info;
}

void TFileTransferList::UpdateItem(int FIndex, const QString& ASource, TDateTime ATmSt, int AAttr, int AIndex,
                                   std::int64_t AUSize, std::int64_t AFSize, bool AComp, bool AZip, bool AEnc)
{
  // Only a strictly newer time stamp replaces the data; an equal or older one, or a bad index,
  // leaves the item unchanged. Name, type, destination and selection are kept.
  if (!IsValid(FIndex) || ATmSt <= GetTimeStamp(FIndex))
    return;
  TFileTransferInfo& Info = Full(FIndex);
  Info.FSource = ASource;
  Info.FTimeStamp = ATmSt;
  Info.FAttr = AAttr;
  Info.DirIndex = AIndex;
  Info.USize = AUSize;
  Info.FSize = AFSize;
  Info.Compressed = AComp;
  Info.ZipCompressed = AZip;
  Info.Encrypted = AEnc;
}

void TFileTransferList::SetError(int FIndex, const QString& AMsg)
{
  if (!IsValid(FIndex))
    return;
  // Full comes first so that Ref then names the item's full record, whose name takes the message.
  Full(FIndex).FType = ftError;
  FFull[FItems[std::size_t(FIndex)].Ref].Name = AMsg;
}

void TFileTransferList::UpdateIndex(int FIndex, int AIndex)
{
  if (IsValid(FIndex))
    Full(FIndex).DirIndex = AIndex;
}

int TFileTransferList::IndexOfDestFile(const QString& FileName) const
{
  // A linear search that builds each item's info, so archive items are read from their headers;
  // the first match wins.
  for (int Index = 0; Index < Count(); ++Index)
    if (GetFileTransferInfo(Index).FDest == FileName)
      return Index;
  return -1;
}

int TFileTransferList::IndexOfSourceFile(const QString& FileName, int MaxCount) const
{
  // A negative MaxCount searches every item; otherwise only the first MaxCount are searched.
  const int Last = MaxCount < 0 ? Count() : std::min(MaxCount, Count());
  for (int Index = 0; Index < Last; ++Index)
    if (GetFileTransferInfo(Index).FSource == FileName)
      return Index;
  return -1;
}

void TFileTransferList::SortByDate()
{
  // Keys are read before FItems is rewritten, since GetTimeStamp reads through FItems by index.
  // The stable sort puts the oldest first and keeps items with equal times in their order.
  std::vector<std::pair<TDateTime, TItem>> Keyed;
  Keyed.reserve(FItems.size());
  for (int Index = 0; Index < Count(); ++Index)
    Keyed.emplace_back(GetTimeStamp(Index), FItems[std::size_t(Index)]);
  std::stable_sort(Keyed.begin(), Keyed.end(),
                   [](const auto& A, const auto& B) { return A.first < B.first; });
  for (std::size_t i = 0; i < Keyed.size(); ++i)
    FItems[i] = Keyed[i].second;
}

void TFileTransferList::SortBySize()
{
  // Largest first by FSize, which for archive items is the compressed size; ties keep their order.
  std::vector<std::pair<std::int64_t, TItem>> Keyed;
  Keyed.reserve(FItems.size());
  for (int Index = 0; Index < Count(); ++Index)
    Keyed.emplace_back(GetFSize(Index), FItems[std::size_t(Index)]);
  std::stable_sort(Keyed.begin(), Keyed.end(),
                   [](const auto& A, const auto& B) { return A.first > B.first; });
  for (std::size_t i = 0; i < Keyed.size(); ++i)
    FItems[i] = Keyed[i].second;
}

void TFileTransferList::RemoveEntry(int Index)
{
  if (IsValid(Index))
    FItems.erase(FItems.begin() + Index); // a full record stays unused until Clear
}

TFileTransferInfo TFileTransferList::GetFileTransferInfo(int Index) const
{
  if (!IsValid(Index))
    return NoItem;
  const TItem& Item = FItems[std::size_t(Index)];
  if (Item.Archive == 0)
    return FFull[Item.Ref].Info;
  const TPkHeader& H = HeaderOf(Item);
  // The info is built as ftZipFile so that FromZip is set. Compressed holds when the method is not
  // 0, Encrypted comes from bit 0 of GpFlag, DirIndex is the entry index, FSize the compressed
  // size, and ZipCompressed is false. The stored type then replaces ftFile.
  TFileTransferInfo Info(ftZipFile, FArchives[Item.Archive - 1].Directory->Name(Item.Ref), DestOf(Item),
                         ZipEntryDateTime(H), H.Attr, int(Item.Ref), H.USize, H.CSize, H.CompMethod != 0,
                         false, (H.GpFlag & 1) != 0, Item.Selected);
  Info.FType = Item.Type;
  return Info;
}

TFileType TFileTransferList::GetFileType(int Index) const
{
  if (!IsValid(Index))
    return NoItem.FType;
  const TItem& Item = FItems[std::size_t(Index)];
  return Item.Archive == 0 ? FFull[Item.Ref].Info.FType : Item.Type;
}

// An archive item stores ftZipFile as ftFile, as the info constructor does.
void TFileTransferList::SetFileType(int Index, TFileType Type)
{
  if (!IsValid(Index))
    return;
  TItem& Item = FItems[std::size_t(Index)];
  if (Item.Archive == 0)
    FFull[Item.Ref].Info.FType = Type;
  else
    Item.Type = Type == ftZipFile ? ftFile : Type;
}

bool TFileTransferList::GetSelected(int Index) const
{
  if (!IsValid(Index))
    return NoItem.IsSelected;
  const TItem& Item = FItems[std::size_t(Index)];
  return Item.Archive == 0 ? FFull[Item.Ref].Info.IsSelected : Item.Selected;
}

void TFileTransferList::SetSelected(int Index, bool Selected)
{
  if (!IsValid(Index))
    return;
  TItem& Item = FItems[std::size_t(Index)];
  if (Item.Archive == 0)
    FFull[Item.Ref].Info.IsSelected = Selected;
  else
    Item.Selected = Selected;
}

TDateTime TFileTransferList::GetTimeStamp(int Index) const
{
  if (!IsValid(Index))
    return NoItem.FTimeStamp;
  const TItem& Item = FItems[std::size_t(Index)];
  return Item.Archive == 0 ? FFull[Item.Ref].Info.FTimeStamp : ZipEntryDateTime(HeaderOf(Item));
}

std::int64_t TFileTransferList::GetUSize(int Index) const
{
  if (!IsValid(Index))
    return NoItem.USize;
  const TItem& Item = FItems[std::size_t(Index)];
  return Item.Archive == 0 ? FFull[Item.Ref].Info.USize : HeaderOf(Item).USize;
}

std::int64_t TFileTransferList::GetFSize(int Index) const
{
  if (!IsValid(Index))
    return NoItem.FSize;
  const TItem& Item = FItems[std::size_t(Index)];
  return Item.Archive == 0 ? FFull[Item.Ref].Info.FSize : HeaderOf(Item).CSize;
}
