#include "platform/device/TDeviceProvider.h"

#include "common/TextEncoding.h"
#include "common/UniqueFd.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

constexpr std::uint32_t FolderBufferSize = 512 * 1024;
const QString DeviceIdPrefix = u"dir."_s;
const QString ObjectIdPrefix = u"f."_s;

// A descriptor that closes itself (the core library's owner lies above this
// layer).
class TFd
{
public:
  explicit TFd(int Fd = -1) : FFd(Fd) {}
  TFd(TFd&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}
  TFd& operator=(TFd&& Other) noexcept
  {
    std::swap(FFd, Other.FFd);
    return *this;
  }
  ~TFd()
  {
    if (FFd >= 0)
      ::close(FFd);
  }
  int Get() const { return FFd; }
  int Release() { return std::exchange(FFd, -1); }

private:
  int FFd;
};

// A folder's descriptor that callers on several threads share: it closes
// when the last of them lets it go.
using TSharedFd = std::shared_ptr<const TFd>;

TDeviceError SystemError(const char* Call, int Code = errno)
{
  return {Code != 0 ? Code : EIO, QString::fromLatin1(Call), {}};
}

// What device.ini says of one object, by its path below the device folder.
struct TObjectOverride
{
  std::optional<QString> Name;
  std::optional<QString> OriginalName;
  std::optional<QByteArray> Parent;
  std::optional<std::int64_t> Size;
  std::optional<std::int64_t> Capacity;
  std::optional<TDeviceTime> Modified;
  int ListError = 0;
  std::optional<std::int64_t> ReadError;
  QList<QByteArray> Children;
};

struct TDeviceIni
{
  QHash<QString, QString> Device; // keys in lower case
  QHash<QByteArray, TObjectOverride> Objects;
};

// device.ini as TDeviceProvider.h describes it. A file that cannot be read
// counts as empty.
TDeviceIni ReadDeviceIni(const QString& Folder)
{
  TDeviceIni Ini;
  QFile File(Folder + u"/device.ini"_s);
  if (!File.open(QIODevice::ReadOnly))
    return Ini;
  QByteArray Section;
  for (QByteArray Line : File.readAll().split('\n')) {
    if (Line.endsWith('\r'))
      Line.chop(1);
    if (Line.trimmed().isEmpty() || Line.startsWith(';') || Line.startsWith('#'))
      continue;
    if (Line.startsWith('[') && Line.endsWith(']')) {
      Section = Line.mid(1, Line.size() - 2);
      continue;
    }
    const qsizetype Eq = Line.indexOf('=');
    if (Eq < 0)
      continue;
    const QString Key = QString::fromUtf8(Line.left(Eq).trimmed()).toLower();
    const QByteArray Raw = Line.mid(Eq + 1);
    const QString Value = QString::fromUtf8(Raw);
    if (Section == "Device") {
      Ini.Device.insert(Key, Value);
      continue;
    }
    TObjectOverride& O = Ini.Objects[Section];
    if (Key == u"name"_s) {
      O.Name = Value;
    } else if (Key == u"originalname"_s) {
      O.OriginalName = Value;
    } else if (Key == u"parent"_s) {
      O.Parent = Raw;
    } else if (Key == u"size"_s) {
      O.Size = Value.toLongLong();
    } else if (Key == u"capacity"_s) {
      O.Capacity = Value.toLongLong();
    } else if (Key == u"modified"_s) {
      const QDateTime Time = QDateTime::fromString(Value, Qt::ISODateWithMs);
      O.Modified = Time.isValid() ? TDeviceTime(Time.toMSecsSinceEpoch() * 1000000) : std::nullopt;
    } else if (Key == u"listerror"_s) {
      O.ListError = Value.toInt();
    } else if (Key == u"readerror"_s) {
      O.ReadError = Value.toLongLong();
    } else if (Key == u"children"_s) {
      for (const QByteArray& Child : Raw.split(','))
        if (!Child.trimmed().isEmpty())
          O.Children += Child.trimmed();
    }
  }
  return Ini;
}

QString ObjectId(const QByteArray& Path)
{
  return ObjectIdPrefix + EncodeIdText(Path);
}

// A path below the device folder that stays below it: not empty, not
// absolute, no empty, "." or ".." part, no NUL.
bool IsObjectPath(QByteArrayView Path)
{
  if (Path.isEmpty() || Path.contains('\0'))
    return false;
  for (qsizetype From = 0; From <= Path.size();) {
    qsizetype To = Path.indexOf('/', From);
    if (To < 0)
      To = Path.size();
    const QByteArrayView Part = Path.sliced(From, To - From);
    if (Part.isEmpty() || Part == "." || Part == "..")
      return false;
    From = To + 1;
  }
  return true;
}

// The path an object id stands for; false for an id that no listing can
// have given.
bool PathOfId(const QString& Id, QByteArray& Path)
{
  return Id.startsWith(ObjectIdPrefix, Qt::CaseInsensitive) &&
         DecodeIdText(QStringView(Id).mid(ObjectIdPrefix.size()), Path) && IsObjectPath(Path);
}

// The folder above the object Path ("" for the root) and the object's name.
QByteArrayView FolderOf(QByteArrayView Path)
{
  return Path.first(std::max<qsizetype>(Path.lastIndexOf('/'), 0));
}
QByteArray NameOf(QByteArrayView Path)
{
  return Path.sliced(Path.lastIndexOf('/') + 1).toByteArray();
}

TDeviceTime TimeOf(const statx_timestamp& T)
{
  return T.tv_sec * std::int64_t(1000000000) + T.tv_nsec;
}

// Reads a file until the end, a cancel, or the offset where device.ini makes
// it fail.
class TFolderStream : public TDeviceStream
{
public:
  TFolderStream(TFd Fd, std::optional<std::int64_t> FailAt, bool StreamOnly, const TDeviceObjectStat& Opened)
      : FFd(std::move(Fd)), FFailAt(FailAt), FStreamOnly(StreamOnly), FOpened(Opened)
  {
  }

  std::int64_t Read(void* Data, std::int64_t Size) override
  {
    if (FCancelled.load()) {
      FError = ECANCELED;
      return -1;
    }
    if (FFailAt) {
      if (FPos >= *FFailAt) {
        FError = EIO;
        return -1;
      }
      Size = std::min(Size, *FFailAt - FPos);
    }
    ssize_t Got;
    do
      Got = ::read(FFd.Get(), Data, size_t(std::max<std::int64_t>(Size, 0)));
    while (Got < 0 && errno == EINTR);
    if (Got < 0) {
      FError = errno;
      return -1;
    }
    FPos += Got;
    return Got;
  }
  std::uint32_t BufferSize() const override { return FolderBufferSize; }
  void Cancel() override { FCancelled.store(true); }
  // A read failure that device.ini asks for happens in Read only.
  int ReleaseLocalFile() override
  {
    if (FStreamOnly || FFailAt || FPos != 0 || FCancelled.load())
      return -1;
    FCancelled.store(true);
    return FFd.Release();
  }
  bool OpenedStat(TDeviceObjectStat& Stat) const override
  {
    Stat = FOpened;
    return true;
  }

private:
  TFd FFd;
  std::optional<std::int64_t> FFailAt;
  bool FStreamOnly;
  TDeviceObjectStat FOpened;
  std::int64_t FPos = 0;
  std::atomic<bool> FCancelled = false;
};

class TFolderConnection : public TDeviceConnection
{
public:
  TFolderConnection(TFd Root, TDeviceIni Ini)
      : FRoot(std::make_shared<const TFd>(std::move(Root))), FIni(std::move(Ini))
  {
  }

  TDeviceProperties Properties() override
  {
    TDeviceProperties P;
    P.Firmware = FIni.Device.value(u"firmware"_s);
    P.Model = FIni.Device.value(u"model"_s);
    P.Protocol = FIni.Device.value(u"protocol"_s);
    P.SerialNumber = FIni.Device.value(u"serialnumber"_s);
    // A folder has no power of its own: only device.ini can give one.
    if (FIni.Device.contains(u"powersource"_s))
      P.PowerSource = FIni.Device.value(u"powersource"_s).toUInt();
    if (FIni.Device.contains(u"powerlevel"_s))
      P.PowerLevel = FIni.Device.value(u"powerlevel"_s).toUInt();
    P.DeviceType = FIni.Device.value(u"devicetype"_s).toUInt();
    return P;
  }

  TDeviceError Storages(std::vector<TDeviceObjectInfo>& Objects) override { return List({}, Objects); }

  TDeviceError Children(const QString& ParentId, std::vector<TDeviceObjectInfo>& Objects) override
  {
    Objects.clear();
    QByteArray Path;
    if (!PathOfId(ParentId, Path))
      return SystemError("Children", ENOENT);
    return List(Path, Objects);
  }

  TDeviceError Stat(const QString& Id, TDeviceObjectStat& Stat) override
  {
    Stat = {};
    QByteArray Path, Name;
    TSharedFd Parent;
    if (const TDeviceError Error = OpenParent(Id, "statx", Path, Name, Parent); Error.Failed())
      return Error;
    struct statx Info;
    if (!StatEntry(Parent->Get(), Name, Info))
      return SystemError("statx");
    Stat = StatOf(Override(Path), Info);
    return {};
  }

  TDeviceError OpenStream(const QString& Id, std::unique_ptr<TDeviceStream>& Stream) override
  {
    Stream.reset();
    QByteArray Path, Name;
    TSharedFd Parent;
    if (const TDeviceError Error = OpenParent(Id, "openat", Path, Name, Parent); Error.Failed())
      return Error;
    // Non-blocking, so that a pipe put in the file's place cannot hold the
    // open; reads of a regular file do not heed the flag.
    TFd File(::openat(Parent->Get(), Name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (File.Get() < 0)
      return SystemError("openat");
    // The file as opened: what the stream reads, and its size and times
    // as a listing gives them.
    struct statx Info;
    if (::statx(File.Get(), "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &Info) !=
        0)
      return SystemError("fstat");
    if (!S_ISREG(Info.stx_mode))
      return SystemError("openat", S_ISDIR(Info.stx_mode) ? EISDIR : EINVAL);
    const TObjectOverride& O = Override(Path);
    Stream = std::make_unique<TFolderStream>(std::move(File), O.ReadError, StreamsOnly(), StatOf(O, Info));
    return {};
  }

  bool LocalFiles() const override { return !StreamsOnly(); }

  bool CanWriteProperty(const QString& Id, TObjectProperty Property) override
  {
    // A creation time cannot be set here, and a size is what the data are.
    if (Property != opLastWriteTime)
      return false;
    QByteArray Path, Name;
    TSharedFd Parent;
    if (OpenParent(Id, "fstatat", Path, Name, Parent).Failed())
      return false;
    struct stat Info;
    struct statvfs System;
    // Times given by the caller are set by the owner only (or a process
    // that may set anybody's).
    return ::fstatat(Parent->Get(), Name.constData(), &Info, AT_SYMLINK_NOFOLLOW) == 0 &&
           (S_ISREG(Info.st_mode) || S_ISDIR(Info.st_mode)) &&
           (Info.st_uid == ::geteuid() || ::geteuid() == 0) && ::fstatvfs(Parent->Get(), &System) == 0 &&
           (System.f_flag & ST_RDONLY) == 0;
  }

private:
  bool StreamsOnly() const { return FIni.Device.value(u"streamsonly"_s) == u"1"_s; }

  const TObjectOverride& Override(const QByteArray& Path) const
  {
    static const TObjectOverride None;
    const auto Found = FIni.Objects.constFind(Path);
    return Found != FIni.Objects.cend() ? *Found : None;
  }

  // The folder Path below the root ("" for the root), opened without
  // following a link on the way; null with errno on a failure. The folders
  // opened last stay open, KeptFolders of them at most, each known by its
  // path, and a path opens only the part below the deepest of them on its
  // way: a listing goes down one folder at a time, and the files of one
  // folder are mostly opened one after the other, by several threads each in
  // a folder of its own, while a deep tree holds no descriptor a level.
  TSharedFd OpenFolder(QByteArrayView Path) const
  {
    if (Path.isEmpty())
      return FRoot;
    TSharedFd Folder = FRoot;
    qsizetype Known = 0; // the length of the path that Folder is the folder of
    {
      // The folders on the way count as used too: they serve the
      // folders beside this one.
      const std::lock_guard Lock(FOpenMutex);
      const std::uint64_t Now = ++FUses;
      for (TKeptFolder& Kept : FKept)
        if (Path.startsWith(Kept.Path) &&
            (Kept.Path.size() == Path.size() || Path[Kept.Path.size()] == '/')) {
          Kept.Used = Now;
          if (Kept.Path.size() > Known) {
            Known = Kept.Path.size();
            Folder = Kept.Fd;
          }
        }
    }
    while (Known < Path.size()) {
      const qsizetype From = Known == 0 ? 0 : Known + 1;
      qsizetype To = Path.indexOf('/', From);
      if (To < 0)
        To = Path.size();
      TFd Below(::openat(Folder->Get(), Path.sliced(From, To - From).toByteArray().constData(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (Below.Get() < 0)
        return nullptr;
      Folder = std::make_shared<const TFd>(std::move(Below));
      Known = To;
      Keep(Path.first(Known).toByteArray(), Folder);
    }
    return Folder;
  }

  // Keeps Fd as the folder Path, in place of the folder used longest ago
  // where KeptFolders are kept.
  void Keep(QByteArray Path, const TSharedFd& Fd) const
  {
    // The folder let go closes after the lock, should it be the last user.
    TKeptFolder Kept{std::move(Path), Fd, 0};
    const std::lock_guard Lock(FOpenMutex);
    const auto Same =
        std::find_if(FKept.begin(), FKept.end(), [&](const TKeptFolder& K) { return K.Path == Kept.Path; });
    if (Same != FKept.end()) {
      Same->Used = ++FUses;
      return;
    }
    Kept.Used = ++FUses;
    if (FKept.size() < KeptFolders)
      FKept.push_back(std::move(Kept));
    else
      std::swap(*std::min_element(FKept.begin(), FKept.end(),
                                  [](const TKeptFolder& A, const TKeptFolder& B) { return A.Used < B.Used; }),
                Kept);
  }

  // The folder that holds the object Id, opened, the object's path below
  // the root and its name; an unknown Id is ENOENT of Call.
  TDeviceError OpenParent(const QString& Id, const char* Call, QByteArray& Path, QByteArray& Name,
                          TSharedFd& Parent) const
  {
    if (!PathOfId(Id, Path))
      return SystemError(Call, ENOENT);
    Name = NameOf(Path);
    Parent = OpenFolder(FolderOf(Path));
    if (!Parent)
      return SystemError("openat");
    return {};
  }

  static bool StatEntry(int Folder, const QByteArray& Name, struct statx& Info)
  {
    if (::statx(Folder, Name.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &Info) != 0)
      return false;
    if (S_ISREG(Info.stx_mode) || S_ISDIR(Info.stx_mode))
      return true;
    errno = ENOENT; // links and special files are no objects
    return false;
  }

  // The size and times of an object, device.ini's (O) over the file
  // system's (Info).
  static TDeviceObjectStat StatOf(const TObjectOverride& O, const struct statx& Info)
  {
    TDeviceObjectStat Stat;
    Stat.Size = S_ISDIR(Info.stx_mode) ? 0 : O.Size.value_or(std::int64_t(Info.stx_size));
    Stat.Modified = O.Modified.value_or(TimeOf(Info.stx_mtime));
    if (Info.stx_mask & STATX_BTIME)
      Stat.Created = TimeOf(Info.stx_btime);
    return Stat;
  }

  // Folder: the descriptor of the folder that holds Path's object, for the
  // capacity of a storage. Id and ParentId: the object's ids as its path
  // gives them (device.ini may give another parent).
  TDeviceObjectInfo ObjectOf(int Folder, const QByteArray& Path, bool AtRoot, const struct statx& Info,
                             QString Id, const QString& ParentId) const
  {
    const TObjectOverride& O = Override(Path);
    // The name keeps its bytes, also those that are not UTF-8.
    const QByteArray Name = Path.mid(Path.lastIndexOf('/') + 1);
    const QString FileName = DecodeFileName(Name);
    const bool IsFolder = S_ISDIR(Info.stx_mode);
    TDeviceObjectInfo Object;
    Object.Id = std::move(Id);
    if (O.Parent)
      Object.ParentId = O.Parent->isEmpty() ? QString() : ObjectId(*O.Parent);
    else
      Object.ParentId = ParentId;
    Object.Name = O.Name.value_or(FileName);
    Object.OriginalName = O.OriginalName.value_or(FileName);
    Object.ContentType = !IsFolder ? ctGenericFile : AtRoot ? ctFunctionalObject : ctFolder;
    if (IsFolder)
      Object.Format = ofPropsOnly;
    else if (const qsizetype Dot = FileName.lastIndexOf(u'.'); Dot >= 0)
      Object.Format = ObjectFormatOfExtension(QStringView(FileName).mid(Dot + 1));
    const TDeviceObjectStat Stat = StatOf(O, Info);
    Object.Size = Stat.Size;
    Object.Modified = Stat.Modified;
    Object.Created = Stat.Created;
    if (AtRoot && IsFolder)
      Object.Capacity = O.Capacity.value_or(CapacityOf(Folder, Name));
    return Object;
  }

  // The size of the file system that holds the storage Name of Folder; 0
  // when it cannot be read.
  static std::int64_t CapacityOf(int Folder, const QByteArray& Name)
  {
    const TFd Storage(::openat(Folder, Name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct statvfs Info;
    if (Storage.Get() < 0 || ::fstatvfs(Storage.Get(), &Info) != 0)
      return 0;
    return std::int64_t(Info.f_blocks) * std::int64_t(Info.f_frsize);
  }

  // The objects in the folder Path (the storages for the root, ""), sorted
  // by name, then those that device.ini adds.
  TDeviceError List(const QByteArray& Path, std::vector<TDeviceObjectInfo>& Objects) const
  {
    Objects.clear();
    const bool Root = Path.isEmpty();
    const TObjectOverride& O = Override(Path);
    if (O.ListError != 0)
      return SystemError("getdents", O.ListError);
    // A descriptor of its own, read from the first entry, which then serves
    // the folder's files as the folders kept do: a kept one is shared, and
    // where one listing ended another would start.
    const TSharedFd Above = OpenFolder(FolderOf(Path));
    if (!Above)
      return SystemError("openat");
    auto Folder = std::make_shared<const TFd>(::openat(Above->Get(), Root ? "." : NameOf(Path).constData(),
                                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (Folder->Get() < 0)
      return SystemError("openat");
    QList<QByteArray> Names;
    if (const int Error = ReadNames(Folder->Get(), Names))
      return SystemError("getdents", Error);
    if (!Root)
      Keep(Path, Folder);
    std::sort(Names.begin(), Names.end());
    // Each child's id is its folder's and its own name's (EncodeIdText works
    // byte by byte).
    const QString FolderId = Root ? QString() : ObjectId(Path);
    const QString& ParentId = Root ? DeviceObjectId : FolderId;
    for (const QByteArray& Name : Names) {
      struct statx Info;
      if (!StatEntry(Folder->Get(), Name, Info) || (Root && !S_ISDIR(Info.stx_mode)))
        continue;
      QString Id;
      Id.reserve((Root ? ObjectIdPrefix.size() : FolderId.size() + 3) + 3 * Name.size());
      Id += Root ? ObjectIdPrefix : FolderId;
      if (!Root)
        Id += u"_2f"_s;
      AppendIdText(Id, Name);
      Objects.push_back(
          ObjectOf(Folder->Get(), Root ? Name : Path + '/' + Name, Root, Info, std::move(Id), ParentId));
    }
    for (const QByteArray& Extra : O.Children) {
      if (!IsObjectPath(Extra))
        continue;
      const TSharedFd Parent = OpenFolder(FolderOf(Extra));
      struct statx Info;
      const bool AtRoot = !Extra.contains('/');
      if (Parent && StatEntry(Parent->Get(), NameOf(Extra), Info))
        Objects.push_back(ObjectOf(Parent->Get(), Extra, AtRoot, Info, ObjectId(Extra),
                                   AtRoot ? DeviceObjectId : ObjectId(FolderOf(Extra).toByteArray())));
    }
    return {};
  }

  // The names in the folder Fd, read from its first entry, "." and ".."
  // left out; 0 or the error.
  static int ReadNames(int Fd, QList<QByteArray>& Names)
  {
    alignas(dirent64) char Buffer[32 * 1024];
    for (;;) {
      const ssize_t Got = ::getdents64(Fd, Buffer, sizeof Buffer);
      if (Got < 0 && errno == EINTR)
        continue;
      if (Got <= 0)
        return Got < 0 ? errno : 0;
      for (ssize_t At = 0; At < Got;) {
        const auto* Entry = reinterpret_cast<const dirent64*>(Buffer + At);
        At += Entry->d_reclen;
        const QByteArrayView Name(Entry->d_name);
        if (Name != "." && Name != "..")
          Names += Name.toByteArray();
      }
    }
  }

  // As many as the threads that read a device at once, each in a folder and
  // the folders above it.
  const std::size_t KeptFolders = FolderDeviceKeptFolders(DescriptorLimit());

  struct TKeptFolder
  {
    QByteArray Path;
    TSharedFd Fd;
    std::uint64_t Used; // when it was used last, in FUses
  };

  TSharedFd FRoot;
  TDeviceIni FIni;
  mutable std::mutex FOpenMutex;
  // A caller keeps a descriptor for as long as it uses it.
  mutable std::vector<TKeptFolder> FKept;
  mutable std::uint64_t FUses = 0;
};

struct TFolderDevice
{
  TDeviceInfo Info;
  QString Folder;
};

class TFolderDeviceProvider : public TDeviceProvider
{
public:
  explicit TFolderDeviceProvider(std::optional<QStringList> Folders) : FFolders(std::move(Folders)) {}

  TDeviceError Enumerate(std::vector<TDeviceInfo>& Devices) override
  {
    Devices.clear();
    FDevices.clear();
    const QStringList Folders =
        FFolders ? *FFolders : qEnvironmentVariable("KELDRA_DEVICE_DIRS").split(u':', Qt::SkipEmptyParts);
    for (const QString& Entry : Folders) {
      if (!QDir::isAbsolutePath(Entry) || !QFileInfo(Entry).isDir())
        continue;
      TFolderDevice Device;
      Device.Folder = QDir::cleanPath(Entry);
      Device.Info.Id = DeviceIdPrefix + EncodeIdText(QFile::encodeName(Device.Folder));
      if (std::any_of(FDevices.cbegin(), FDevices.cend(),
                      [&](const TFolderDevice& D) { return D.Info.Id == Device.Info.Id; }))
        continue;
      const TDeviceIni Ini = ReadDeviceIni(Device.Folder);
      Device.Info.FriendlyName = Ini.Device.value(u"friendlyname"_s, QFileInfo(Device.Folder).fileName());
      Device.Info.Manufacturer = Ini.Device.value(u"manufacturer"_s);
      Device.Info.Description = Ini.Device.value(u"description"_s, Device.Folder);
      FDevices.push_back(Device);
      Devices.push_back(Device.Info);
    }
    return {};
  }

  TDeviceError Open(const QString& Id, std::unique_ptr<TDeviceConnection>& Connection) override
  {
    Connection.reset();
    const auto Found = std::find_if(FDevices.cbegin(), FDevices.cend(), [&](const TFolderDevice& D) {
      return D.Info.Id.compare(Id, Qt::CaseInsensitive) == 0;
    });
    if (Found == FDevices.cend())
      return SystemError("open", ENODEV);
    TFd Root(::open(QFile::encodeName(Found->Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (Root.Get() < 0)
      return SystemError("open");
    Connection = std::make_unique<TFolderConnection>(std::move(Root), ReadDeviceIni(Found->Folder));
    return {};
  }

private:
  std::optional<QStringList> FFolders;
  std::vector<TFolderDevice> FDevices;
};

} // namespace

std::size_t FolderDeviceKeptFolders(std::size_t Limit)
{
  return std::clamp<std::size_t>(Limit / 16, 1, 16);
}

std::unique_ptr<TDeviceProvider> CreateFolderDeviceProvider(std::optional<QStringList> Folders)
{
  return std::make_unique<TFolderDeviceProvider>(std::move(Folders));
}
