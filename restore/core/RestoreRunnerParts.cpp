// The helpers the restore runs share.
#include "restore/core/RestoreRunnerParts.h"

#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "engine/Containers.h"
#include "engine/ExtFileTools.h"
#include "engine/FileErrors.h"
#include "engine/FileWorkPool.h"
#include "engine/OpenedSource.h"
#include "engine/ZipRead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace RestoreParts {

// Detail is added only when it is non-empty, so the text reads "<message> (<detail>)" or the bare
// message.
QString ErrorText(int Code, const QString& Detail)
{
  const QString Text = CopyErrorMessage(Code);
  return Detail.isEmpty() ? Text : Text + QStringLiteral(" (") + Detail + u')';
}

QString GivenNameIn(const QString& Folder, const QString& Name, const TUnpackOptions& Unpack)
{
  // Compressed is true only for a .gz, .gze or .zip that Unpack opens. An .enc or a container left
  // packed therefore gives an empty name without the file being read.
  if (!MayBeGivenName(Name) || !RestoredFileOf(Name, Unpack).Compressed)
    return QString();
  return NameGivenByHeader(JoinPath(Folder, Name));
}

THeaderLook LookAtHeader(const QString& Folder, const QString& Name)
{
  const QString Path = JoinPath(Folder, Name);
  THeaderLook Look;
  // Any path that returns before Kind is set, such as a gzip source that fails to open, reports
  // hkUnknown.
  Look.Kind = hkUnknown;
  if (IsGzFile(Name) || IsGzeFile(Name)) {
    TOpenedSource Source;
    if (OpenSourceFile(Path, GzNameHead, -1, Source) != 0)
      return Look;
    // Only gkSuite and gkForeign set a kind. Every other answer of GzFileKind leaves hkUnknown.
    switch (GzFileKind(Source)) {
    case gkSuite:
      Look.Kind = hkOwn;
      if (MayBeGivenName(Name))
        Look.Given = NameGivenByGzHeader(Name, Source);
      break;
    case gkForeign:
      Look.Kind = hkForeign;
      break;
    default:
      break;
    }
    return Look;
  }
  TGzFileInfo Info;
  // A path that is not a regular file, a link included, is never opened. It takes the value 2 and
  // falls to the default branch, which makes it hkForeign. Result 0 makes the file the suite's
  // own, and result 3 leaves hkUnknown.
  switch (IsRegularFile(Path, false) ? GetZipFileInfo(Path, Info) : 2) {
  case 0:
    Look.Kind = hkOwn;
    Look.Encrypted = Info.Encrypted;
    if (MayBeGivenName(Name))
      Look.Given = NameGivenFrom(Name, Info.Filename);
    break;
  case 3:
    break;
  default:
    Look.Kind = hkForeign;
    break;
  }
  return Look;
}

std::vector<TLocalName> RestoredNamesIn(const QString& Folder, const TCandidateRules& Rules)
{
  std::vector<TLocalName> Names;
  DIR* Dir = opendir(EncodeFileName(Folder).constData());
  if (!Dir)
    return Names;
  // The mask is built only in security-copy mode 2. An empty mask turns off the extra names added
  // below.
  const QString Mask = Rules.BakMode == 2 ? BackupCopyMask(Rules.BakSuffix) : QString();
  while (const dirent* Entry = readdir(Dir)) {
    const QByteArray Native(Entry->d_name);
    if (Native == "." || Native == "..")
      continue;
    const QString Name = DecodeFileName(Native);
    struct stat Info;
    // Some file systems report DT_UNKNOWN, and only then is fstatat asked. Because it does not
    // follow links, a link to a folder counts as a file.
    const bool IsFolder =
        Entry->d_type == DT_DIR ||
        (Entry->d_type == DT_UNKNOWN &&
         fstatat(dirfd(Dir), Native.constData(), &Info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(Info.st_mode));
    if (IsFolder) {
      Names.push_back({Name, QString()});
      continue;
    }
    const QString Given = GivenNameIn(Folder, Name, Rules.Unpack);
    const QString Restored = Given.isEmpty() ? RestoredName(Name, Rules.Unpack) : Given;
    Names.push_back({Restored, QString()});
    // One backup file can give two entries. With suffix "bak-#" the mask is "*.bak-*", so
    // "report.bak-2.docx" also yields "report.docx".
    if (!Mask.isEmpty() && MatchesMask(Restored, Mask))
      Names.push_back({RemoveBackupSuffix(Restored, Rules.BakSuffix), QString()});
  }
  closedir(Dir);
  return Names;
}

QString StoredAsLine(const QString& Line, const QString& StoredPath)
{
  return FormatSafe(RestoreText("%s (stored as %s)"), {Line, LogName(StoredPath)});
}

// The copy thread that restores a backup file of Kind from Source to Dest,
// deciphering with Key when given.
std::unique_ptr<TCopyThread> MakeCopyThread(const TFileCopyInfo& Kind, const QString& Source,
                                            const TDestEntry& Dest, TEncryption* Key)
{
  // A file that is not compressed still goes through TDecryptThread. ZipCompressed is checked only
  // among compressed files, to tell zip from gzip.
  if (!Kind.Compressed)
    return std::make_unique<TDecryptThread>(Source, Dest, Key, RestoreBufferSize);
  if (Kind.ZipCompressed)
    return std::make_unique<TUnZipThread>(Source, Dest, Key, RestoreBufferSize);
  return std::make_unique<TGUnZipThread>(Source, Dest, Key, RestoreBufferSize);
}

void InShares(TFileWorkPool& Pool, std::size_t First, std::size_t Last,
              const std::function<void(std::size_t, std::size_t)>& Work,
              const std::function<void(std::size_t, std::size_t)>& Done)
{
  // The item count is split into about four shares per worker. For example, 100 items on 4 workers
  // gives 100/16 = 6 items a share, so 17 shares, the last holding 4.
  const std::size_t Share = std::max<std::size_t>(1, (Last - First) / (std::size_t(Pool.Workers()) * 4));
  for (std::size_t From = First; From < Last; From += Share) {
    const std::size_t To = std::min(Last, From + Share);
    // Work and Done are captured by reference. This holds only because Drain below waits for every
    // share before the function returns.
    Pool.Submit([&Work, From, To](int) { Work(From, To); }, [&Done, From, To] { Done(From, To); });
  }
  Pool.Drain();
}

QString ZipFailureDetail(const EZipError& E)
{
  // The system's message is appended after ": " only when the error carries one.
  return E.SysErrorMsg().isEmpty() ? E.Message() : E.Message() + QStringLiteral(": ") + E.SysErrorMsg();
}

QString ArchiveDetail(const QString& Archive, const QString& Detail)
{
  // The archive's name is quoted, with the detail following after ": " when there is one.
  const QString Named = QStringLiteral("\"") + LogName(Archive) + u'"';
  return Detail.isEmpty() ? Named : Named + QStringLiteral(": ") + Detail;
}

QString FoundText(int Count)
{
  return RestoreText("Found: ") +
         CountPhrase(RestoreText("No files"), RestoreText("1 file"), RestoreText("%u files"), Count, true);
}

} // namespace RestoreParts
