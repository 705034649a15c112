#include "mailbackup/core/MailMoveRecovery.h"

#include "common/Exceptions.h"
#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/TempFile.h"
#include "common/TextEncoding.h"
#include "common/UniqueFd.h"
#include "mailbackup/core/MailMoveFiles.h"
#include "mailbackup/core/MailMoveRecord.h"
#include "mailbackup/core/MailTexts.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

// The record goes, and with it nothing else: a folder of its name only
// when it is empty. The text says why it was not used.
TMoveRecovery Drop(const QString& RecordFile, const QString& Why)
{
  if (::unlink(EncodeFileName(RecordFile).constData()) != 0 && errno == EISDIR)
    (void)::rmdir(EncodeFileName(RecordFile).constData());
  return {FormatSafe(KeldraMailText("The record of an interrupted move of mail data \"%s\" was not used: %s"),
                     {RecordFile, Why}),
          false, false};
}

// The places of the record as profiles.ini finds them now.
struct TRecoveryPlaces
{
  QString Named;            // the folder profiles.ini names for the profile
  bool NamesTarget = false; // which is the target (else the source)
};

// Why the record names no move of KeldraMail's making; empty when it may.
QString RefusalOf(const TMoveRecord& Record, const TThunderbirdProfiles& Thunderbird, const QStringList& Kept,
                  const QString& Home, TRecoveryPlaces& Places)
{
  Places.Named = Thunderbird.NamedFolder(Record.Profile);
  if (Places.Named.isEmpty())
    return FormatSafe(KeldraMailText("profile \"%s\" no longer exists."), {Record.Profile});
  const QString From = ResolvedDiskPath(Record.Source), To = ResolvedDiskPath(Record.Target);
  const QString At = ResolvedDiskPath(Places.Named);
  // The folders are told by their identity: a bind mount, a link or ".."
  // may lead to one folder by two names.
  Places.NamesTarget = SamePlace(At, To);
  const bool NamesSource = SamePlace(At, From);
  const QStringList Others =
      Kept + QStringList{Thunderbird.TbApp()} + Thunderbird.OtherFolders(Record.Profile);
  if ((!Places.NamesTarget && !NamesSource) || SamePlace(From, To) || IsInFolder(From, To) ||
      IsInFolder(To, From) || LiesInFolderOnDisk(From, To) || LiesInFolderOnDisk(To, From) ||
      !MayClearFolder(From, Others, Home) || !MayClearFolder(To, Others, Home))
    return FormatSafe(
        KeldraMailText("it names folders between which KeldraMail does not move profile \"%s\"."),
        {Record.Profile});
  return QString();
}

// The names in Folder that a move may have put there: its marks and the
// temporaries of a killed copy left out; empty when it is no folder.
QStringList NamesIn(const QString& Folder)
{
  QStringList Names = FolderEntries(Folder);
  Names.removeIf([](const QString& Name) { return IsTemporaryName(Name) || IsMoveMarkName(Name); });
  return Names;
}

// Where a move by rename left the profile; empty when in neither folder.
// The profile's folder keeps its identity through the rename. A record of
// the previous version tells by the entries: the profile is where
// Thunderbird names it, else where the recorded entries are.
QString RenamedPlace(const TMoveRecord& Record, bool NamesTarget)
{
  const QString& Source = Record.Source;
  const QString& Target = Record.Target;
  if (Record.HasProof()) {
    if (FileIdOf(Target) == Record.SourceId)
      return Target;
    return FileIdOf(Source) == Record.SourceId ? Source : QString();
  }
  const bool SourceHolds = FolderExists(Source) && !NamesIn(Source).isEmpty();
  QStringList Recorded = Record.Entries, Found = NamesIn(Target);
  Recorded.sort();
  Found.sort();
  if (NamesTarget || (!SourceHolds && Found == Recorded && (!Found.isEmpty() || !FolderExists(Source))))
    return Target;
  return FolderExists(Source) ? Source : QString();
}

// True when the record proves that the move made its target for the copy:
// both folders are the ones the move began with, and the target holds the
// mark the move made there, which the profile's folder does not show (a
// mirror of one folder shows the other's entries).
bool ProvesCopy(const TMoveRecord& Record)
{
  return Record.HasProof() && FileIdOf(Record.Source) == Record.SourceId &&
         FileIdOf(Record.Target) == Record.TargetId && HoldsMoveMark(Record.Target, Record.Mark) &&
         !ShowsMoveMark(Record.Source, Record.Mark);
}

// Of a copy, the entries of Other whose like Where holds go; the others
// are named in Left. 0 or the errno of a removal that failed (Failed).
int RemoveCopies(const QString& Other, const QString& Where, QStringList& Left, QString& Failed)
{
  for (const QString& Name : NamesIn(Other)) {
    if (!IsCopyOf(JoinPath(Other, Name), JoinPath(Where, Name))) {
      Left << Name;
      continue;
    }
    if (const int Error = RemoveEntry(Other, Name)) {
      Failed = JoinPath(Other, Name);
      return Error;
    }
  }
  if (const TUniqueFd Fd(::open(EncodeFileName(Other).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      Fd.IsValid())
    RemoveStaleTemporaries(Fd.Get());
  return 0;
}

QString InterruptedText(const TMoveRecord& Record)
{
  return FormatSafe(KeldraMailText("A move of the mail data of profile \"%s\" to \"%s\" was interrupted and "
                                   "could not be finished:"),
                    {Record.Profile, Record.Target}) +
         u"\r\n"_s;
}

// What became of the move, once it is done.
TMoveRecovery Ended(const TMoveRecord& Record, const QString& Where)
{
  const char* Text =
      Where == Record.Target
          ? TextId(
                "The interrupted move of the mail data of profile \"%s\" was finished: the mail data is in "
                "\"%s\".")
          : TextId("The interrupted move of the mail data of profile \"%s\" was undone: the mail data is in "
                   "\"%s\".");
  return {FormatSafe(KeldraMailText(Text), {Record.Profile, Where}), false, true};
}

// The copy of a killed move, once the record proved it or Other holds
// nothing of it: the copies in Other of the entries Where keeps go.
TMoveRecovery RecoverCopy(const TMoveRecord& Record, const QString& Where, const QString& Other)
{
  QStringList Left;
  QString Failed;
  if (const int Error = RemoveCopies(Other, Where, Left, Failed))
    return {InterruptedText(Record) + PlainErrorText(Error) + u": "_s + Failed, true, false};
  if (IsMoveMarkName(Record.Mark))
    (void)::unlink(EncodeFileName(JoinPath(Record.Target, Record.Mark)).constData());
  if (Left.isEmpty())
    return {};
  return {
      FormatSafe(KeldraMailText("The mail data of profile \"%s\" is in \"%s\". Left in \"%s\", since they "
                                "differ from the mail data there: %s"),
                 {Record.Profile, Where, Other, Left.join(u", "_s)}),
      false, false};
}

// Thunderbird's files name Where, its profile's entry and the defaults of
// its installs (a kill may have come between the two files); a file that
// names it already stays as it is. Then, with RemoveOld, the emptied old
// folder of a finished move goes. Empty, or the error text.
QString PointThunderbird(TThunderbirdProfiles& Thunderbird, const TMoveRecord& Record, const QString& Named,
                         const QString& Where, bool RemoveOld)
{
  if (!SamePlace(Named, Where)) {
    // The folder Thunderbird names is there again, so that its list shows
    // the profile until it is pointed at the other place.
    MakeFolderAgain(Named);
    try {
      Thunderbird.ScanProfiles();
    } catch (const EKeldraError& Error) {
      return Error.Message();
    }
  }
  if (const QString Error = Thunderbird.UpdateProfilesIni(Record.Profile, Where, {Record.Source, Record.Target});
      !Error.isEmpty())
    return Error;
  if (RemoveOld && Where == Record.Target)
    RemoveEmptiedFolder(Record.Source);
  return QString();
}

// The record of RecordFile, read only where it is a regular file no larger
// than a record can be; otherwise Refusal says why not.
TMoveRecord ReadRecordFile(const QString& RecordFile, QString& Refusal)
{
  struct stat Info;
  if (::lstat(EncodeFileName(RecordFile).constData(), &Info) != 0 || !S_ISREG(Info.st_mode)) {
    Refusal = KeldraMailText("it is not a regular file.");
    return {};
  }
  if (Info.st_size > MaxMoveRecordSize) {
    Refusal = KeldraMailText("it is larger than the record of a move can be.");
    return {};
  }
  return ReadMoveRecord(RecordFile);
}

} // namespace

TMoveRecovery FinishInterruptedMove(const QString& RecordFile, TThunderbirdProfiles& Thunderbird,
                                    const QStringList& Kept, const QString& Home)
{
  if (struct stat Info; ::lstat(EncodeFileName(RecordFile).constData(), &Info) != 0)
    return {};
  QString Refusal;
  TMoveRecord Record;
  try {
    Record = ReadRecordFile(RecordFile, Refusal);
  } catch (const EKeldraError& Error) {
    return {Error.Message(), true, false};
  }
  if (!Refusal.isEmpty())
    return Drop(RecordFile, Refusal);
  if (Record.Profile.isEmpty() || !HasDriveOrRoot(Record.Source) || !HasDriveOrRoot(Record.Target) ||
      Record.Entries.contains(u".."_s) || Record.Entries.contains(u"."_s) ||
      (Record.Step != MoveStepMoving() && Record.Step != MoveStepCopying()))
    return Drop(RecordFile, KeldraMailText("it does not describe a move of KeldraMail."));
  try {
    Thunderbird.ScanProfiles();
  } catch (const EKeldraError& Error) {
    return {InterruptedText(Record) + Error.Message(), true, false};
  }
  TRecoveryPlaces Places;
  if (const QString Why = RefusalOf(Record, Thunderbird, Kept, Home, Places); !Why.isEmpty())
    return Drop(RecordFile, Why);

  QString Where;
  TMoveRecovery Result;
  // The old folder goes only where the record proves the move its own.
  bool Proven = Record.HasProof();
  if (Record.Step == MoveStepMoving()) {
    Where = RenamedPlace(Record, Places.NamesTarget);
    if (Where.isEmpty())
      return Drop(RecordFile,
                  FormatSafe(KeldraMailText("the mail data of profile \"%s\" is in neither folder."),
                             {Record.Profile}));
  } else {
    // Thunderbird names the copy only once it was whole: the side it names
    // stays. Of the other side nothing goes without the record's proof.
    Where = Places.NamesTarget ? Record.Target : Record.Source;
    const QString Other = Places.NamesTarget ? Record.Source : Record.Target;
    Proven = ProvesCopy(Record);
    if (!NamesIn(Other).isEmpty() && !Proven)
      return Drop(
          RecordFile,
          FormatSafe(KeldraMailText("it does not show which folder KeldraMail made for the move. "
                                    "Nothing was deleted: the mail data of profile \"%s\" is in \"%s\", "
                                    "and \"%s\" stays as it is."),
                     {Record.Profile, Where, Other}));
    Result = RecoverCopy(Record, Where, Other);
    if (Result.Kept)
      return Result;
  }
  if (const QString Error = PointThunderbird(Thunderbird, Record, Places.Named, Where, Proven);
      !Error.isEmpty())
    return {InterruptedText(Record) + Error, true, false};
  (void)::unlink(EncodeFileName(RecordFile).constData());
  return Result.Text.isEmpty() ? Ended(Record, Where) : Result;
}
