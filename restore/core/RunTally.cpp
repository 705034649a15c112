// The run's log, counts and summary.
#include "restore/core/RunTally.h"

#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/StringUtils.h"
#include "engine/FileErrors.h"
#include "restore/core/RestoreRules.h"
#include "restore/core/RestoreRunnerParts.h"
#include "restore/core/RestoreUi.h"

#include <QDateTime>

using namespace RestoreParts;

// The "Restore: " word and the " to <target>" tail are built once, with Target escaped by LogName
// here, so each RestoreLine only joins three strings.
TRunTally::TRunTally(const TRestoreRequest& Request, const QString& Target, TRestoreUi& Ui)
    : FRequest(Request), FUi(Ui), FRestoreWord(RestoreText("Restore: ")),
      FToTarget(RestoreText(" to ") + LogName(Target))
{
}

void TRunTally::Start()
{
  FResult.Started = true;
}

void TRunTally::SetTotal(int Files)
{
  FResult.Total = Files;
}

void TRunTally::CountRestored(std::int64_t Bytes)
{
  // Bytes defaults to 0, so only callers that pass sizes (the schedule run) make FRestoredBytes
  // mean anything; the counter line is redrawn on every restored file.
  ++FResult.Restored;
  FRestoredBytes += Bytes;
  ShowRestoredCount();
}

void TRunTally::TakeBackRestored()
{
  // Only the count goes back. Bytes already added to FRestoredBytes stay, and the counter line is
  // not redrawn until the next ShowRestoredCount.
  --FResult.Restored;
}

void TRunTally::AddTotalBytes(std::int64_t Bytes)
{
  FTotalBytes += Bytes;
}

void TRunTally::RestoredOpenFile(const QString& Written)
{
  // Set outright, not incremented: opening restores exactly one file.
  FResult.Restored = 1;
  FResult.OpenFile = Written;
}

void TRunTally::AddLog(const QString& Line)
{
  // A line goes to up to three places: the result's log only when KeepLog is set, the log-file
  // text only when a log file is named, and the UI always.
  if (FRequest.KeepLog)
    FResult.Log.append(Line);
  if (!FRequest.LogFile.isEmpty())
    FLogText.Append(Line);
  FUi.LogLine(Line);
}

QString TRunTally::RestoreLine(const QString& Name) const
{
  return FRestoreWord + LogName(Name) + FToTarget;
}

void TRunTally::LogHeader()
{
  AddLog(ProgramVersionLine(4));
  AddLog(QStringLiteral("  ==> ") + RestoreText("Start: ") + DateTimeText(QDateTime::currentDateTime()));
}

void TRunTally::CountError(const QString& What, const QString& Name, const QString& Text)
{
  CountShownError(What, Name, LogName(Text));
}

void TRunTally::CountShownError(const QString& What, const QString& Name, const QString& Shown)
{
  AddLog(ErrorMarker + Shown);
  ++FResult.Errors;
  // Each error adds two list entries (What plus the name, then the indented text) but counts once
  // in Errors. CountHeaderError puts one more line in front, so a header error leaves three
  // entries for one count.
  FResult.ErrorList << What + LogName(Name) << QStringLiteral("   ") + Shown;
}

void TRunTally::CountFileError(const QString& Name, int Code, const QString& Detail, const QString& Dest)
{
  // Only write-side failures name the destination, and only when Dest is given. Any other code, or
  // an empty Dest, ends at ErrorText(Code, Detail); for example, ceWriteFile with Dest empty falls
  // through the break.
  switch (CopyErrorNumber(Code)) {
  case ceCreateFile:
  case ceWriteFile:
  case ceCloseFile:
  case ceLowDiskSpace:
  case ceRenameTemporary:
    if (!Dest.isEmpty()) {
      CountError(RestoreText("Error restoring file: "), Name, CopyErrorMessage(Code, Dest, Detail));
      return;
    }
    break;
  default:
    break;
  }
  CountError(RestoreText("Error restoring file: "), Name, ErrorText(Code, Detail));
}

void TRunTally::CountFolderError(const QString& Name, int Code, const QString& Detail)
{
  CountError(RestoreText("Error restoring directory: "), Name, ErrorText(Code, Detail));
}

void TRunTally::CountHeaderError(const QString& What, const QString& Path)
{
  FResult.ErrorList << What + LogName(Path);
  // No Detail or Dest is passed, so this always ends in the ErrorText branch of CountFileError.
  CountFileError(Path, ceIllegalHeader);
}

void TRunTally::CountNotTried(int Files)
{
  FResult.NotTried += Files;
}

void TRunTally::LogNotReplaced()
{
  // FKept is counted for both kept cases but is not part of the result; only Ended reads it.
  ++FKept;
  AddLog(SkipMarker + RestoreText("An existing file was not overwritten"));
}

void TRunTally::LogSourceKept()
{
  ++FKept;
  AddLog(SkipMarker + RestoreText("Not restored: it would replace a file this restore reads"));
}

void TRunTally::LogSkipped()
{
  ++FResult.Skipped;
  AddLog(SkipMarker + RestoreText("Skipped at the password question: not restored"));
}

void TRunTally::LogCancelled(bool Folder)
{
  ++FResult.Cancelled;
  AddLog(SkipMarker +
         (Folder ? RestoreText("Canceled at the password question: neither this file nor the rest of its "
                               "directory and the directories below it are restored")
                 : RestoreText("Canceled at the password question: the restore ends here")));
}

void TRunTally::LogSameName(const QString& Path, const QString& Kept)
{
  AddLog(SameNameLine(Path, Kept));
}

QString TRunTally::SameNameLine(const QString& Path, const QString& Kept)
{
  return SkipMarker + FormatSafe(RestoreText("\"%s\" not restored: \"%s\" is restored under the same name"),
                                 {LogName(Path), LogName(Kept)});
}

// NotPackedLine stays usable on its own, since it is static, even where this method logs nothing.
void TRunTally::LogNotPacked(const QString& Path)
{
  // Opening a file keeps no log.
  if (FRequest.Kind != rkOpenFile)
    AddLog(NotPackedLine(Path));
}

QString TRunTally::NotPackedLine(const QString& Path)
{
  return SkipMarker +
         FormatSafe(RestoreText("\"%s\" is not a compressed copy of the backup: restored as it is"),
                    {LogName(Path)});
}

// Example: Restored 3, Total 5, Errors 2, Skipped 1, stopped, kind skZip gives "3 files copied - 2
// errors - 1 file skipped - Terminated by user". With Errors 0 and skFiles it gives "3 of 5 files
// restored - 1 file skipped - Terminated by user".
void TRunTally::Finish(TSummaryKind Kind, bool WasStopped)
{
  TRestoreResult& R = FResult;
  R.Stopped = WasStopped;
  const QString Restored = FormatCounts(RestoreText("%u of %u files restored"), {R.Restored, R.Total});
  const QString Copied = CountPhrase(RestoreText("No files copied"), RestoreText("1 file copied"),
                                     RestoreText("%u files copied"), R.Restored, true);
  const QString Errors =
      CountPhrase(RestoreText("No errors"), RestoreText("1 error"), RestoreText("%u errors"), R.Errors, true);
  const QString Separator = QStringLiteral(" - ");
  // A run says wherever it tells what it did which files it left out at
  // their passwords or did not try, and whether it was cancelled there or
  // stopped.
  QString Stopped;
  // The suffix keeps a fixed order (skipped, not tried, cancelled, terminated). It is appended
  // alike to the summary, CountText and the last log line.
  if (R.Skipped > 0)
    Stopped += Separator + CountPhrase(QString(), RestoreText("1 file skipped"),
                                       RestoreText("%u files skipped"), R.Skipped, true);
  if (R.NotTried > 0)
    Stopped += Separator + CountPhrase(QString(), RestoreText("1 file not tried"),
                                       RestoreText("%u files not tried"), R.NotTried, true);
  if (R.Cancelled > 0)
    Stopped += Separator + RestoreText("Canceled at a password question");
  if (R.Stopped)
    Stopped += Separator + RestoreText("Terminated by user");
  TRestoreSummary Summary;
  Summary.Restored = R.Restored;
  Summary.Total = R.Total;
  Summary.Errors = R.Errors;
  // Only a schedule with no errors shows sizes. Details are filled only when there are errors.
  if (R.Errors == 0) {
    if (Kind == skSchedule)
      Summary.Text =
          FormatSafe(FormatCounts(RestoreText("%u of %u files restored (%s of %s)"), {R.Restored, R.Total}),
                     {FormatSizeBySettings(FRestoredBytes, false), FormatSizeBySettings(FTotalBytes, false)});
    else if (Kind == skZip)
      Summary.Text = Copied;
    else
      Summary.Text = Restored;
  } else {
    // With errors, every kind but the schedule shows the "copied" phrase, skFiles included.
    Summary.Text = (Kind == skSchedule ? Restored : Copied) + Separator + Errors;
    Summary.Details = R.ErrorList;
  }
  Summary.Text += Stopped;
  R.CountText =
      RestoredCountText(R.Restored, R.Total) + (R.Errors != 0 ? Separator + Errors : QString()) + Stopped;
  AddLog(RunSummaryLine(R.Restored, R.Total, R.Errors) + Stopped);
  FUi.ShowSummary(Summary);
}

void TRunTally::ShowRestoredCount()
{
  FUi.RestoredCount(RestoredCountText(FResult.Restored, FResult.Total));
}

int TRunTally::Ended() const
{
  // Example: 2 restored, 1 error and 1 kept gives 4. Files left out for a shared name add nothing,
  // which matches a total set without them.
  return FResult.Restored + FResult.Errors + FKept + FResult.Skipped + FResult.Cancelled + FResult.NotTried;
}

void TRunTally::WriteLog()
{
  // The whole text is written once, at the end. A nonzero error becomes Result().LogError, and no
  // log file means no write and no error.
  if (!FRequest.LogFile.isEmpty())
    if (const int Error = WriteLogFile(FRequest.LogFile, FLogText))
      FResult.LogError = LogFileErrorText(FRequest.LogFile, Error);
}
