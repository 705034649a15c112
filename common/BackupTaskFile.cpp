/*
 * Reads and writes a backup task held in a TMemIniFile, driven by tables of keys. Each TKey pairs
 * an INI key with a pointer to a member of TBackupTaskFile or TBackupTaskFolder, and ReadKeys and
 * WriteKeys pick the INI call from that member's type. Reading starts from a default task and
 * fills [Global], then the [DirFilter] masks, then each counted [DirNNN] section with its
 * SubDirNNN entries. Counts come from CountedKeys and CountedSections, which report to Note.
 * Writing is split so that WriteBackupTaskGlobal runs first and WriteBackupTaskFolders after,
 * which lets a caller put a section of its own between them.
 */
#include "common/BackupTaskFile.h"

#include "common/Exceptions.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"

#include <type_traits>
#include <variant>

namespace {

using namespace Qt::StringLiterals;

const QString Global = u"Global"_s;
const QString DirFilterSection = u"DirFilter"_s;
const QString FolderPrefix = u"Dir"_s;
const QString SubDirPrefix = u"SubDir"_s;
const QString MaskPrefix = u"Mask"_s;
constexpr int NumberDigits = 3;

QString Numbered(const QString& Prefix, int Number)
{
  // rightJustified pads but does not cut, so 7 gives "007" and 1234 stays "1234".
  return Prefix + QString::number(Number).rightJustified(NumberDigits, u'0');
}

// A sub-folder as the task names it, its quotes taken off; empty for one
// that names a root or a drive, which lies below no source.
QString SubFolderOf(QString Entry)
{
  if (Entry.startsWith(u'"')) {
    bool Closed = false;
    Entry = Dequote(Entry, u'"', Closed);
  }
  // Any colon counts, not only a drive's, so "a:b" is dropped as well as "C:\Temp"; a leading
  // backslash covers "\\server" and "\folder".
  if (HasDriveOrRoot(Entry) || Entry.startsWith(u'\\') || Entry.contains(u':'))
    return QString();
  return Entry;
}

// A key of a section and the field it fills. Written is null for a key
// that is always written, else it tells whether the key is.
template <class T> struct TKey
{
  const char* Name;
  // One pointer per member type the tables use; std::visit in ReadKeys and WriteKeys turns the
  // held alternative back into a typed member access.
  std::variant<bool T::*, int T::*, QString T::*, std::optional<QString> T::*> Field;
  bool (*Written)(const T&) = nullptr;
};

// [Global] in the order a new file holds the keys; DirCount follows them.
const TKey<TBackupTaskFile> GlobalKeys[] = {
    {"FtpBackup", &TBackupTaskFile::FtpBackup},
    {"Destination", &TBackupTaskFile::Destination},
    {"Note", &TBackupTaskFile::Note},
    {"DriveId", &TBackupTaskFile::DriveId},
    {"SendMail", &TBackupTaskFile::SendMail},
    {"DeleteFile", &TBackupTaskFile::DeleteFile},
    {"DeleteDirs", &TBackupTaskFile::DeleteDirs},
    {"Verify", &TBackupTaskFile::Verify},
    {"UseVss", &TBackupTaskFile::UseVss},
    {"Compress", &TBackupTaskFile::Compress},
    {"CompressAsZip", &TBackupTaskFile::CompressAsZip},
    {"NoCompTypes", &TBackupTaskFile::NoCompTypes},
    {"Encrypt", &TBackupTaskFile::Encrypt},
    {"FixPassword", &TBackupTaskFile::FixPassword},
    {"Password", &TBackupTaskFile::Password},
    {"LogFile", &TBackupTaskFile::LogFile},
    {"LogName", &TBackupTaskFile::LogName},
    {"Timespan", &TBackupTaskFile::Timespan},
    {"IgnoreDst", &TBackupTaskFile::IgnoreDst},
    {"AllowJunctions", &TBackupTaskFile::AllowJunctions},
    {"FollowJunctions", &TBackupTaskFile::FollowJunctions},
    {"ScanDirectories", &TBackupTaskFile::ScanDirectories},
    {"NoWriteCache", &TBackupTaskFile::NoWriteCache},
    {"TimestampFile", &TBackupTaskFile::TimestampFile},
    {"SkipUnavailDir", &TBackupTaskFile::SkipUnavailDir},
    {"DestMode", &TBackupTaskFile::DestMode},
    {"SyncMode", &TBackupTaskFile::SyncMode},
    {"UseRecycler", &TBackupTaskFile::UseRecycler},
    {"CopySummary", &TBackupTaskFile::CopySummary},
    {"CopyPermissions", &TBackupTaskFile::CopyPermissions},
    {"CreationTime", &TBackupTaskFile::CreationTime},
    {"EmptyDirs", &TBackupTaskFile::EmptyDirs},
    {"ClearDest", &TBackupTaskFile::ClearDest},
    {"ArchBit", &TBackupTaskFile::ArchBit},
    {"UseArch", &TBackupTaskFile::UseArch},
    {"OnlyArch", &TBackupTaskFile::OnlyArch},
};

// A folder's keys in the order a new file holds them; SubCount and the
// sub-folders follow them.
const TKey<TBackupTaskFolder> FolderKeys[] = {
    {"Enabled", &TBackupTaskFolder::Enabled},
    {"Source", &TBackupTaskFolder::Source},
    {"Volume", &TBackupTaskFolder::Volume},
    {"Regular", &TBackupTaskFolder::Regular},
    {"FilterMode", &TBackupTaskFolder::FilterMode},
    {"Filter", &TBackupTaskFolder::Filter, [](const TBackupTaskFolder& F) { return F.FilterMode != 0; }},
    {"ExtRegular", &TBackupTaskFolder::ExtRegular},
    {"ExtFilterMode", &TBackupTaskFolder::ExtFilterMode},
    {"ExtFilter", &TBackupTaskFolder::ExtFilter},
    {"Attributes", &TBackupTaskFolder::Attributes},
    {"SyncCount", &TBackupTaskFolder::SyncCount},
    {"BackupMode", &TBackupTaskFolder::BackupMode},
    {"Include", &TBackupTaskFolder::Include, [](const TBackupTaskFolder& F) { return F.BackupMode == 0; }},
    {"Exclude", &TBackupTaskFolder::Exclude, [](const TBackupTaskFolder& F) { return F.BackupMode != 0; }},
    {"DirFilter", &TBackupTaskFolder::DirFilter},
    {"IncludeDirs", &TBackupTaskFolder::IncludeDirs},
};

// Reads the keys of Section into Value; a key the file leaves out keeps the
// field as it is.
template <class T, std::size_t N>
void ReadKeys(const TMemIniFile& Ini, const QString& Section, const TKey<T> (&Keys)[N], T& Value)
{
  for (const TKey<T>& Key : Keys) {
    const QString Name = QLatin1String(Key.Name);
    std::visit(
        [&](auto Field) {
          // Field is a pointer to a member of T, so Target is a reference into Value itself and
          // the assignments below change Value.
          auto& Target = Value.*Field;
          using TField = std::remove_reference_t<decltype(Target)>;
          // bool, int and QString fields pass their current value as the default, so a missing key
          // keeps it. Only the std::optional branch checks ValueExists: a missing key leaves
          // nullopt, while a present but empty "DriveId=" gives an optional holding an empty
          // string.
          if constexpr (std::is_same_v<TField, bool>)
            Target = Ini.ReadBool(Section, Name, Target);
          else if constexpr (std::is_same_v<TField, int>)
            Target = Ini.ReadInteger(Section, Name, Target);
          else if constexpr (std::is_same_v<TField, QString>)
            Target = Ini.ReadString(Section, Name, Target);
          else if (Ini.ValueExists(Section, Name))
            Target = Ini.ReadString(Section, Name, QString());
        },
        Key.Field);
  }
}

template <class T, std::size_t N>
void WriteKeys(TMemIniFile& Ini, const QString& Section, const TKey<T> (&Keys)[N], const T& Value)
{
  for (const TKey<T>& Key : Keys) {
    // A key whose Written test fails is skipped, not removed. For example, with FilterMode 0 a
    // Filter key that Ini already holds stays there unchanged.
    if (Key.Written && !Key.Written(Value))
      continue;
    const QString Name = QLatin1String(Key.Name);
    std::visit(
        [&](auto Field) {
          const auto& Source = Value.*Field;
          using TField = std::remove_cvref_t<decltype(Source)>;
          if constexpr (std::is_same_v<TField, bool>)
            Ini.WriteBool(Section, Name, Source);
          else if constexpr (std::is_same_v<TField, int>)
            Ini.WriteInteger(Section, Name, Source);
          else if constexpr (std::is_same_v<TField, QString>)
            Ini.WriteString(Section, Name, Source);
          else if (Source)
            Ini.WriteString(Section, Name, *Source);
        },
        Key.Field);
  }
}

TBackupTaskFolder ReadFolder(const TMemIniFile& Ini, const QString& Section, const TIniNote& Note)
{
  TBackupTaskFolder Folder;
  ReadKeys(Ini, Section, FolderKeys, Folder);
  // Each SubDir entry goes through SubFolderOf, and empty results are dropped, so SubDirs can be
  // shorter than SubCount and its indices need not match the file's numbers.
  for (const int Number : Ini.CountedKeys(Section, u"SubCount"_s, Section, SubDirPrefix, NumberDigits, Note))
    if (const QString Sub = SubFolderOf(Ini.ReadString(Section, Numbered(SubDirPrefix, Number), QString()));
        !Sub.isEmpty())
      Folder.SubDirs << Sub;
  return Folder;
}

void WriteFolder(TMemIniFile& Ini, const QString& Section, const TBackupTaskFolder& Folder)
{
  WriteKeys(Ini, Section, FolderKeys, Folder);
  // The count is written before the entries. SubDir keys numbered above the new count, left from
  // an earlier write, are not removed here.
  Ini.WriteInteger(Section, u"SubCount"_s, int(Folder.SubDirs.size()));
  for (int Number = 0; Number < Folder.SubDirs.size(); ++Number)
    Ini.WriteString(Section, Numbered(SubDirPrefix, Number), Folder.SubDirs[Number]);
}

} // namespace

void ReadBackupTaskFile(const TMemIniFile& Ini, TBackupTaskFile& Task, const TIniNote& Note)
{
  // Task is reset first so that keys the file lacks take the struct defaults rather than whatever
  // Task held before, because ReadKeys keeps a field when its key is missing.
  Task = TBackupTaskFile();
  ReadKeys(Ini, Global, GlobalKeys, Task);
  // BackupCount is not in GlobalKeys, so it is read here and never written back.
  Task.BackupCount = Ini.ReadInteger(Global, u"BackupCount"_s, Task.BackupCount);
  // Read straight from [Dir000], whatever DirCount says; a missing section gives an empty string.
  Task.FirstVolume = Ini.ReadString(Numbered(FolderPrefix, 0), u"Volume"_s, QString());

  // Masks are trimmed and blank ones skipped, so FolderMasks may be shorter than Count.
  for (const int Number :
       Ini.CountedKeys(DirFilterSection, u"Count"_s, DirFilterSection, MaskPrefix, NumberDigits, Note))
    if (const QString Mask =
            Ini.ReadString(DirFilterSection, Numbered(MaskPrefix, Number), QString()).trimmed();
        !Mask.isEmpty())
      Task.FolderMasks << Mask;
  for (const int Number : Ini.CountedSections(Global, u"DirCount"_s, FolderPrefix, NumberDigits, Note))
    Task.Folders.push_back(ReadFolder(Ini, Numbered(FolderPrefix, Number), Note));
}

bool ReadBackupTaskFile(const QString& FileName, TBackupTaskFile& Task, QString& ErrorText,
                        const TIniNote& Note)
{
  try {
    // A TMemIniFile that cannot be loaded throws EKeldraError, which is caught below.
    ReadBackupTaskFile(TMemIniFile(FileName), Task, Note);
  } catch (const EKeldraError& Error) {
    // After a failure Task holds the defaults, never part of the file.
    Task = TBackupTaskFile();
    ErrorText = Error.Message();
    return false;
  }
  return true;
}

void WriteBackupTaskGlobal(TMemIniFile& Ini, const TBackupTaskFile& Task)
{
  WriteKeys(Ini, Global, GlobalKeys, Task);
  // DirCount goes after the table keys, so a new file holds it last in [Global].
  Ini.WriteInteger(Global, u"DirCount"_s, int(Task.Folders.size()));
}

void WriteBackupTaskFolders(TMemIniFile& Ini, const TBackupTaskFile& Task)
{
  for (int Number = 0; Number < Task.FolderMasks.size(); ++Number)
    Ini.WriteString(DirFilterSection, Numbered(MaskPrefix, Number), Task.FolderMasks[Number]);
  // The masks are written before Count. Folder sections numbered above the new folder count are
  // not removed.
  Ini.WriteInteger(DirFilterSection, u"Count"_s, int(Task.FolderMasks.size()));
  for (std::size_t Number = 0; Number < Task.Folders.size(); ++Number)
    WriteFolder(Ini, Numbered(FolderPrefix, int(Number)), Task.Folders[Number]);
}
