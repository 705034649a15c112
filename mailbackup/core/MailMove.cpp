#include "mailbackup/core/MailMove.h"

#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/PathUtils.h"
#include "common/TextEncoding.h"
#include "common/UniqueFd.h"
#include "common/WinShell.h"
#include "mailbackup/core/MailTexts.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

QString WithoutTrailingDelimiterOf(const QString& Path)
{
  return Path.size() > 1 && Path.endsWith(u'/') ? Path.chopped(1) : Path;
}

QByteArray Native(const QString& Path)
{
  return EncodeFileName(Path);
}

// What the copy has before it: the bytes of the regular files below the
// folder, on its own file system, and whether a folder there holds the
// mark that the move made in its target.
struct TSourceScan
{
  std::int64_t Bytes = 0;
  bool MarkFound = false;
};

void ScanSource(const QString& Folder, dev_t Device, const QString& Mark, TSourceScan& Scan)
{
  for (const QString& Name : FolderEntries(Folder)) {
    if (Name == Mark) {
      Scan.MarkFound = true;
      return;
    }
    const QString Path = JoinPath(Folder, Name);
    struct stat Info;
    if (::lstat(Native(Path).constData(), &Info) != 0)
      continue;
    if (S_ISREG(Info.st_mode))
      Scan.Bytes += Info.st_size;
    else if (S_ISDIR(Info.st_mode) && Info.st_dev == Device)
      ScanSource(Path, Device, Mark, Scan);
    if (Scan.MarkFound)
      return;
  }
}

// 0 when the entry To is the copy of From: a link of the same text, a
// folder, a regular file of the same bytes; else EIO or the errno of a read.
int CheckCopy(const QString& From, const QString& To, const TReadWatch& Watch)
{
  const mode_t Original = EntryModeOf(From), Copy = EntryModeOf(To);
  if (S_ISLNK(Original))
    return S_ISLNK(Copy) && LinkText(To) == LinkText(From) ? 0 : EIO;
  if (S_ISDIR(Original))
    return S_ISDIR(Copy) ? 0 : EIO;
  if (S_ISREG(Original))
    return S_ISREG(Copy) ? CompareFileContents(From, To, Watch) : EIO;
  return 0;
}

} // namespace

TMoveLock::TMoveLock(const QString& TbApp)
    : FFd(::open(Native(TbApp).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
  FHeld = !FFd.IsValid() || ::flock(FFd.Get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

QString MoveRecordName()
{
  return u"KeldraMail-move.ini"_s;
}

TMailFolderMove::TMailFolderMove(QString Profile, QString Source, QString Target, QString RecordFile)
    : FProfile(std::move(Profile)), FSource(WithoutTrailingDelimiterOf(Source)),
      FTarget(WithoutTrailingDelimiterOf(Target)), FRecordFile(std::move(RecordFile))
{
}

int TMailFolderMove::Fail(int Error, const QString& Path)
{
  FFailedPath = Path;
  return Error;
}

int TMailFolderMove::Check()
{
  if (!FolderExists(FSource))
    return Fail(ENOTDIR, FSource);
  if (!FolderExists(FTarget))
    return Fail(ENOTDIR, FTarget);
  // The folder itself moves, not a link to it.
  FSource = ResolvedDiskPath(FSource);
  if (LiesInFolderOnDisk(FSource, FTarget))
    return Fail(EINVAL, FTarget);
  if (!DirectoryIsEmpty(FTarget))
    return Fail(ENOTEMPTY, FTarget);
  FEntries = FolderEntries(FSource);
  // A mark an earlier move left behind is none of the profile's.
  FEntries.removeIf(IsMoveMarkName);
  FSourceId = FileIdOf(FSource);
  FTargetId = FileIdOf(FTarget);
  return 0;
}

int TMailFolderMove::WriteRecord(const QString& Step)
{
  TMoveRecord Record;
  Record.Profile = FProfile;
  Record.Source = FSource;
  Record.Target = FTarget;
  Record.Step = Step;
  Record.SourceId = FSourceId;
  Record.TargetId = FTargetId;
  Record.Mark = FMark;
  if (const int Error = WriteMoveRecord(FRecordFile, Record))
    return Fail(Error, FRecordFile);
  return 0;
}

int TMailFolderMove::RemoveRecord()
{
  if (::unlink(Native(FRecordFile).constData()) != 0 && errno != ENOENT)
    return Fail(errno, FRecordFile);
  return 0;
}

void TMailFolderMove::RemoveMark(const QString& Folder)
{
  if (!FMark.isEmpty())
    (void)::unlink(Native(JoinPath(Folder, FMark)).constData());
}

int TMailFolderMove::Begin()
{
  // The record names the mark of a rename before it is made.
  FMark = NewMoveMark();
  return WriteRecord(MoveStepMoving());
}

int TMailFolderMove::Transfer()
{
  struct stat SourceInfo = {}, TargetInfo = {};
  for (const auto& [Folder, Info] : {std::pair{&FSource, &SourceInfo}, std::pair{&FTarget, &TargetInfo}})
    if (::stat(Native(*Folder).constData(), Info) != 0) {
      const int Error = errno;
      (void)RemoveRecord();
      return Fail(Error, *Folder);
    }
  if (SourceInfo.st_dev == TargetInfo.st_dev) {
    // The whole folder in one step onto the empty target: a kill finds it
    // in one place or the other, with the mark made in it first, which the
    // rename takes along. A target that is no longer empty stays as it is
    // (ENOTEMPTY).
    if (const int Error = MakeMoveMark(FSource, FMark)) {
      (void)RemoveRecord();
      return Fail(Error, FSource);
    }
    if (::rename(Native(FSource).constData(), Native(FTarget).constData()) == 0) {
      FRenamed = true;
      MakeFolderAgain(FSource);
      return 0;
    }
    const int Error = errno;
    RemoveMark(FSource);
    if (Error != EXDEV) {
      (void)RemoveRecord();
      return Fail(Error, FSource);
    }
  }
  FRenamed = false;
  int Error = StartCopy();
  if (!Error)
    Error = CopyAndVerify();
  // What the copy made is taken back (CopyAndVerify) and its mark goes;
  // where that failed, the record stays, so that a start that finds the
  // target again takes back the rest.
  if (Error && !FCopyLeft) {
    RemoveMark(HeldTarget());
    (void)RemoveRecord();
  }
  return Error;
}

QString TMailFolderMove::HeldTarget() const
{
  return FTargetFd.IsValid() ? u"/proc/self/fd/"_s + QString::number(FTargetFd.Get()) : FTarget;
}

bool TMailFolderMove::TargetThere() const
{
  struct stat Held, Named;
  return ::fstat(FTargetFd.Get(), &Held) == 0 && ::stat(Native(FTarget).constData(), &Named) == 0 &&
         Held.st_dev == Named.st_dev && Held.st_ino == Named.st_ino;
}

bool TMailFolderMove::TakeBack(const QStringList& Names)
{
  QString Failed;
  FCopyLeft = RemoveEntries(HeldTarget(), Names, Failed) != 0;
  return !FCopyLeft;
}

int TMailFolderMove::StartCopy()
{
  // The record names the mark before the mark is made: a kill between the
  // two leaves a record that proves nothing, and so deletes nothing.
  FMark = NewMoveMark();
  if (const int Error = WriteRecord(MoveStepCopying()))
    return Error;
  if (const int Error = MakeMoveMark(FTarget, FMark)) {
    FMark.clear();
    return Fail(Error, FTarget);
  }
  // The copy holds its target: should the target's disk go (unmounted in
  // the middle), its path would lead to the folder below the mount point;
  // what was copied is taken back through the folder held.
  FTargetFd = TUniqueFd(::open(Native(FTarget).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!FTargetFd.IsValid() || !(FileIdOf(HeldTarget()) == FTargetId))
    return Fail(FTargetFd.IsValid() ? ENODEV : errno, FTarget);
  // A target inside the profile's folder by a way its identity does not
  // tell (a FUSE mirror of it) shows its mark there: the copy would copy
  // itself without end.
  TSourceScan Scan;
  ScanSource(FSource, FSourceId.Device, FMark, Scan);
  if (Scan.MarkFound) {
    FTargetInsideSource = true;
    return Fail(EINVAL, FTarget);
  }
  FProgress.Total = 2 * Scan.Bytes;
  return 0;
}

int TMailFolderMove::CopyAndVerify()
{
  // What failed or was stopped goes again, through the folder held: the
  // entries copied, and what the copy of an entry made of it where the
  // target went in the middle (while it is there, the copy of an entry
  // takes back itself what it made of it).
  QStringList Copied;
  const auto Failed = [&](int Error, const QString& Path) {
    (void)TakeBack(Copied);
    return Fail(Error, Path);
  };
  const auto Gone = [&] { return Failed(ENODEV, FTarget); };
  const TCopyWatch Copying{&FProgress.Done, &FStop};
  for (const QString& Name : FEntries) {
    if (!TargetThere())
      return Gone();
    Copied << Name;
    if (const int Error = FileOperationCopy(JoinPath(FSource, Name), JoinPath(FTarget, Name), Copying)) {
      if (!TargetThere())
        return Gone();
      Copied.removeLast();
      return Failed(Error, JoinPath(FSource, Name));
    }
  }
  if (!TargetThere())
    return Gone();
  // Every file of the copy against its original.
  FProgress.Checking = true;
  const TReadWatch Checking{&FProgress.Done, &FStop};
  for (const QString& Name : FEntries) {
    QStringList Relatives{Name};
    if (S_ISDIR(EntryModeOf(JoinPath(FSource, Name))))
      for (const QString& Below : TreeEntries(JoinPath(FSource, Name)))
        Relatives << Name + u'/' + Below;
    for (const QString& Relative : Relatives)
      if (const int Error = CheckCopy(JoinPath(FSource, Relative), JoinPath(FTarget, Relative), Checking))
        return Failed(Error, JoinPath(FTarget, Relative));
  }
  // The copy is on the disk before anything refers to it, and the disk is
  // still where Thunderbird is to find it.
  if (::syncfs(FTargetFd.Get()) != 0)
    return Failed(errno, FTarget);
  if (!TargetThere())
    return Gone();
  return 0;
}

int TMailFolderMove::Undo()
{
  int Result = 0;
  if (FRenamed) {
    // The old place was made again, empty: the folder goes back onto it,
    // and the chosen folder is there again, empty.
    if (::rename(Native(FTarget).constData(), Native(FSource).constData()) != 0)
      return Fail(errno, FTarget);
    MakeFolderAgain(FTarget);
    RemoveMark(FSource);
  } else {
    if (!TakeBack(FEntries))
      return Fail(EIO, FTarget);
    RemoveMark(HeldTarget());
  }
  if (const int Error = RemoveRecord(); Error && !Result)
    Result = Error;
  return Result;
}

int TMailFolderMove::Finish()
{
  int Result = 0;
  if (!FRenamed) {
    QString Failed;
    if (const int Error = RemoveEntries(FSource, FEntries, Failed))
      Result = Fail(Error, Failed);
  }
  // The mark goes after the originals and their folder: until then a kill
  // leaves the proof that lets the next start remove the rest of them.
  if (!Result)
    RemoveEmptiedFolder(FSource);
  RemoveMark(FTarget);
  if (const int Error = RemoveRecord(); Error && !Result)
    Result = Error;
  return Result;
}

QString MoveTargetRefusal(const QString& Target, const QString& MailDir, const QStringList& Kept,
                          const QStringList& Thunderbird, const QString& Home)
{
  const QString Resolved = ResolvedDiskPath(Target);
  const QString Profile = ResolvedDiskPath(MailDir);
  // Folders are told by their identity: a link, ".." or a bind mount may
  // lead into the mail folder by another name.
  const bool Inside = IsInFolder(Profile, Resolved) || LiesInFolderOnDisk(MailDir, Target);
  if (SameFolder(Resolved, Profile) || (Inside && LiesInFolderOnDisk(Target, MailDir)))
    return KeldraMailText("The source directory is the same as the destination directory") + u":\r\n"_s +
           Target;
  if (Inside)
    return FormatSafe(KeldraMailText("\"%s\" lies inside the mail directory."), {Target}) + u"\r\n"_s +
           KeldraMailText("Mail data is moved only into an empty or new folder.");
  if (!HasDriveOrRoot(Target) || !MayClearFolder(Resolved, {}, Home))
    return FormatSafe(KeldraMailText("\"%s\" is the root or the home folder."), {Target}) + u"\r\n"_s +
           KeldraMailText("Mail data is moved only into an empty or new folder.");
  if (!MayClearFolder(Resolved, Kept, Home))
    return FormatSafe(KeldraMailText("\"%s\" holds the settings, task or backup folder of KeldraMail."),
                      {Target}) +
           u"\r\n"_s + KeldraMailText("Mail data is moved only into an empty or new folder.");
  if (!MayClearFolder(Resolved, Thunderbird, Home))
    return FormatSafe(KeldraMailText("\"%s\" holds the Thunderbird folder or another profile."), {Target}) +
           u"\r\n"_s + KeldraMailText("Mail data is moved only into an empty or new folder.");
  if (!DirectoryIsEmpty(Resolved))
    return FormatSafe(KeldraMailText("\"%s\" is not empty."), {Target}) + u"\r\n"_s +
           KeldraMailText("Mail data is moved only into an empty or new folder.");
  return QString();
}
