#include "mailbackup/core/MailMove.h"

#include "common/Exceptions.h"
#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/IniFileUtils.h"
#include "common/PathUtils.h"
#include "common/TempFile.h"
#include "common/TextEncoding.h"
#include "common/UniqueFd.h"
#include "common/WinShell.h"
#include "mailbackup/core/MailIniFiles.h"
#include "mailbackup/core/MailTexts.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

const QString Section = u"Move"_s;
// The steps a record names: the folder may be renamed; it is copied.
const QString StepMoving = u"moving"_s;
const QString StepCopying = u"copying"_s;

QString WithoutTrailingDelimiterOf(const QString& Path)
{
  return Path.size() > 1 && Path.endsWith(u'/') ? Path.chopped(1) : Path;
}

QByteArray Native(const QString& Path)
{
  return EncodeFileName(Path);
}

// The mode of Path itself (a link not followed); 0 where there is nothing.
mode_t ModeOf(const QString& Path)
{
  struct stat Info;
  return ::lstat(Native(Path).constData(), &Info) == 0 ? Info.st_mode : 0;
}

// What a symbolic link holds, as it stands.
QByteArray LinkText(const QString& Path)
{
  QByteArray Target(4096, Qt::Uninitialized);
  const ssize_t Size = ::readlink(Native(Path).constData(), Target.data(), size_t(Target.size()));
  return Size < 0 ? QByteArray() : Target.left(Size);
}

// The SHA-256 of a file read whole; 0 or the errno.
int HashFile(const QString& Path, QByteArray& Hash, qint64& Size)
{
  const int Fd = ::open(Native(Path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (Fd < 0)
    return errno;
  const TUniqueFd Owner(Fd);
  QCryptographicHash Sum(QCryptographicHash::Sha256);
  QByteArray Buffer(512 * 1024, Qt::Uninitialized);
  Size = 0;
  for (;;) {
    const ssize_t Read = ::read(Fd, Buffer.data(), size_t(Buffer.size()));
    if (Read < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (Read == 0)
      break;
    Sum.addData(QByteArrayView(Buffer.constData(), Read));
    Size += Read;
  }
  Hash = Sum.result();
  return 0;
}

// Every entry of Folder, hidden ones too, sorted by name; each name with its
// bytes (DecodeFileName), so that a name that is no UTF-8 names its entry.
QStringList FolderEntries(const QString& Folder)
{
  QStringList Names;
  DIR* Dir = ::opendir(Native(Folder).constData());
  if (!Dir)
    return Names;
  while (const dirent* Entry = ::readdir(Dir))
    if (std::strcmp(Entry->d_name, ".") != 0 && std::strcmp(Entry->d_name, "..") != 0)
      Names << DecodeFileName(Entry->d_name);
  ::closedir(Dir);
  Names.sort();
  return Names;
}

// Every entry below Folder (links not followed), relative, parents first.
QStringList TreeEntries(const QString& Folder)
{
  QStringList Result;
  for (const QString& Name : FolderEntries(Folder)) {
    Result << Name;
    if (S_ISDIR(ModeOf(JoinPath(Folder, Name))))
      for (const QString& Below : TreeEntries(JoinPath(Folder, Name)))
        Result << Name + u'/' + Below;
  }
  return Result;
}

// Removes the entry Name of Folder, a folder with all it holds, a link as a
// link; a missing entry is no error. 0 or the errno.
int RemoveEntry(const QString& Folder, const QString& Name)
{
  const QString Path = JoinPath(Folder, Name);
  if (S_ISDIR(ModeOf(Path)))
    return FileOperationDeleteFolder(Path, false);
  if (::unlink(Native(Path).constData()) != 0 && errno != ENOENT)
    return errno;
  return 0;
}

// Removes the entries Names from Folder, and the temporary files a killed
// copy left there where the file system has no unnamed ones. 0 or the errno
// of the first removal that failed; Failed names its path.
int RemoveEntries(const QString& Folder, const QStringList& Names, QString& Failed)
{
  int Result = 0;
  for (const QString& Name : Names)
    if (const int Error = RemoveEntry(Folder, Name); Error && !Result) {
      Result = Error;
      Failed = JoinPath(Folder, Name);
    }
  const TUniqueFd Fd(::open(Native(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (Fd.IsValid())
    RemoveStaleTemporaries(Fd.Get());
  return Result;
}

// Makes Folder again when it is gone (the old place a move leaves empty).
void MakeFolderAgain(const QString& Folder)
{
  if (struct stat Info; ::stat(Native(Folder).constData(), &Info) != 0)
    ::mkdir(Native(Folder).constData(), 0700);
}

} // namespace

int CompareFileContents(const QString& A, const QString& B)
{
  QByteArray HashA, HashB;
  qint64 SizeA = 0, SizeB = 0;
  if (const int Error = HashFile(A, HashA, SizeA))
    return Error;
  if (const int Error = HashFile(B, HashB, SizeB))
    return Error;
  return SizeA == SizeB && HashA == HashB ? 0 : EIO;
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
  return 0;
}

int TMailFolderMove::WriteRecord(const QString& Step)
{
  try {
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(FRecordFile, true);
    Ini.WriteProgramInfo();
    Ini.WriteString(Section, u"Profile"_s, FProfile);
    Ini.WriteString(Section, u"Source"_s, FSource);
    Ini.WriteString(Section, u"Target"_s, FTarget);
    // '/' is the one character no name holds.
    Ini.WriteString(Section, u"Entries"_s, FEntries.join(u'/'));
    Ini.WriteString(Section, u"Step"_s, Step);
    SaveIniFile(Ini);
  } catch (const EKeldraError&) {
    return Fail(EIO, FRecordFile);
  }
  return 0;
}

int TMailFolderMove::RemoveRecord()
{
  if (::unlink(Native(FRecordFile).constData()) != 0 && errno != ENOENT)
    return Fail(errno, FRecordFile);
  return 0;
}

int TMailFolderMove::Begin()
{
  return WriteRecord(StepMoving);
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
    // in one place or the other. A target that is no longer empty stays as
    // it is (ENOTEMPTY).
    if (::rename(Native(FSource).constData(), Native(FTarget).constData()) == 0) {
      FRenamed = true;
      MakeFolderAgain(FSource);
      return 0;
    }
    const int Error = errno;
    if (Error != EXDEV) {
      (void)RemoveRecord();
      return Fail(Error, FSource);
    }
  }
  FRenamed = false;
  int Error = WriteRecord(StepCopying);
  if (!Error)
    Error = CopyAndVerify();
  if (Error)
    (void)RemoveRecord();
  return Error;
}

int TMailFolderMove::CopyAndVerify()
{
  const auto Failed = [this](int Error, const QString& Path) {
    QString Ignored;
    (void)RemoveEntries(FTarget, FEntries, Ignored);
    return Fail(Error, Path);
  };
  for (const QString& Name : FEntries)
    if (const int Error = FileOperationRun(JoinPath(FSource, Name), JoinPath(FTarget, Name), FO_COPY, 0))
      return Failed(Error, JoinPath(FSource, Name));
  // Every file of the copy against its original.
  for (const QString& Relative : TreeEntries(FSource)) {
    const QString From = JoinPath(FSource, Relative), To = JoinPath(FTarget, Relative);
    const mode_t Original = ModeOf(From), Copy = ModeOf(To);
    int Error = 0;
    if (S_ISLNK(Original))
      Error = S_ISLNK(Copy) && LinkText(To) == LinkText(From) ? 0 : EIO;
    else if (S_ISDIR(Original))
      Error = S_ISDIR(Copy) ? 0 : EIO;
    else if (S_ISREG(Original))
      Error = S_ISREG(Copy) ? CompareFileContents(From, To) : EIO;
    if (Error)
      return Failed(Error, To);
  }
  // The copy is on the disk before anything refers to it.
  const TUniqueFd Fd(::open(Native(FTarget).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!Fd.IsValid() || ::syncfs(Fd.Get()) != 0)
    return Failed(errno, FTarget);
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
  } else {
    QString Failed;
    if (const int Error = RemoveEntries(FTarget, FEntries, Failed))
      Result = Fail(Error, Failed);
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
  if (const int Error = RemoveRecord(); Error && !Result)
    Result = Error;
  return Result;
}

namespace {

// A name that a writer killed in the middle left for its temporary file.
bool IsTemporaryName(const QString& Name)
{
  const qsizetype Mark = Name.lastIndexOf(u".keldra-"_s);
  if (!Name.startsWith(u'.') || Mark <= 1 || Mark + 8 >= Name.size())
    return false;
  for (qsizetype Index = Mark + 8; Index < Name.size(); ++Index)
    if (!Name[Index].isDigit())
      return false;
  return true;
}

// True when the entry Copy has its like at Kept, and so does everything
// below it: a folder a folder, a link a link of the same text, a regular
// file the same bytes. The temporary files of a killed copy need none;
// anything else (a FIFO, a device) has none.
bool IsCopyOf(const QString& Copy, const QString& Kept)
{
  const mode_t Entry = ModeOf(Copy), Like = ModeOf(Kept);
  if (S_ISLNK(Entry))
    return S_ISLNK(Like) && LinkText(Copy) == LinkText(Kept);
  if (S_ISDIR(Entry)) {
    if (!S_ISDIR(Like))
      return false;
    for (const QString& Name : FolderEntries(Copy))
      if (!IsTemporaryName(Name) && !IsCopyOf(JoinPath(Copy, Name), JoinPath(Kept, Name)))
        return false;
    return true;
  }
  if (S_ISREG(Entry))
    return S_ISREG(Like) && CompareFileContents(Copy, Kept) == 0;
  return false;
}

// The names in Folder, temporaries left out; empty when it is no folder.
QStringList NamesIn(const QString& Folder)
{
  QStringList Names = FolderEntries(Folder);
  Names.removeIf(IsTemporaryName);
  return Names;
}

} // namespace

TMoveRecovery FinishInterruptedMove(const QString& RecordFile, TThunderbirdProfiles& Thunderbird,
                                    const QStringList& Kept, const QString& Home)
{
  const QFileInfo Record(RecordFile);
  if (!Record.exists() && !Record.isSymLink())
    return {};
  // A record that names no move of this program's making goes, and with it
  // nothing else: a folder of that name only when it is empty.
  const auto Drop = [&RecordFile](const QString& Why) {
    if (::unlink(Native(RecordFile).constData()) != 0 && errno == EISDIR)
      (void)::rmdir(Native(RecordFile).constData());
    return TMoveRecovery{
        FormatSafe(KeldraMailText("The record of an interrupted move of mail data \"%s\" was not used: %s"),
                   {RecordFile, Why}),
        false};
  };
  if (Record.isSymLink() || !Record.isFile())
    return Drop(KeldraMailText("it is not a regular file."));
  QString Profile, Source, Target, Step;
  QStringList Entries;
  try {
    const TMemIniFile Ini(RecordFile);
    Profile = Ini.ReadString(Section, u"Profile"_s, QString());
    Source = Ini.ReadString(Section, u"Source"_s, QString());
    Target = Ini.ReadString(Section, u"Target"_s, QString());
    Entries = Ini.ReadString(Section, u"Entries"_s, QString()).split(u'/', Qt::SkipEmptyParts);
    Step = Ini.ReadString(Section, u"Step"_s, QString());
  } catch (const EKeldraError& Error) {
    return {Error.Message(), true};
  }
  if (Profile.isEmpty() || !HasDriveOrRoot(Source) || !HasDriveOrRoot(Target) || Entries.contains(u".."_s) ||
      Entries.contains(u"."_s) || (Step != StepMoving && Step != StepCopying))
    return Drop(KeldraMailText("it does not describe a move of KeldraMail."));
  const QString Interrupted =
      FormatSafe(KeldraMailText("A move of the mail data of profile \"%s\" to \"%s\" was interrupted and "
                                "could not be finished:"),
                 {Profile, Target}) +
      u"\r\n"_s;
  try {
    Thunderbird.ScanProfiles();
  } catch (const EKeldraError& Error) {
    return {Interrupted + Error.Message(), true};
  }
  // The profile's folder as profiles.ini names it is one side of the move;
  // neither side is a place KeldraMail never moves a profile to or from.
  const QString Named = Thunderbird.NamedFolder(Profile);
  if (Named.isEmpty())
    return Drop(FormatSafe(KeldraMailText("profile \"%s\" no longer exists."), {Profile}));
  const QString From = ResolvedDiskPath(Source), To = ResolvedDiskPath(Target), At = ResolvedDiskPath(Named);
  const bool NamesTarget = SameFolder(At, To);
  const QStringList Others = Kept + QStringList{Thunderbird.TbApp()} + Thunderbird.OtherFolders(Profile);
  if ((!NamesTarget && !SameFolder(At, From)) || IsInFolder(From, To) || IsInFolder(To, From) ||
      !MayClearFolder(From, Others, Home) || !MayClearFolder(To, Others, Home))
    return Drop(FormatSafe(KeldraMailText("it names folders between which KeldraMail does not move profile "
                                          "\"%s\"."),
                           {Profile}));

  QString Where = Source;
  QString Note;
  if (Step == StepMoving) {
    // One rename, or none yet: nothing is deleted. The profile is where
    // Thunderbird names it, else where the recorded entries are.
    const bool SourceHolds = FolderExists(Source) && !NamesIn(Source).isEmpty();
    QStringList Recorded = Entries, Found = NamesIn(Target);
    Recorded.sort();
    Found.sort();
    if (NamesTarget || (!SourceHolds && Found == Recorded && (!Found.isEmpty() || !FolderExists(Source))))
      Where = Target;
    else if (!FolderExists(Source))
      return Drop(FormatSafe(KeldraMailText("the mail data of profile \"%s\" is in neither folder."), {Profile}));
    // The folder Thunderbird names is there again, so that its list shows
    // the profile until it is pointed at the other place.
    MakeFolderAgain(Named);
  } else {
    // Thunderbird names the copy only once it was whole. Of the other side
    // an entry goes only where the side kept holds the same.
    Where = NamesTarget ? Target : Source;
    const QString Other = NamesTarget ? Source : Target;
    QStringList Left;
    for (const QString& Name : Entries) {
      const QString Copy = JoinPath(Other, Name);
      if (ModeOf(Copy) == 0)
        continue;
      if (!IsCopyOf(Copy, JoinPath(Where, Name))) {
        Left << Name;
        continue;
      }
      if (const int Error = RemoveEntry(Other, Name))
        return {Interrupted + PlainErrorText(Error) + u": "_s + Copy, true};
    }
    if (const TUniqueFd Fd(::open(Native(Other).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); Fd.IsValid())
      RemoveStaleTemporaries(Fd.Get());
    if (!Left.isEmpty())
      Note = FormatSafe(KeldraMailText("The mail data of profile \"%s\" is in \"%s\". Left in \"%s\", since they "
                                       "differ from the mail data there: %s"),
                        {Profile, Where, Other, Left.join(u", "_s)});
  }
  try {
    Thunderbird.ScanProfiles();
  } catch (const EKeldraError& Error) {
    return {Interrupted + Error.Message(), true};
  }
  if (const QString Error = Thunderbird.UpdateProfilesIni(Profile, Where, {Source, Target}); !Error.isEmpty())
    return {Interrupted + Error, true};
  QFile::remove(RecordFile);
  return {Note, false};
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
