#include "mailbackup/core/MailMoveRecovery.h"

#include "common/Exceptions.h"
#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/TextEncoding.h"
#include "mailbackup/core/MailMoveFiles.h"
#include "mailbackup/core/MailMoveRecord.h"
#include "mailbackup/core/MailTexts.h"

#include <cerrno>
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

// The names in Folder but the marks of moves, which are KeldraMail's own;
// empty when it is no folder.
QStringList NamesIn(const QString& Folder)
{
  QStringList Names = FolderEntries(Folder);
  Names.removeIf(IsMoveMarkName);
  return Names;
}

// Whether the folder at Place may be the one of the identity Id the record
// took: it is, or its file system numbers its folders anew at every mount
// (exfat-fuse, FAT), where an identity taken before the disk was mounted
// again tells nothing, and the mark the move made is the proof alone.
bool MayBeRecorded(const QString& Place, const TFileId& Id)
{
  return Id.Valid && (FileIdOf(Place) == Id || !IdentitiesLastAt(Place));
}

// Where a rename left the profile's folder, as the record proves it: the
// place that may be the folder of the recorded identity and holds the
// record's mark, which the rename took along, while the other place does
// not show it (a mirror of one shows the other's entries); empty where
// neither place is proven.
QString ProvenRenamedPlace(const TMoveRecord& Record)
{
  if (!Record.HasProof())
    return QString();
  for (const auto& [Place, Other] :
       {std::pair{Record.Target, Record.Source}, std::pair{Record.Source, Record.Target}})
    if (MayBeRecorded(Place, Record.SourceId) && HoldsMoveMark(Place, Record.Mark) &&
        !ShowsMoveMark(Other, Record.Mark))
      return Place;
  return QString();
}

// True when the record proves that the move made its target for the copy:
// both folders may be the ones the move began with, and the target holds
// the mark the move made there, which the profile's folder does not show (a
// mirror of one folder shows the other's entries). A profile's folder that
// is gone while Thunderbird names the target went last of the originals:
// the target's proof is the move's.
bool ProvesCopy(const TMoveRecord& Record, const TRecoveryPlaces& Places)
{
  const bool SourceGone = EntryModeOf(Record.Source) == 0;
  return Record.HasProof() &&
         (SourceGone ? Places.NamesTarget : MayBeRecorded(Record.Source, Record.SourceId)) &&
         MayBeRecorded(Record.Target, Record.TargetId) && HoldsMoveMark(Record.Target, Record.Mark) &&
         !ShowsMoveMark(Record.Source, Record.Mark);
}

// Of a proven copy, the entries of Other whose like Where holds go, and
// where Other is the target the copy made, the temporary files a killed
// copy left there beside an entry it copied; the others are named in Left.
// 0 or the errno of a removal that failed (Failed).
int RemoveCopies(const QString& Other, const QString& Where, bool InTarget, QStringList& Left,
                 QString& Failed)
{
  for (const QString& Name : NamesIn(Other)) {
    if (!(InTarget && IsTemporaryBeside(Other, Name, Where)) &&
        !IsCopyOf(JoinPath(Other, Name), JoinPath(Where, Name), InTarget)) {
      Left << Name;
      continue;
    }
    if (const int Error = RemoveEntry(Other, Name)) {
      Failed = JoinPath(Other, Name);
      return Error;
    }
  }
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

// The copy of a killed move, once the record proved it: the copies in
// Other of the entries Where keeps go, then the mark.
TMoveRecovery RecoverCopy(const TMoveRecord& Record, const QString& Where, const QString& Other)
{
  QStringList Left;
  QString Failed;
  if (const int Error = RemoveCopies(Other, Where, Other == Record.Target, Left, Failed))
    return {InterruptedText(Record) + PlainErrorText(Error) + u": "_s + Failed, true, false};
  (void)::unlink(EncodeFileName(JoinPath(Record.Target, Record.Mark)).constData());
  if (Left.isEmpty())
    return {};
  return {
      FormatSafe(KeldraMailText("The mail data of profile \"%s\" is in \"%s\". Left in \"%s\", since they "
                                "differ from the mail data there: %s"),
                 {Record.Profile, Where, Other, Left.join(u", "_s)}),
      false, false};
}

// True where the target of a copy is not the folder the move copied into
// and holds nothing: it is missing, or it lies on a file system that keeps
// identities with another one (the folder below the mount point of a disk
// that is not mounted now). What the copy left lies on that disk.
bool TargetAway(const TMoveRecord& Record)
{
  if (!Record.HasProof() || HoldsMoveMark(Record.Target, Record.Mark))
    return false;
  const TFileId Now = FileIdOf(Record.Target);
  return !Now.Valid ||
         (!(Now == Record.TargetId) && IdentitiesLastAt(Record.Target) && NamesIn(Record.Target).isEmpty());
}

// What the step of a record leaves: the place the profile stays in,
// whether the record proves the move its own (so that the old folder and
// the mark may go), what the recovery of a copy said; or why the record is
// not used; or that it waits for the target's disk.
struct TStepOutcome
{
  QString Where;
  bool Proven = false;
  TMoveRecovery Result;
  QString Refusal;
  bool Away = false;
};

TStepOutcome RecoverStep(const TMoveRecord& Record, const TRecoveryPlaces& Places)
{
  TStepOutcome Step;
  const QString Named = Places.NamesTarget ? Record.Target : Record.Source;
  const QString Other = Places.NamesTarget ? Record.Source : Record.Target;
  if (Record.Step == MoveStepMoving()) {
    Step.Where = ProvenRenamedPlace(Record);
    Step.Proven = !Step.Where.isEmpty();
    // Without the mark nothing was renamed yet (the mark is made just
    // before), or the move was done but for its record (the mark goes just
    // before it): where Thunderbird names the folder of the recorded
    // identity, the profile stays. Nothing else is believed.
    if (!Step.Proven && MayBeRecorded(Places.Named, Record.SourceId))
      Step.Where = Named;
    if (Step.Where.isEmpty())
      Step.Refusal =
          FormatSafe(KeldraMailText("it does not show where KeldraMail moved the mail data. Nothing "
                                    "was changed: profile \"%s\" stays in \"%s\", and \"%s\" "
                                    "stays as it is."),
                     {Record.Profile, Named, Other});
    return Step;
  }
  // Thunderbird names the copy only once it was whole: the side it names
  // stays. Of the other side nothing goes without the record's proof.
  Step.Where = Named;
  Step.Proven = ProvesCopy(Record, Places);
  if (Step.Proven)
    Step.Result = RecoverCopy(Record, Named, Other);
  else if (!Places.NamesTarget && TargetAway(Record))
    Step.Away = true;
  else if (!NamesIn(Other).isEmpty())
    Step.Refusal = FormatSafe(KeldraMailText("it does not show which folder KeldraMail made for the move. "
                                             "Nothing was deleted: the mail data of profile \"%s\" is in "
                                             "\"%s\", and \"%s\" stays as it is."),
                              {Record.Profile, Named, Other});
  return Step;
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
  if (const QString Error =
          Thunderbird.UpdateProfilesIni(Record.Profile, Where, {Record.Source, Record.Target});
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

  const TStepOutcome Step = RecoverStep(Record, Places);
  if (!Step.Refusal.isEmpty())
    return Drop(RecordFile, Step.Refusal);
  // The record stays for a start that finds the copy's disk again; this
  // one goes on with the profile where it is.
  if (Step.Away)
    return {FormatSafe(KeldraMailText("An interrupted move of the mail data of profile \"%s\" left what it "
                                      "copied in \"%s\", which is not there now: it goes at a start of "
                                      "KeldraMail that finds it there again. The mail data is in \"%s\"."),
                       {Record.Profile, Record.Target, Places.Named}),
            false, false};
  if (Step.Result.Kept)
    return Step.Result;
  const QString& Where = Step.Where;
  if (const QString Error = PointThunderbird(Thunderbird, Record, Places.Named, Where, Step.Proven);
      !Error.isEmpty())
    return {InterruptedText(Record) + Error, true, false};
  // The mark of a rename goes once Thunderbird names the folder it is in.
  if (Step.Proven && Record.Step == MoveStepMoving())
    (void)::unlink(EncodeFileName(JoinPath(Where, Record.Mark)).constData());
  (void)::unlink(EncodeFileName(RecordFile).constData());
  return Step.Result.Text.isEmpty() ? Ended(Record, Where) : Step.Result;
}
