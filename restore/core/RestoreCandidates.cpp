#include "restore/core/RestoreCandidates.h"

#include "common/KeldraUtils.h"
#include "engine/FileData.h"
#include "engine/TextFilter.h"

#include <algorithm>

int TCandidateList::Add(const QString& Name, const TFileCopyInfo& Info)
{
  const int Index = Count();
  FEntries.push_back({Name, Info});
  FIndex.insert(Name, Index);
  return Index;
}

void TCandidateList::Clear()
{
  FEntries.clear();
  FIndex.clear();
}

TFolderCandidates::TFolderCandidates(const TCandidateRules& Rules, const TTextFilter& Filter)
    : FRules(Rules), FFilter(Filter), FMask(BackupCopyMask(Rules.BakSuffix))
{
}

bool TFolderCandidates::IsPlain(int Index) const
{
  return FList[Index].Info.Source == FRestored[std::size_t(Index)];
}

void TFolderCandidates::Offer(const QString& FileName, TFileTime Time, std::int64_t Size,
                              const QString& Given)
{
  TRestoredFile File = RestoredFileOf(FileName, FRules.Unpack);
  if (!Given.isEmpty())
    File.Name = Given;
  if (!FFilter.MatchesFilter(File.Name))
    return;
  ++FCounted;
  QString Key = File.Name;
  if (FRules.BakMode == 1 && MatchesMask(File.Name, FMask))
    return;
  if (FRules.BakMode == 2) {
    if (!OnOrBeforeDay(Time, FRules.BakDate))
      return;
    if (MatchesMask(File.Name, FMask))
      Key = RemoveBackupSuffix(File.Name, FRules.BakSuffix);
  }

  const TFileCopyInfo Info{FileName, File.Compressed, File.ZipCompressed, File.Encrypted, Time, Size};
  const int Index = FList.IndexOf(Key);
  if (Index < 0) {
    FList.Add(Key, Info);
    FRestored.push_back(File.Name);
    return;
  }
  TFileCopyInfo& Have = FList.Info(Index);
  QString& HaveRestored = FRestored[std::size_t(Index)];
  if (HaveRestored != File.Name) {
    // Versions of one file (the file and its security copies): the newest.
    if (Time > Have.FTimeStamp) {
      Have = Info;
      HaveRestored = File.Name;
    }
    return;
  }
  // Two files for one destination: only one of them can be restored.
  --FCounted;
  const bool NewWins =
      Time > Have.FTimeStamp || (Time == Have.FTimeStamp && FileName == File.Name && !IsPlain(Index));
  if (NewWins) {
    FSameName.emplace_back(Have.Source, FileName);
    Have = Info;
  } else {
    FSameName.emplace_back(FileName, Have.Source);
  }
}

TScheduleCandidates::TScheduleCandidates(const TTextFilter& Filter, const QDate& RestoreDate)
    : FFilter(Filter), FRestoreDate(RestoreDate)
{
}

bool TScheduleCandidates::Offer(const QString& Relative, const QString& FileName, const QString& FullPath,
                                TFileTime Time, std::int64_t Size)
{
  if (!FFilter.MatchesFilter(FileName) || !OnOrBeforeDay(Time, FRestoreDate))
    return false;
  TFileCopyInfo Info;
  Info.Source = FullPath;
  Info.FTimeStamp = Time;
  Info.FSize = Size;
  const int Index = FList.IndexOf(Relative);
  if (Index < 0)
    FList.Add(Relative, Info);
  else if (Time > FList[Index].Info.FTimeStamp)
    FList.Info(Index) = Info;
  return true;
}

QString TPreviewLine::LineText() const
{
  if (IsFolder)
    return u'*' + Text;
  return u' ' + Text + u'|' + DateText + u'|' + SizeText;
}

namespace {

TPreviewLine FileLine(const QString& Name, const TFileCopyInfo& Info)
{
  TPreviewLine Line;
  Line.Text = Name;
  Line.DateText = FileTimeText(Info.FTimeStamp);
  Line.SizeText = FormatSizeBySettings(Info.FSize, false);
  return Line;
}

} // namespace

void AppendFolderPreview(const QString& Sub, const TFolderCandidates& Folder, int BakMode,
                         std::vector<TPreviewLine>& Lines, int& Files, std::int64_t& Bytes)
{
  TPreviewLine FolderLine;
  FolderLine.IsFolder = true;
  FolderLine.Text = QStringLiteral("./") + Sub;
  FolderLine.FileCount = Folder.List().Count();
  Lines.push_back(FolderLine);

  std::vector<const TCandidateList::TEntry*> Order;
  for (const TCandidateList::TEntry& Entry : Folder.List())
    Order.push_back(&Entry);
  if (BakMode == 2)
    std::stable_sort(Order.begin(), Order.end(),
                     [](const auto* A, const auto* B) { return A->Info.FTimeStamp > B->Info.FTimeStamp; });
  for (const TCandidateList::TEntry* Entry : Order) {
    Lines.push_back(FileLine(Entry->Name, Entry->Info));
    ++Files;
    Bytes += Entry->Info.FSize;
  }
}

std::vector<TPreviewLine> SchedulePreviewLines(const TCandidateList& Candidates, std::int64_t& Bytes)
{
  std::vector<TPreviewLine> Lines;
  std::size_t FolderLine = 0;
  for (const TCandidateList::TEntry& Entry : Candidates) {
    const qsizetype Cut = Entry.Name.lastIndexOf(u'/');
    const QString Folder = Cut < 0 ? QString() : Entry.Name.left(Cut);
    if (Lines.empty() || Lines[FolderLine].Text != Folder) {
      FolderLine = Lines.size();
      TPreviewLine Line;
      Line.IsFolder = true;
      Line.Text = Folder;
      Lines.push_back(Line);
    }
    ++Lines[FolderLine].FileCount;
    Lines.push_back(FileLine(Entry.Name.mid(Cut + 1), Entry.Info));
    Bytes += Entry.Info.FSize;
  }
  return Lines;
}
