#include "common/WinApiUtils.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

// The texts a program file of the suite would carry in its version resource.
const QString SuiteCompany = u"Keldra"_s;
const QString SuiteDescription = u"Keldra backup suite"_s;

// The build's version with four numbers, the form of a file version.
QString BuildFileVersion()
{
  QString Version = QStringLiteral(KELDRA_VERSION);
  while (Version.count(u'.') < 3)
    Version += u".0"_s;
  return Version;
}

// The running program's file: same device and inode as /proc/self/exe, which
// stays valid even when the file was renamed or reached through a link.
bool IsOwnProgramFile(const QString& FileName)
{
  struct stat Own, Other;
  if (FileName.isEmpty() || ::stat("/proc/self/exe", &Own) != 0 ||
      ::stat(QFile::encodeName(FileName).constData(), &Other) != 0)
    return false;
  return Own.st_dev == Other.st_dev && Own.st_ino == Other.st_ino;
}

QString ExeLinkTarget(const QString& ProcessFolder)
{
  const QByteArray Link = QFile::encodeName(ProcessFolder + u"/exe"_s);
  std::vector<char> Buffer(4096);
  const ssize_t Size = ::readlink(Link.constData(), Buffer.data(), Buffer.size());
  if (Size <= 0 || size_t(Size) >= Buffer.size())
    return {};
  QString Target = QFile::decodeName(QByteArray(Buffer.data(), Size));
  // Appended by the system when the file was deleted or replaced (an update
  // while the program runs); the process still runs that program.
  const QLatin1StringView Deleted(" (deleted)");
  if (Target.endsWith(Deleted))
    Target.chop(Deleted.size());
  return Target;
}

struct TDirCloser
{
  void operator()(DIR* Dir) const { ::closedir(Dir); }
};

} // namespace

QString CurrentUserName()
{
  long Size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> Buffer(Size > 0 ? size_t(Size) : 16384);
  passwd Entry;
  passwd* Found = nullptr;
  if (::getpwuid_r(::getuid(), &Entry, Buffer.data(), Buffer.size(), &Found) != 0 || !Found)
    return {};
  return QFile::decodeName(Found->pw_name);
}

QString DomainUserName()
{
  return CurrentUserName();
}

QString ThisComputerName()
{
  return QSysInfo::machineHostName();
}

bool IsWindowsNT4OrLater()
{
  return true;
}

bool IsWindows2000OrLater()
{
  return true;
}

bool IsWindowsVistaOrLater()
{
  return true;
}

bool IsWindows64Bit()
{
  utsname Name;
  if (::uname(&Name) != 0)
    return false;
  const QByteArray Machine(Name.machine);
  // x86_64, aarch64, ppc64le, riscv64, ...; s390x is the one without "64".
  return Machine.contains("64") || Machine == "s390x";
}

bool IsNative64BitProcess()
{
  return sizeof(void*) == 8 && IsWindows64Bit();
}

bool ReadVersionInfo(const QString& FileName, TFileVersionInfo& Info)
{
  Info = TFileVersionInfo();
  if (!IsOwnProgramFile(FileName))
    return false;
  Info.Company = SuiteCompany;
  Info.Description = SuiteDescription;
  Info.Version = BuildFileVersion();
  const QString Own = ExeLinkTarget(u"/proc/self"_s);
  Info.InternalName = Own.mid(Own.lastIndexOf(u'/') + 1);
  return true;
}

QString ShortFileVersion(const QString& FileName, const QString& Default)
{
  TFileVersionInfo Info;
  if (!ReadVersionInfo(FileName, Info))
    return Default;
  const qsizetype LastDot = Info.Version.lastIndexOf(u'.');
  return LastDot < 0 ? Info.Version : Info.Version.left(LastDot);
}

QString ProcessImageName(std::uint32_t ProcessId)
{
  return ExeLinkTarget(u"/proc/"_s + QString::number(ProcessId));
}

bool ProcessIsRunning(const QString& ExeName, bool FullPath)
{
  if (ExeName.isEmpty())
    return false;
  QString Stripped = ExeName;
  if (Stripped.endsWith(u".exe"_s, Qt::CaseInsensitive))
    Stripped.chop(4);
  const std::unique_ptr<DIR, TDirCloser> Proc(::opendir("/proc"));
  if (!Proc)
    return false;
  const uid_t Me = ::getuid();
  while (const dirent* Entry = ::readdir(Proc.get())) {
    const QByteArray Id(Entry->d_name);
    bool IsNumber = false;
    Id.toUInt(&IsNumber);
    if (!IsNumber)
      continue;
    const QByteArray Folder = "/proc/" + Id;
    struct stat Info;
    if (::stat(Folder.constData(), &Info) != 0 || Info.st_uid != Me)
      continue;
    const QString Image = ExeLinkTarget(QFile::decodeName(Folder));
    if (Image.isEmpty())
      continue;
    const QString Name = FullPath ? Image : Image.mid(Image.lastIndexOf(u'/') + 1);
    if (Name.compare(ExeName, Qt::CaseInsensitive) == 0 || Name.compare(Stripped, Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

namespace {

// The private temporary folder and the process that made it, kept in plain
// memory so that the exit handler still finds them after the statics of the
// program are gone.
char PrivateTempFolder[4096];
pid_t PrivateTempFolderOwner = 0;

void RemovePrivateTempFolder()
{
  // A forked child that exits must not take its parent's folder away.
  if (::getpid() != PrivateTempFolderOwner)
    return;
  std::error_code Ignored;
  // remove_all deletes links themselves, never what they point to.
  std::filesystem::remove_all(PrivateTempFolder, Ignored);
}

QString MakePrivateTempFolder()
{
  const QByteArray Candidates[] = {QFile::encodeName(QDir::tempPath()), qgetenv("XDG_RUNTIME_DIR")};
  for (const QByteArray& Parent : Candidates) {
    if (!Parent.startsWith('/'))
      continue;
    QByteArray Template = Parent + "/keldra-XXXXXX";
    if (size_t(Template.size()) >= sizeof(PrivateTempFolder) || ::mkdtemp(Template.data()) == nullptr)
      continue;
    std::memcpy(PrivateTempFolder, Template.constData(), size_t(Template.size()) + 1);
    PrivateTempFolderOwner = ::getpid();
    std::atexit(RemovePrivateTempFolder);
    return QFile::decodeName(Template) + u'/';
  }
  return {};
}

} // namespace

QString TempFolder()
{
  static const QString Folder = MakePrivateTempFolder();
  return Folder;
}
