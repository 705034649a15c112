/*
 * Builds the candidates a restore could take from a backup folder or a schedule search, and the
 * preview lines made from them. TCandidateList keeps entries in a vector in the order first added,
 * with a hash from name to index beside it. TFolderCandidates::Offer runs each listed file through
 * the filter, the security-copy rule, the date and its header look, and merges it with any
 * candidate of the same key. HeadersThatDecide names the unread containers whose headers must be
 * read before offering, because their key is ambiguous.
 */
#include "restore/core/RestoreCandidates.h"

#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "engine/FileData.h"
#include "engine/TextFilter.h"

#include <algorithm>

// The new entry's index is Count() before the push; a name already listed would leave IndexOf
// answering only the later entry.
int TCandidateList::Add(const QString& Name, const TFileCopyInfo& Info)
{
  const int Index = Count();
  FEntries.push_back({Name, Info});
  FIndex.insert(Name, Index);
  return Index;
}

// Both are cleared together so IndexOf never answers an index past Count().
void TCandidateList::Clear()
{
  FEntries.clear();
  FIndex.clear();
}

namespace {

// The name a file restored to Name is a candidate under, by the
// security-copy rule (its date aside): Name, or in mode 2 the name a
// security copy belongs to; empty where mode 1 leaves it out.
QString RuleKey(const QString& Name, const TCandidateRules& Rules, const QString& Mask)
{
  // Mode 0, or a name not matching the security-copy mask, keys the file under its own name.
  if (Rules.BakMode == 0 || !MatchesMask(Name, Mask))
    return Name;
  return Rules.BakMode == 1 ? QString() : RemoveBackupSuffix(Name, Rules.BakSuffix);
}

} // namespace

TFolderCandidates::TFolderCandidates(const TCandidateRules& Rules, const TTextFilter& Filter)
    : FRules(Rules), FFilter(Filter), FMask(BackupCopyMask(Rules.BakSuffix))
{
}

// True when the backup file's name is its restored name, that is, a plain file rather than a
// container that unpacks to it.
bool TFolderCandidates::IsPlain(int Index) const
{
  return FList[Index].Info.Source == FRestored[std::size_t(Index)];
}

void TFolderCandidates::Offer(const QString& FileName, TFileTime Time, std::int64_t Size,
                              const THeaderLook& Look)
{
  TRestoredFile File = RestoredFileOf(FileName, FRules.Unpack);
  if (!Look.Given.isEmpty())
    File.Name = Look.Given;
  if (!FFilter.MatchesFilter(File.Name))
    return;
  // A file is counted once it passes the filter, even if the security-copy rule or the date then
  // drops it.
  ++FCounted;
  QString Key = RuleKey(File.Name, FRules, FMask);
  if (Key.isEmpty() || (FRules.BakMode == 2 && !OnOrBeforeDay(Time, FRules.BakDate)))
    return;

  TFileCopyInfo Info{FileName, File.Compressed, File.ZipCompressed, File.Encrypted, Time, Size};
  // The key and the restored name get the extension back, and the packing flags are cleared.
  // NotPacked is set for a .gz or .gze, not for a zip.
  if (Look.Kind == hkForeign) {
    // Restored as it is, under the name it would have had with its
    // extension back, as the restore names such a file it finds only then.
    const QString Extension = u'.' + ExtensionOf(FileName);
    Key += Extension;
    File.Name += Extension;
    Info.Compressed = Info.ZipCompressed = Info.Encrypted = false;
    Info.NotPacked = !File.ZipCompressed;
  } else if (Look.Kind == hkOwn) {
    Info.HeaderRead = true;
    if (File.ZipCompressed)
      Info.Encrypted = Look.Encrypted;
  }
  // FRestored is pushed in step with FList, so both share one index.
  const int Index = FList.IndexOf(Key);
  if (Index < 0) {
    FList.Add(Key, Info);
    FRestored.push_back(File.Name);
    return;
  }
  TFileCopyInfo& Have = FList.Info(Index);
  QString& HaveRestored = FRestored[std::size_t(Index)];
  // Different restored names under one key happen only in mode 2: a file and its security copies.
  // Only a strictly newer time replaces, so the first found wins a tie, and both stay counted.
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
  // On a tie the new file wins only if it is plain and the kept one is not. For example, a.txt.gz
  // kept at time T, then a.txt at T, gives a.txt. The key and restored name are equal, so only
  // Info changes.
  const bool NewWins =
      Time > Have.FTimeStamp || (Time == Have.FTimeStamp && FileName == File.Name && !IsPlain(Index));
  if (NewWins) {
    FSameName.emplace_back(Have.Source, FileName);
    Have = Info;
  } else {
    FSameName.emplace_back(FileName, Have.Source);
  }
}

std::vector<std::size_t> HeadersThatDecide(const std::vector<QString>& Names,
                                           const std::vector<THeaderLook>& Looks,
                                           const TCandidateRules& Rules)
{
  // The names each file may be restored under: one, or for a container not
  // read yet two, the suite's copy's and another program's file's.
  const QString Mask = BackupCopyMask(Rules.BakSuffix);
  // first is the name a file restores to; second, set only for an unpacking container not read
  // yet, is the name it would take as another program's file. Takers counts the files that may
  // claim each name; for example, a.txt and an unread a.txt.gz both claim "a.txt", so the .gz is
  // listed.
  std::vector<std::pair<QString, QString>> Keys(Names.size());
  QHash<QString, int> Takers;
  for (std::size_t I = 0; I < Names.size(); ++I) {
    const TRestoredFile File = RestoredFileOf(Names[I], Rules.Unpack);
    const THeaderLook& Look = Looks[I];
    QString Key = RuleKey(Look.Given.isEmpty() ? File.Name : Look.Given, Rules, Mask);
    // A file that mode 1 leaves out claims no name and is never listed.
    if (Key.isEmpty())
      continue;
    const QString Extension = u'.' + ExtensionOf(Names[I]);
    if (Look.Kind == hkForeign)
      Key += Extension;
    else if (Look.Kind == hkNotRead && File.Compressed)
      Keys[I].second = Key + Extension;
    ++Takers[Key];
    if (!Keys[I].second.isEmpty())
      ++Takers[Keys[I].second];
    Keys[I].first = std::move(Key);
  }
  std::vector<std::size_t> Decide;
  for (std::size_t I = 0; I < Names.size(); ++I)
    if (!Keys[I].second.isEmpty() && (Takers.value(Keys[I].first) > 1 || Takers.value(Keys[I].second) > 1))
      Decide.push_back(I);
  return Decide;
}

TScheduleCandidates::TScheduleCandidates(const TTextFilter& Filter, const QDate& RestoreDate)
    : FFilter(Filter), FRestoreDate(RestoreDate)
{
}

bool TScheduleCandidates::Offer(const QString& Relative, const QString& FileName, const QString& FullPath,
                                TFileTime Time, std::int64_t Size)
{
  // The filter sees only the last component, but candidates are keyed by the relative path. An
  // older version found later still answers true while leaving the candidate unchanged.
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

  // The pointers stay valid because the list is not changed while the lines are built. stable_sort
  // keeps listing order among equal times. Files and Bytes are added to, never reset.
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
  // A folder line starts whenever a candidate's folder differs from the current line's. A folder
  // that recurs after another folder therefore gets a second line.
  std::size_t FolderLine = 0;
  for (const TCandidateList::TEntry& Entry : Candidates) {
    // A name without '/' gives Cut -1: an empty folder, and mid(0) keeps the whole name.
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
