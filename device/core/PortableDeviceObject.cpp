/*
 * Answers questions about one object of a device's listed tree: its type, names, paths, size and
 * times, and opens its data. Parents, children and the storage are reached through the content's
 * indexed list (ParentIndex, FChildObjects), while device paths go up through parent ids looked up
 * with GetObjectByID. Size and times come either from the listing held in FInfo or from a fresh
 * Stat request to the connection at each call, and the device object at level 0 never asks. File
 * data is read either from a local descriptor the device stream hands over or through a
 * TDeviceFileStream wrapping that stream.
 */
#include "device/core/PortableDeviceUtils.h"

#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "device/core/DeviceNames.h"
#include "engine/WriteFileStream.h"

#include <algorithm>

namespace {

using namespace Qt::StringLiterals;

// 100 ns steps from 1601-01-01 to 1970-01-01.
constexpr std::int64_t UnixEpochSteps = 116444736000000000;

// Turns a device time in nanoseconds since the Unix epoch into 100 ns steps since the file-time
// epoch: one second after 1970 is 10,000,000 steps past UnixEpochSteps. No time, or a sum that is
// not positive, gives the zero file time and never a negative one.
TFileTime FileTimeOf(const TDeviceTime& Time)
{
  if (!Time)
    return ZeroFileTime();
  const std::int64_t Steps = *Time / 100 + UnixEpochSteps;
  return Steps > 0 ? TFileTime(Steps) : ZeroFileTime();
}

} // namespace

// TPortableDeviceObject
// ---------------------

TPortableDeviceObject::TPortableDeviceObject(TPortableDeviceContent& Content, TDeviceObjectInfo Info,
                                             int ParentIndex, int Level)
    : FInfo(std::move(Info)), FContent(Content), FParentIndex(ParentIndex), FLevel(Level)
{
}

// A functional object with no parent id is the device itself, and one with a parent id is a
// storage. Any content that is neither a folder nor a file content type is otUnknown, so
// ReadObjectTree does not list its children and it is not handled as a file.
TObjectType TPortableDeviceObject::ObjectType() const
{
  if (FInfo.ContentType == ctFunctionalObject)
    return FInfo.ParentId.isEmpty() ? otDevice : otRoot;
  if (FInfo.ContentType == ctFolder)
    return otFolder;
  return IsFileContentType(FInfo.ContentType) ? otFile : otUnknown;
}

QString TPortableDeviceObject::DisplayName() const
{
  if (ObjectType() == otFile) {
    if (!FInfo.OriginalName.isEmpty())
      return FInfo.OriginalName;
    return !FInfo.Name.isEmpty() ? FInfo.Name : FInfo.Id + u".data"_s;
  }
  if (!FInfo.Name.isEmpty())
    return FInfo.Name;
  return !FInfo.OriginalName.isEmpty() ? FInfo.OriginalName : FInfo.Id;
}

// Each ancestor's name is prepended until the parent id is empty or is the device id, compared
// ignoring case, so the device's own name never enters the path. Met keeps the indexes already
// visited: if A's parent is B and B's parent is A, the walk stops on meeting A again and gives [B,
// A].
QStringList TPortableDeviceObject::PathNames() const
{
  QStringList Names{DisplayName()};
  // A device may name parents that lead round in a circle.
  std::vector<int> Met = {FIndex};
  QString Parent = ParentID();
  while (!Parent.isEmpty() && Parent.compare(DeviceObjectId, Qt::CaseInsensitive) != 0) {
    const TPortableDeviceObject* Ancestor = FContent.GetObjectByID(Parent);
    if (!Ancestor || std::find(Met.cbegin(), Met.cend(), Ancestor->Index()) != Met.cend())
      break;
    Met.push_back(Ancestor->Index());
    Names.prepend(Ancestor->DisplayName());
    Parent = Ancestor->ParentID();
  }
  return Names;
}

QString TPortableDeviceObject::Path() const
{
  return DevicePathOf(PathNames());
}

QString TPortableDeviceObject::ShownPath() const
{
  return PathNames().join(u'/');
}

QString TPortableDeviceObject::LocalName() const
{
  return !FLocalName.isEmpty() ? FLocalName : SanitizeDeviceName(DisplayName(), FInfo.Id);
}

QString TPortableDeviceObject::LocalPath() const
{
  // Parents always come before their children in the list, so the walk up
  // ends at the device.
  QStringList Parts;
  // The walk stops at level 0, so the device's name is never part of the local path. A parent
  // index outside the list, such as -1, gives null from Objects and also ends the walk.
  for (const TPortableDeviceObject* O = this; O && O->Level() > 0; O = FContent.Objects(O->ParentIndex()))
    Parts.prepend(O->LocalName());
  return Parts.join(u'/');
}

TDeviceObjectStat TPortableDeviceObject::ReadStat() const
{
  TDeviceObjectStat Stat;
  // The device object at level 0 has nothing to stat. A failed request also gives an all-default
  // stat instead of an error.
  if (FLevel == 0 || FContent.Device().Connection().Stat(FInfo.Id, Stat).Failed())
    return {};
  Stat.Size = PlausibleSize(Stat.Size);
  return Stat;
}

// For example, a size of 2^40 on a storage whose capacity is 64 GB becomes UnknownSize. When the
// capacity is unknown (0), only negative sizes are rejected.
std::int64_t TPortableDeviceObject::PlausibleSize(std::int64_t Size) const
{
  // Devices have reported -1 and sizes beyond their storage for files of a
  // few bytes: such a size is no size.
  return Size < 0 || (StorageCapacity() > 0 && Size > StorageCapacity()) ? UnknownSize : Size;
}

std::int64_t TPortableDeviceObject::ListedSize() const
{
  return FLevel == 0 ? 0 : PlausibleSize(FInfo.Size);
}

TFileTime TPortableDeviceObject::ListedWriteTime() const
{
  return FileTimeOf(FInfo.Modified);
}

// Climbs the parent indexes to level 1, the storage, whose listed capacity bounds the sizes below
// it. The device itself, or a chain that breaks, gives 0.
std::int64_t TPortableDeviceObject::StorageCapacity() const
{
  const TPortableDeviceObject* O = this;
  while (O && O->Level() > 1)
    O = FContent.Objects(O->ParentIndex());
  return O && O->Level() == 1 ? O->FInfo.Capacity : 0;
}

TFileTime TPortableDeviceObject::CreationTime() const
{
  return FileTimeOf(ReadStat().Created);
}

TFileTime TPortableDeviceObject::LastWriteTime() const
{
  return FileTimeOf(ReadStat().Modified);
}

std::int64_t TPortableDeviceObject::Size() const
{
  return ReadStat().Size;
}

// Each of these getters sends its own Stat request. A caller that needs size and times together
// gets them from one request through GetFileData.
bool TPortableDeviceObject::HasTimes() const
{
  return ReadStat().Modified.has_value();
}

TPortableDeviceObject* TPortableDeviceObject::Children(int Index) const
{
  // An index outside the children gives null, as an index outside the list does in Objects.
  return Index >= 0 && Index < ChildCount() ? FContent.Objects(FChildObjects[Index]) : nullptr;
}

// Scans the children in listing order and returns the first case-insensitive match, so of two
// children "a" and "A" only the earlier one is ever found.
TPortableDeviceObject* TPortableDeviceObject::FindChild(const QString& Name, bool Original) const
{
  for (const int Index : FChildObjects) {
    TPortableDeviceObject* Child = FContent.Objects(Index);
    if ((Original ? Child->OriginalName() : Child->ObjectName()).compare(Name, Qt::CaseInsensitive) == 0)
      return Child;
  }
  return nullptr;
}

TPortableDeviceObject* TPortableDeviceObject::GetChildByName(const QString& Name) const
{
  return FindChild(Name, false);
}

TPortableDeviceObject* TPortableDeviceObject::GetChildByOriginalName(const QString& Name) const
{
  return FindChild(Name, true);
}

// "IMG_1" with the format extension "jpg" becomes "IMG_1.jpg". "IMG_1.png" stays as it is, because
// any extension the name already has, even a different one, is kept.
QString TPortableDeviceObject::AddNameExtension(const QString& FileName) const
{
  const QString Ext = ObjectExtension();
  if (Ext.isEmpty() || !ExtensionOf(FileName).isEmpty())
    return FileName;
  return FileName + u'.' + Ext;
}

void TPortableDeviceObject::FillFileData(TFileData& FileData, const TDeviceObjectStat& Stat) const
{
  FileData.FileName = LocalName();
  FileData.FileSize = Stat.Size;
  FileData.TimeStamps.Valid = true;
  FileData.TimeStamps.CreationTime = FileTimeOf(Stat.Created);
  // There is no access time in the stat, so the last-access time takes the modification time.
  FileData.TimeStamps.LastAccessTime = FileData.TimeStamps.LastWriteTime = FileTimeOf(Stat.Modified);
  FileData.FileAttr = ObjectType() == otFile ? faArchive : faDirectory;
}

int TPortableDeviceObject::GetFileData(TFileData& FileData, bool GetStream) const
{
  FileData.Reset();
  // Folders, and calls without GetStream, are filled from one Stat request.
  if (!GetStream || ObjectType() != otFile) {
    FillFileData(FileData, ReadStat());
    return 0;
  }
  // A stream that knows the file as it opened it spares a look of its own,
  // and gives the size and times of just the data it reads.
  std::unique_ptr<TDeviceStream> Stream;
  const TDeviceError Error = FContent.Device().Connection().OpenStream(FInfo.Id, Stream);
  TDeviceObjectStat Stat;
  // Stream is dereferenced only when opening succeeded. Where opening failed, or the stream cannot
  // say what it opened, one Stat request fills in. The device object gets the empty stat that
  // ReadStat would give it.
  if (Error.Failed() || !Stream->OpenedStat(Stat))
    Stat = ReadStat();
  else if (FLevel > 0)
    Stat.Size = PlausibleSize(Stat.Size);
  else
    Stat = {};
  FillFileData(FileData, Stat);
  // FileData keeps its name and times even when opening failed, so the caller can still name the
  // file it reports.
  if (Error.Failed())
    return Error.Code;
  TakeStream(std::move(Stream), FileData.StreamData);
  return 0;
}

void TPortableDeviceObject::GetListedFileData(TFileData& FileData) const
{
  FileData.Reset();
  FillFileData(FileData, FLevel == 0 ? TDeviceObjectStat{}
                                     : TDeviceObjectStat{ListedSize(), FInfo.Modified, FInfo.Created});
}

int TPortableDeviceObject::GetFileStream(TFileStreamData& StreamData) const
{
  StreamData.Reset();
  std::unique_ptr<TDeviceStream> Stream;
  const TDeviceError Error = FContent.Device().Connection().OpenStream(FInfo.Id, Stream);
  if (Error.Failed())
    return Error.Code;
  TakeStream(std::move(Stream), StreamData);
  return 0;
}

void TPortableDeviceObject::TakeStream(std::unique_ptr<TDeviceStream> Stream, TFileStreamData& StreamData)
{
  // The buffer size is read before Stream is moved into either reader.
  const std::uint32_t BufferSize = Stream->BufferSize();
  // A folder device's file is read as any local file, so that a plain copy
  // is made inside the kernel; the device's own stream is for the others.
  if (TUniqueFd Local(Stream->ReleaseLocalFile()); Local.IsValid()) {
    StreamData.BufferSize = BufferSize > 0 ? BufferSize : TDeviceFileStream::DefaultBufferSize;
    StreamData.FileStream = std::make_shared<TReadFileStream>(std::move(Local));
    return;
  }
  auto Source = std::make_shared<TDeviceFileStream>(std::move(Stream));
  StreamData.BufferSize = Source->BufferSize();
  StreamData.FileStream = std::move(Source);
}

int TPortableDeviceObject::CopyToFile(const QString& FileName) const
{
  std::unique_ptr<TDeviceStream> Device;
  const TDeviceError Error = FContent.Device().Connection().OpenStream(FInfo.Id, Device);
  if (Error.Failed())
    throw EDeviceError(u"TPortableDeviceObject.CopyToFile:"_s + Error.Call, Error);
  TDeviceFileStream Source(std::move(Device));
  // The expected size comes from its own Stat request before the copy starts. Anything that is not
  // a file is read to its end without a size check.
  const std::int64_t Expected = ObjectType() == otFile ? Size() : UnknownSize;
  try {
    TWriteFileStream Dest(FileName, true);
    // Left uninitialised: clearing a large buffer costs more than copying a small file.
    const auto Buffer = std::make_unique_for_overwrite<char[]>(Source.BufferSize());
    std::int64_t Total = 0;
    for (;;) {
      const std::int64_t Got = Source.Read(Buffer.get(), Source.BufferSize());
      // A failed read returns before Commit, so the partly written temporary file never replaces
      // FileName.
      if (Got < 0)
        return Source.Error();
      if (Got == 0)
        break;
      if (!Dest.Write(Buffer.get(), Got))
        return Dest.Error();
      Total += Got;
    }
    // A file that ends before its size (or goes on past it) is not the file
    // the device has: the copy is not put in place.
    if (Expected != UnknownSize && Total != Expected)
      return Total < Expected ? ENODATA : EIO;
    // Close has to succeed before Commit puts the written file in place. A nonzero errno from
    // either one is returned as it is.
    if (const int Result = Dest.Close(false); Result != 0)
      return Result;
    return Dest.Commit();
  } catch (const EWriteFileStreamError& E) {
    return E.ErrorCode();
  }
}

bool TPortableDeviceObject::CanWriteProperty(TObjectProperty Property) const
{
  return FContent.Device().Connection().CanWriteProperty(FInfo.Id, Property);
}
