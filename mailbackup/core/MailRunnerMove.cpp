#include "mailbackup/core/MailRunner.h"

#include "common/BuConsts.h"
#include "common/Exceptions.h"
#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/PlaceHolders.h"
#include "common/RunApart.h"
#include "common/TextEncoding.h"
#include "mailbackup/core/MailMove.h"
#include "mailbackup/core/MailTexts.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <unistd.h>

// The move of the selected profile's mail folder: the questions, the
// refusals, the copy on a thread of its own with its progress and stop, and
// Thunderbird following.

namespace {

using namespace Qt::StringLiterals;

QString MovingFromToText(const QString& From, const QString& To)
{
  return FormatSafe(KeldraMailText("Error moving mail data from \"%s\""), {From}) + u"\r\n"_s +
         FormatSafe(KeldraMailText("to \"%s\""), {To});
}

QString MoveUnderWayText()
{
  return KeldraMailText(
      "The mail data is being moved by another KeldraMail: try again once that move is done.");
}

// The line that tells how far a move's copy is.
// Each file's bytes count twice, copied and checked.
QString MoveProgressText(const TMailFolderMove::TProgress& Progress)
{
  const std::int64_t Half = Progress.Total / 2;
  const bool Checking = Progress.Checking;
  const std::int64_t Done = std::clamp<std::int64_t>(Progress.Done - (Checking ? Half : 0), 0, Half);
  return FormatSafe(
      KeldraMailText(Checking ? TextId("Checking the copy: %s of %s") : TextId("Copying: %s of %s")),
      {FormatSizeBySettings(Done, false), FormatSizeBySettings(Half, false)});
}

// The first folder on the way to Folder (absolute) that is not there; empty
// when Folder is.
QString FirstMissingFolder(const QString& Folder)
{
  QString Missing;
  for (QString Path = Folder; Path.size() > 1 && !FolderExists(Path);
       Path = Path.left(std::max<qsizetype>(Path.lastIndexOf(u'/'), 1)))
    Missing = Path;
  return Missing;
}

// Removes Folder and the folders above it up to Top, each while it is empty.
void RemoveMadeFolders(const QString& Folder, const QString& Top)
{
  for (QString Path = Folder; Path.size() >= Top.size() && Path.startsWith(Top);
       Path = Path.left(Path.lastIndexOf(u'/')))
    if (::rmdir(EncodeFileName(Path).constData()) != 0)
      return;
}

} // namespace

int TMailRunner::TransferShown(TMailUi& Ui, TMailFolderMove& Move, const QString& Folder)
{
  // A copy offers its stop and shows how far it is; a rename is over at once.
  FMove = &Move;
  Ui.BusyStarted(KeldraMailText("Move mail data"),
                 FormatSafe(KeldraMailText("Moving mail data to \"%s\""), {Folder}), [this] { StopMove(); });
  const int Error =
      RunApart([&Move] { return Move.Transfer(); },
               [&] {
                 if (const std::int64_t Total = Move.Progress().Total; Total > 0)
                   Ui.BusyProgress(Move.Progress().Done, Total, MoveProgressText(Move.Progress()));
               });
  FMove = nullptr;
  if (Error)
    Ui.BusyEnded();
  return Error;
}

void TMailRunner::StopMove()
{
  if (FMove)
    FMove->RequestStop();
}

TMoveRecovery TMailRunner::MendInterruptedMove(TMailUi& Ui)
{
  // A move under way elsewhere is none to mend.
  const TMoveLock Lock(Thunderbird->TbApp());
  if (!Lock.Held())
    return {MoveUnderWayText(), true, false};
  // Taking a copy back may take a while: the window shows what it does
  // meanwhile, and the files are read on a thread of their own.
  Ui.BusyStarted(KeldraMailText("Move mail data"),
                 KeldraMailText("An interrupted move of mail data is being finished or undone."), {});
  TMoveRecovery Recovery;
  (void)RunApart([&] {
    try {
      Recovery = FinishInterruptedMove(MoveRecordFile(), *Thunderbird, KeptFolders(), QDir::homePath());
    } catch (const std::exception& Error) {
      Recovery = {QString::fromLocal8Bit(Error.what()), true, false};
    }
    return 0;
  });
  Ui.BusyEnded();
  return Recovery;
}

QString TMailRunner::MoveRecordFile() const
{
  return Thunderbird->TbApp() + MoveRecordName();
}

bool TMailRunner::MoveRecordLeft() const
{
  return QFileInfo::exists(MoveRecordFile()) || QFileInfo(MoveRecordFile()).isSymLink();
}

QStringList TMailRunner::KeptFolders() const
{
  return {SettingsFolder, JobDir, DropUnresolvedPathParts(RealDir)};
}

bool TMailRunner::MoveMailData(TMailUi& Ui)
{
  if (!Ui.Confirm(KeldraMailText("Move mail data of the selected profile to a different location?")))
    return false;
  // One move at a time, of a profile as Thunderbird's files name it now:
  // another window may have moved it meanwhile.
  const TMoveLock Lock(Thunderbird->TbApp());
  if (!Lock.Held()) {
    Ui.ShowError(MoveUnderWayText());
    return false;
  }
  TThunderbirdProfiles Current(Thunderbird->TbApp());
  try {
    Current.ScanProfiles();
  } catch (const EKeldraError& Error) {
    Ui.ShowError(Error.Message());
    return false;
  }
  if (const QString Now = Current.NamedFolder(MailProfile); !Now.isEmpty() && !SamePlace(Now, MailDir)) {
    Ui.ShowError(FormatSafe(KeldraMailText("The mail data of profile \"%s\" was moved meanwhile to \"%s\"."),
                            {MailProfile, Now}));
    return false;
  }
  if (!WaitForThunderbird(Ui, TextId("to move mail data!"), TextId("cannot move mail data!")))
    return false;

  // The folder proposed is made only when it is chosen, as any new one.
  QString Chosen = UserPath + u"Mail"_s;
  if (SameFolder(Chosen, MailDir))
    Chosen = UserPath;
  if (!Ui.ChooseNewFolder(KeldraMailText("Select new mail folder"), Thunderbird->TbApp() + u"Profiles"_s,
                          Chosen))
    return false;
  // The folder as it lies on the disk, ".." and links resolved: what is
  // judged is what is written to.
  const QString Folder = ResolvedDiskPath(Chosen);
  // A refused folder is offered no more.
  const auto Refuse = [&](const QString& Text) {
    Ui.ForgetFolder(Chosen);
    Ui.ShowError(Text);
    return false;
  };
  if (const QString Refusal = MoveTargetRefusal(
          Folder, MailDir, KeptFolders(),
          QStringList{Thunderbird->TbApp()} + Thunderbird->OtherFolders(MailProfile), QDir::homePath());
      !Refusal.isEmpty())
    return Refuse(Refusal);
  // What the move makes goes again when it does not take place.
  const QString Made = FirstMissingFolder(Folder);
  if (!QDir().mkpath(Folder))
    return Refuse(CreateFolderErrorText(Folder));
  const bool Moved = MoveProfileTo(Ui, Folder, Refuse);
  if (!Moved && !Made.isEmpty())
    RemoveMadeFolders(Folder, Made);
  return Moved;
}

bool TMailRunner::MoveProfileTo(TMailUi& Ui, const QString& Folder,
                                const std::function<bool(const QString& Text)>& Refuse)
{
  const QString OldDir = MailDir.size() > 1 && MailDir.endsWith(u'/') ? MailDir.chopped(1) : MailDir;
  const auto MoveError = [&](int Error, const QString& Detail) {
    Ui.ShowError(MovingFromToText(OldDir, Folder) + u"\r\n"_s + PlainErrorText(Error) +
                 (Detail.isEmpty() ? QString() : u"\r\n"_s + Detail));
  };
  TMailFolderMove Move(MailProfile, OldDir, Folder, MoveRecordFile());
  if (const int Error = Move.Check()) {
    MoveError(Error, Move.FailedPath());
    return false;
  }
  if (const int Error = Move.Begin()) {
    MoveError(Error, Move.FailedPath());
    return false;
  }
  if (const int Error = TransferShown(Ui, Move, Folder)) {
    if (Move.TargetInsideSource())
      return Refuse(FormatSafe(KeldraMailText("\"%s\" lies inside the mail directory."), {Folder}) +
                    u"\r\n"_s + KeldraMailText("Mail data is moved only into an empty or new folder."));
    // What a copy could not take back goes at a later start.
    const QString Left =
        Move.CopyLeft()
            ? u"\r\n"_s +
                  FormatSafe(KeldraMailText("What was copied to \"%s\" could not be taken back: it goes "
                                            "at a start of KeldraMail that finds it there again."),
                             {Folder})
            : QString();
    if (Error == ECANCELED && Left.isEmpty())
      Ui.ShowInfo(
          FormatSafe(KeldraMailText("The move was stopped: the mail data stays in \"%s\"."), {OldDir}));
    else
      MoveError(Error, Move.FailedPath() + Left);
    return false;
  }
  // Thunderbird follows before anything of the old place goes; when it
  // cannot, the profile goes back where it was.
  MailDir = Folder;
  if (const QString Error = Thunderbird->UpdateProfilesIni(MailProfile, MailDir, {OldDir});
      !Error.isEmpty()) {
    MailDir = OldDir;
    const int UndoError = RunApart([&Move] { return Move.Undo(); });
    Ui.BusyEnded();
    Ui.ShowError(
        MovingFromToText(OldDir, Folder) + u"\r\n"_s + Error +
        (UndoError ? u"\r\n"_s + PlainErrorText(UndoError) + u": "_s + Move.FailedPath() : QString()));
    return false;
  }
  Task.Changed = true;
  const int RemoveError = RunApart([&Move] { return Move.Finish(); });
  Ui.BusyEnded();
  if (RemoveError) {
    Ui.ShowError(
        FormatSafe(KeldraMailText("Mail data was moved to \"%s\", but not every old file in \"%s\" could "
                                  "be removed:"),
                   {Folder, OldDir}) +
        u"\r\n"_s + PlainErrorText(RemoveError) + u": "_s + Move.FailedPath());
    return true;
  }
  Ui.ShowInfo(KeldraMailText("Mail data successfully moved to:") + u"\r\n\""_s + MailFolderFieldText() +
              u'"');
  return true;
}
