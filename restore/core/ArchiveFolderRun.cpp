// The directory page's runs on a folder inside an archive.
#include "restore/core/ArchiveFolderRun.h"

#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "engine/ReplaceBatch.h"
#include "engine/StoredNamesApart.h"
#include "engine/DestinationTree.h"
#include "engine/FileErrors.h"
#include "engine/FilePropUtils.h"
#include "engine/FileWorkPool.h"
#include "engine/TextFilter.h"
#include "engine/ZipRead.h"
#include "engine/ZipReadNames.h"
#include "restore/core/RestoreRunnerParts.h"

#include <algorithm>

using namespace RestoreParts;

TArchiveFolderRun::TArchiveFolderRun(TRunContext& Run) : FRun(Run), FEntries(Run) {}

// The target is opened first. When OpenTarget refuses (AskNotEmpty is passed on to it unchanged),
// nothing is batched, counted or logged, and the caller returns at once. Replacing is batched
// before any entry is restored, so the final FinishReplacing has the batch to place.
bool TArchiveFolderRun::StartArchiveRun(const TEntryDest& Dest, bool AskNotEmpty, const QString& Archive)
{
  if (!FRun.OpenTarget(Dest.Tree, AskNotEmpty))
    return false;
  Dest.Batch.BatchReplacing();
  FRun.Tally().Start();
  FEntries.LogArchiveStart(Archive);
  return true;
}

// Opens the archive with its file name for the password prompt and looks the entry up with slashes
// turned into backslashes. It extracts the entry with no batch, so the file goes in place at once,
// and shows no skip. A missing entry becomes the zip operation's file-not-found code. A positive
// code ends in an error dialog naming Archive/Name; other nonzero codes end quietly.
void TArchiveFolderRun::OpenArchiveEntry(const QString& Archive, const QString& Name, TDestinationTree& Tree)
{
  std::unique_ptr<TZipRead> Zip;
  QString Detail;
  int Code = FEntries.OpenArchive(Archive, FileNameOf(Archive), Zip, Detail);
  int Entry = -1;
  if (Code == 0 && (Entry = Zip->IndexOf(SlashesToBackslashes(Name))) < 0)
    Code = WithOperation(coZip, CopyErrorCode(ckError, ceFileNotFound));
  if (Code == 0)
    Code = FEntries.ExtractEntry(*Zip, Entry, Tree, nullptr, false, Detail);
  if (Code > 0) {
    FRun.Ui().ShowError(CopyErrorMessage(Code, LogName(Archive + u'/' + Name), Detail));
    return;
  }
  QString Written;
  if (Code != 0 || !ConfineToFolder(FRun.Target(), Zip->Filename(Entry), Written))
    return; // the password question was cancelled
  // Only an entry whose path stays beneath the target is recorded as the opened file, under that
  // confined path.
  FRun.Tally().RestoredOpenFile(Written);
}

// Batch, Names and Tree live for the whole run, with Tree built on the other two. A failed open
// does not end the run: each selected file then reports the open error, in the order of the files.
void TArchiveFolderRun::RestoreSelectedFromArchive(const QString& Archive, const QString& Inner)
{
  TReplaceBatch Batch;
  TStoredNamesApart Names;
  TDestinationTree Tree(&Batch, &Names);
  const TEntryDest Dest{Tree, Batch, Names};
  if (!StartArchiveRun(Dest, false, Archive))
    return;
  std::unique_ptr<TZipRead> Zip;
  QString OpenDetail;
  const int OpenCode = FEntries.OpenArchive(Archive, FileNameOf(Archive), Zip, OpenDetail);
  // Positive codes, the errors, get the archive named in their detail.
  if (OpenCode > 0)
    OpenDetail = ArchiveDetail(Archive, OpenDetail);

  const QStringList& Files = FRun.Request().Files;
  // The total is the number of selected files, found or not, so each file moves the counter once.
  FRun.Tally().SetTotal(int(Files.size()));
  const std::unique_ptr<TFileWorkPool> Pool = OpenCode == 0 ? FEntries.MakeZipPool(*Zip) : nullptr;
  if (OpenCode == 0)
    Names.StoreNamesApart(Tree.NameRules(), ZipNamesIn(Zip->SharedDirectory()));
  for (const QString& File : Files) {
    if (!FRun.Order().GoOn(Pool.get()))
      break;
    // The inner path is kept below the destination.
    const QString Name = JoinPath(Inner, File);
    const int Entry = OpenCode == 0 ? Zip->IndexOf(SlashesToBackslashes(Name)) : -1;
    // The head line is built here, before the entry is handed on, and captured by value. A file
    // not in the archive gets the marker and a plain restore line instead of EntryHead.
    const auto Head = [this, Line = Entry >= 0 ? FEntries.EntryHead(Dest, Zip->Filename(Entry), Name)
                                               : EntryMarker + FRun.Tally().RestoreLine(Name)] {
      FRun.Tally().AddLog(Line);
    };
    // rsCancelled logs the cancellation and answers false, which stops the loop through
    // RestoreEntry's result. Positive codes count as errors, 0 as restored, and any other code as
    // neither.
    const auto Outcome = [this, Name](int Code, const QString& Detail) {
      if (Code == rsCancelled) {
        FRun.Tally().LogCancelled(false);
        return false;
      }
      if (Code > 0)
        FRun.Tally().CountFileError(Name, Code, Detail);
      else if (Code == 0)
        FRun.Tally().CountRestored();
      return true;
    };
    if (Entry >= 0) {
      if (!FEntries.RestoreEntry(Pool.get(), *Zip, Entry, Dest, false, Name, Head, Outcome))
        break;
      continue;
    }
    // A file without an entry fails with the open error when the archive did not open, else with
    // the zip operation's file-not-found code. It goes through InOrder so that its lines keep
    // their place among the entries' lines.
    const int Code = OpenCode != 0 ? OpenCode : WithOperation(coZip, CopyErrorCode(ckError, ceFileNotFound));
    FRun.Order().InOrder(Pool.get(), [this, Name, Head, Outcome, Code, Detail = OpenDetail] {
      FRun.Ui().CurrentFile(Name);
      Head();
      Outcome(Code, Detail);
    });
  }
  // The pool's ordered work ends before the batched replacements are put in place and the run
  // finishes.
  FRun.Order().End(Pool.get());
  FRun.Placing().FinishReplacing(Batch, coZip);
  FRun.Finish(skFiles);
}

// Unlike a run on the selection, a failed open ends this run with one error counted against the
// archive.
void TArchiveFolderRun::RestoreZipFolder(const QString& Archive, const QString& Inner)
{
  TReplaceBatch Batch;
  TStoredNamesApart Names;
  TDestinationTree Tree(&Batch, &Names);
  const TEntryDest Dest{Tree, Batch, Names};
  if (!StartArchiveRun(Dest, true, Archive))
    return;
  std::unique_ptr<TZipRead> Zip;
  QString Detail;
  if (const int Code = FEntries.OpenArchive(Archive, FileNameOf(Archive), Zip, Detail)) {
    FRun.Tally().CountFileError(Archive, Code, Detail);
    FRun.Finish(skFiles);
    return;
  }
  Names.StoreNamesApart(Tree.NameRules(), ZipNamesIn(Zip->SharedDirectory()));
  // The files, with the folders of their names; their number first.
  const TZipDirectory& Entries = Zip->Directory();
  // An entry is restored when it is not a folder, its last name part passes the filter, and it
  // lies in Inner. The last part follows the last backslash, or is the whole name without one:
  // docs\a\b.txt gives b.txt. The same test gives the total and picks the loop's entries, so the
  // two agree.
  const auto Restored = [&](const TZipDirEntry& Entry) {
    return !Entry.Header->IsDir &&
           FRun.Filter().MatchesFilter(Entry.Name.mid(Entry.Name.lastIndexOf(u'\\') + 1)) &&
           IsEntryInFolder(Entry.Name, Inner);
  };
  FRun.Tally().SetTotal(int(std::count_if(Entries.begin(), Entries.end(), Restored)));
  FRun.Tally().ShowRestoredCount();
  const std::unique_ptr<TFileWorkPool> Pool = FEntries.MakeZipPool(*Zip);
  for (int Index = 0; Index < int(Entries.size()); ++Index) {
    if (!FRun.Order().GoOn(Pool.get()))
      break;
    const TZipDirEntry& Entry = Entries[std::size_t(Index)];
    if (!Restored(Entry))
      continue;
    const QString Name = ShownName(Entry.Name);
    const auto Head = [this, Line = FEntries.EntryHead(Dest, Entry.Name, Name)] {
      FRun.Tally().AddLog(Line);
    };
    const auto Outcome = [this, &Archive, Name](int Code, const QString& Detail) {
      if (Code == 0) {
        FRun.Tally().CountRestored();
      } else if (Code == rsCancelled) {
        FRun.Tally().LogCancelled(false);
        return false; // the folders still follow
      } else if (Code == rsSkipped) {
        FRun.Tally().LogSkipped();
      } else if (Code > 0 && !FRun.Control().Stopped()) {
        FRun.Tally().CountFileError(Archive + u':' + Name, Code, Detail);
      }
      return true;
    };
    if (!FEntries.RestoreEntry(Pool.get(), *Zip, Index, Dest, true, Name, Head, Outcome))
      break;
  }
  FRun.Order().End(Pool.get());
  // Every file in place before the folders get their times: a rename
  // changes its folder's time.
  FRun.Placing().FinishReplacing(Batch, coZip);
  RestoreZipFolderEntries(*Zip, Dest, Archive, Inner);
  FRun.RemoveEmptyFolders(Tree);
  FRun.Finish(skFiles);
}

// Folders are made in directory order until the run is stopped; a zip error counts as a folder
// error and leaves that folder out of the second pass. The second pass enters each made folder by
// its stored path. A folder whose name leaves the destination, or that cannot be entered, is
// skipped without an error.
void TArchiveFolderRun::RestoreZipFolderEntries(TZipRead& Zip, const TEntryDest& Dest, const QString& Archive,
                                                const QString& Inner)
{
  // The folder entries: made, then given their times and attributes, so
  // that no folder made later changes the time of one above it.
  const TZipDirectory& Entries = Zip.Directory();
  std::vector<int> Made;
  for (int Index = 0; Index < int(Entries.size()) && !FRun.Control().Stopped(); ++Index) {
    const TZipDirEntry& Entry = Entries[std::size_t(Index)];
    if (!Entry.Header->IsDir || !IsEntryInFolder(Entry.Name, Inner))
      continue;
    try {
      [[maybe_unused]] const QString Path = Zip.ExtractToFolder(Index, Dest.Tree, false);
      Made.push_back(Index);
    } catch (const EZipError& E) {
      FRun.Tally().CountFolderError(Archive + u':' + ShownName(Entry.Name), E.ZipError(),
                                    ZipFailureDetail(E));
    }
  }
  for (const int Index : Made) {
    const TPkHeader& H = *Entries[std::size_t(Index)].Header;
    QString Relative;
    TDestFolder Folder;
    if (!ConfineToFolder(QString(), Entries[std::size_t(Index)].Name, Relative) ||
        Dest.Tree.Enter(Dest.Names.StoredPath(Relative), false, Folder) != 0)
      continue;
    // The folder's own descriptor: no link on the way is followed.
    const int Fd = Folder.Handle();
    int Code = 0;
    TFileTimestamps Exact;
    Exact.Valid = true;
    Exact.LastWriteTime = H.ExactTime;
    // An exact time sets the last-write time alone; without one, the DOS time stamp is used.
    // Attributes are set only after the time succeeded, so at most one error is counted per
    // folder, with the system text of that failure.
    int Error =
        H.ExactTime != 0 ? SetFileTimesOf(Fd, Exact, false, false) : SetFileDosTimeOf(Fd, H.TimeStamp);
    if (Error != 0)
      Code = ceSetTimestamp;
    else if ((Error = SetFileAttrOf(Fd, H.Attr)) != 0)
      Code = ceSetAttributes;
    if (Code != 0)
      FRun.Tally().CountFolderError(Archive + u':' + ShownName(Entries[std::size_t(Index)].Name), Code,
                                    SystemErrorText(Error));
  }
}

void TArchiveFolderRun::PreviewZipEntries(const QString& Archive, const QString& Inner)
{
  // The status shows the archive while its directory is read, and is cleared before the error
  // dialog or the preview.
  FRun.Ui().Status(Archive, QString());
  std::unique_ptr<TZipRead> Zip;
  QString Detail;
  if (const int Code = FEntries.OpenArchive(Archive, FileNameOf(Archive), Zip, Detail)) {
    FRun.Ui().Status(QString(), QString());
    FRun.Ui().ShowError(CopyErrorMessage(Code, LogName(Archive), Detail));
    return;
  }
  TRestorePreview Preview;
  int Files = 0;
  std::int64_t Bytes = 0;
  std::size_t FolderLine = 0;
  QString Folder;
  const auto StartFolder = [&](const QString& Path) {
    TPreviewLine Line;
    Line.IsFolder = true;
    Line.Text = QStringLiteral("./") + Path;
    // FolderLine is taken before the push, so it is the index of the new folder line that later
    // files count into.
    FolderLine = Preview.Lines.size();
    Folder = Path;
    Preview.Lines.push_back(Line);
  };
  // A folder line for every folder entry, and before files of another
  // folder than the last: archives need not list their folders.
  for (const TZipDirEntry& Entry : Zip->Directory()) {
    if (FRun.Control().Stopped())
      break;
    QString Relative;
    if (!IsEntryInFolder(Entry.Name, Inner) || !ConfineToFolder(QString(), Entry.Name, Relative))
      continue;
    const TPkHeader& H = *Entry.Header;
    if (H.IsDir) {
      StartFolder(Relative);
      continue;
    }
    const qsizetype Cut = Relative.lastIndexOf(u'/');
    TPreviewLine Line;
    Line.Text = Relative.mid(Cut + 1);
    if (!FRun.Filter().MatchesFilter(Line.Text))
      continue;
    // The folder is the part before the last slash, empty for a top-level file (Cut -1, taken as
    // 0): a/b/c.txt lists c.txt under ./a/b. An empty list also starts a line, since Folder starts
    // out empty and a first top-level file would otherwise get no folder line.
    if (Preview.Lines.empty() || Relative.left(std::max<qsizetype>(Cut, 0)) != Folder)
      StartFolder(Relative.left(std::max<qsizetype>(Cut, 0)));
    Line.DateText = LocalDateTimeText(ZipEntryDateTime(H));
    Line.SizeText = FormatSizeBySettings(H.USize, false);
    Preview.Lines.push_back(Line);
    ++Preview.Lines[FolderLine].FileCount;
    ++Files;
    // Bytes sums the uncompressed sizes of the listed files only.
    Bytes += H.USize;
  }
  FRun.Ui().Status(QString(), QString());
  Preview.Title = RestoreText("Files selected for restore");
  Preview.Base = FRun.Source();
  Preview.Hint = PreviewHint(Files, Bytes);
  Preview.NotEmpty = !FRun.Settings().EmptyDirs;
  FRun.Ui().ShowPreview(Preview);
}
