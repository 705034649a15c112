#include "restore/core/KeldraFileList.h"

#include <QDateTime>

#include <algorithm>

namespace {

TDateTime NowAsDateTime()
{
  const QDateTime Now = QDateTime::currentDateTime();
  return double(QDate(1899, 12, 30).daysTo(Now.date())) + Now.time().msecsSinceStartOfDay() / 86400000.0;
}

QStringView LastComponentView(const QString& Path)
{
  const qsizetype Cut = std::max(Path.lastIndexOf(u'/'), Path.lastIndexOf(u'\\'));
  return QStringView(Path).mid(Cut + 1);
}

QString LastComponent(const QString& Path)
{
  return LastComponentView(Path).toString();
}

} // namespace

bool IsFileEntry(TFileType FileType)
{
  return FileType == ftFile || FileType == ftLink;
}

bool IsFolderEntry(TFileType FileType, bool WithEmpty)
{
  return FileType == ftDir || (WithEmpty && FileType == ftEmpty);
}

TFileTransferInfo::TFileTransferInfo() : FTimeStamp(NowAsDateTime()) {}

TFileTransferInfo::TFileTransferInfo(TFileType AType, const QString& ASource, const QString& ADest,
                                     TDateTime ATmSt, int AAttr, int AIndex, std::int64_t AUSize,
                                     std::int64_t AFSize, bool AComp, bool AZip, bool AEnc, bool ASel)
    : FType(AType == ftZipFile ? ftFile : AType), IsSelected(ASel), Compressed(AComp), ZipCompressed(AZip),
      Encrypted(AEnc), FromZip(AType == ftZipFile), FName(LastComponent(ADest)), FSource(ASource),
      FDest(ADest), FTimeStamp(ATmSt), DirIndex(AIndex), FAttr(AAttr), USize(AUSize), FSize(AFSize)
{
}

QString TFileTransferList::Strings(int Index) const
{
  return IsValid(Index) ? FItems[std::size_t(Index)].Name : QString();
}

int TFileTransferList::Append(const QString& AName, std::unique_ptr<TFileTransferInfo> Info)
{
  FItems.push_back({AName, std::move(Info)});
  return Count() - 1;
}

int TFileTransferList::AddItem(const QString& AName, TFileType AType, const QString& ASource,
                               const QString& ADest, TDateTime ATmSt, int AAttr, int AIndex,
                               std::int64_t AUSize, std::int64_t AFSize, bool AComp, bool AZip, bool AEnc,
                               bool ASel)
{
  auto Info = std::make_unique<TFileTransferInfo>(AType, ASource, QString(), ATmSt, AAttr, AIndex, AUSize,
                                                  AFSize, AComp, AZip, AEnc, ASel);
  Info->FDest = ADest;
  // A file's display name is mostly its file name: one text serves both, as
  // a list of an archive may hold millions of them.
  const QStringView Last = LastComponentView(ADest);
  Info->FName = Last == AName ? AName : Last.toString();
  return Append(AName, std::move(Info));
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
  return Append(AName, std::make_unique<TFileTransferInfo>(Info));
}

void TFileTransferList::UpdateItem(int FIndex, const QString& ASource, TDateTime ATmSt, int AAttr, int AIndex,
                                   std::int64_t AUSize, std::int64_t AFSize, bool AComp, bool AZip, bool AEnc)
{
  if (!IsValid(FIndex))
    return;
  TFileTransferInfo& Info = *FItems[std::size_t(FIndex)].Info;
  if (ATmSt <= Info.FTimeStamp)
    return;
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
  FItems[std::size_t(FIndex)].Info->FType = ftError;
  FItems[std::size_t(FIndex)].Name = AMsg;
}

void TFileTransferList::UpdateIndex(int FIndex, int AIndex)
{
  if (IsValid(FIndex))
    FItems[std::size_t(FIndex)].Info->DirIndex = AIndex;
}

int TFileTransferList::IndexOfDestFile(const QString& FileName) const
{
  for (int Index = 0; Index < Count(); ++Index)
    if (FItems[std::size_t(Index)].Info->FDest == FileName)
      return Index;
  return -1;
}

int TFileTransferList::IndexOfSourceFile(const QString& FileName, int MaxCount) const
{
  const int Last = MaxCount < 0 ? Count() : std::min(MaxCount, Count());
  for (int Index = 0; Index < Last; ++Index)
    if (FItems[std::size_t(Index)].Info->FSource == FileName)
      return Index;
  return -1;
}

void TFileTransferList::SortByDate()
{
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const TItem& A, const TItem& B) { return A.Info->FTimeStamp < B.Info->FTimeStamp; });
}

void TFileTransferList::SortBySize()
{
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const TItem& A, const TItem& B) { return A.Info->FSize > B.Info->FSize; });
}

void TFileTransferList::RemoveEntry(int Index)
{
  if (IsValid(Index))
    FItems.erase(FItems.begin() + Index);
}

const TFileTransferInfo& TFileTransferList::GetFileTransferInfo(int Index) const
{
  return IsValid(Index) ? *FItems[std::size_t(Index)].Info : NoItem;
}

void TFileTransferList::SetFileType(int Index, TFileType Type)
{
  if (IsValid(Index))
    FItems[std::size_t(Index)].Info->FType = Type;
}

void TFileTransferList::SetSelected(int Index, bool Selected)
{
  if (IsValid(Index))
    FItems[std::size_t(Index)].Info->IsSelected = Selected;
}
