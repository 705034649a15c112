#include "mailbackup/core/ThunderbirdProfiles.h"

#include "common/Exceptions.h"
#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/SafeWrite.h"
#include "common/TextEncoding.h"
#include "common/WinApiUtils.h"
#include "mailbackup/core/MailTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryFile>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

namespace {

using namespace Qt::StringLiterals;

const QString DefaultRelease = u"default-release"_s;

bool SameName(const QString& A, const QString& B)
{
  return A.compare(B, Qt::CaseInsensitive) == 0;
}

// Text as UTF-16LE with a byte-order mark, every code unit as it is (a
// lone surrogate that keeps a byte of a name too).
QByteArray Utf16LeBytes(const QString& Text)
{
  QByteArray Bytes("\xFF\xFE", 2);
  Bytes.reserve(2 + 2 * Text.size());
  for (const QChar Unit : Text) {
    Bytes += char(Unit.unicode() & 0xFF);
    Bytes += char(Unit.unicode() >> 8);
  }
  return Bytes;
}

// The text of UTF-16LE bytes with a byte-order mark, every code unit as it
// is.
QString Utf16LeText(const QByteArray& Bytes)
{
  QString Text;
  Text.reserve(Bytes.size() / 2);
  for (qsizetype Index = 2; Index + 1 < Bytes.size(); Index += 2)
    Text += QChar(char16_t(uchar(Bytes[Index]) | uchar(Bytes[Index + 1]) << 8));
  return Text;
}

// profiles.ini loaded as the reader finds it, or with ForceUtf8 its bytes
// taken as UTF-8 where they are UTF-8, and every other byte kept as itself
// (DecodeFileName): Thunderbird writes names in UTF-8 and a folder's name
// as the system holds it, whatever its encoding. The copy the reader then
// takes lives in the private temporary folder for the moment of reading,
// as UTF-16, which holds such bytes too.
std::unique_ptr<TMemIniFile> LoadProfilesIni(const QString& FileName, bool ForceUtf8)
{
  if (!ForceUtf8)
    return std::make_unique<TMemIniFile>(FileName);
  QFile File(FileName);
  if (!File.open(QIODevice::ReadOnly))
    throw EFOpenError(FormatSafe(UnitsText("Error opening \"%s\""), {FileName}));
  const QByteArray Data = File.readAll();
  if (Data.startsWith("\xEF\xBB\xBF") || Data.startsWith("\xFF\xFE") || Data.startsWith("\xFE\xFF"))
    return std::make_unique<TMemIniFile>(FileName);
  const QString Folder = TempFolder();
  if (Folder.isEmpty())
    return std::make_unique<TMemIniFile>(FileName);
  QTemporaryFile Copy(Folder + u"profiles-XXXXXX.ini"_s);
  if (!Copy.open() || Copy.write(Utf16LeBytes(DecodeFileName(Data))) < 0 || !Copy.flush())
    return std::make_unique<TMemIniFile>(FileName);
  return std::make_unique<TMemIniFile>(Copy.fileName());
}

// The bytes of one of Thunderbird's files from Ini, in Ini's encoding, as
// it stood: LineFeeds keeps its lines ended by LF alone, and ByteNames
// writes each name's own bytes back (a file read as UTF-8 against its
// look, LoadProfilesIni).
QByteArray ThunderbirdFileBytes(TMemIniFile& Ini, bool LineFeeds, bool ByteNames)
{
  const TIniEncoding Encoding = Ini.Encoding();
  QByteArray Bytes;
  if (ByteNames || (LineFeeds && (Encoding == ieUtf16Le || Encoding == ieUtf16Be))) {
    Ini.SetEncoding(ieUtf16Le);
    QString Text = Utf16LeText(Ini.SaveToBytes());
    Ini.SetEncoding(Encoding);
    if (LineFeeds)
      Text.replace(u"\r\n"_s, u"\n"_s);
    if (ByteNames)
      return EncodeFileName(Text);
    if (Encoding == ieUtf16Le)
      return Utf16LeBytes(Text);
    QStringEncoder Encoder(QStringEncoder::Utf16BE);
    return QByteArray("\xFE\xFF", 2) + QByteArray(Encoder.encode(Text));
  }
  Bytes = Ini.SaveToBytes();
  // In these encodings a CR or LF byte is that character and nothing else.
  if (LineFeeds)
    Bytes.replace("\r\n", "\n");
  return Bytes;
}

// The bytes of FileName; empty when it cannot be read.
QByteArray FileBytesOf(const QString& FileName)
{
  QFile File(FileName);
  return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// A profile's name as the user types it. Read as UTF-8 against the file's
// look (LoadProfilesIni), a byte of the name that is no UTF-8 is no byte of
// a folder's name but a letter of Windows-1252, as the first reading took
// it ("Name=J\xFCrgen" beside a folder name in UTF-8).
QString ProfileNameOf(const QString& Read)
{
  QString Name = Read;
  for (QChar& Unit : Name)
    if (Unit.unicode() >= 0xDC80 && Unit.unicode() <= 0xDCFF) {
      const char Byte = char(Unit.unicode() - 0xDC00);
      Unit = DecodeWindows1252(&Byte, 1).at(0);
    }
  return Name;
}

// The section of profiles.ini that names the profile Name: ProfileN as the
// scan read it, or, when the file changed since, the section of that name;
// empty when none does.
QString ProfileSection(const TMemIniFile& Ini, int N, const QString& Name)
{
  const auto Names = [&](const QString& Section) {
    return Ini.SectionExists(Section) &&
           SameName(ProfileNameOf(Ini.ReadString(Section, u"Name"_s, DefaultRelease)), Name);
  };
  if (N >= 0 && Names(u"Profile"_s + QString::number(N)))
    return u"Profile"_s + QString::number(N);
  for (int Other = 0; Other <= 9; ++Other)
    if (Names(u"Profile"_s + QString::number(Other)))
      return u"Profile"_s + QString::number(Other);
  return QString();
}

// Writes Thunderbird's files where they changed (bytes not empty):
// installs.ini first, so that should profiles.ini then fail, installs.ini
// gets its old bytes back. Empty, or the error text.
QString SaveThunderbirdFiles(const QString& Profiles, const QByteArray& ProfilesBytes, const QString& Installs,
                             const QByteArray& InstallsBytes, const QByteArray& OldInstalls)
{
  if (!InstallsBytes.isEmpty())
    if (const int Error = SaveFileSafely(Installs, InstallsBytes, 0600))
      return FormatSafe(UnitsText("Error writing to \"%s\""), {Installs}) + u"\r\n"_s + PlainErrorText(Error);
  if (!ProfilesBytes.isEmpty())
    if (const int Error = SaveFileSafely(Profiles, ProfilesBytes, 0600)) {
      if (!InstallsBytes.isEmpty())
        (void)SaveFileSafely(Installs, OldInstalls, 0600);
      return FormatSafe(UnitsText("Error writing to \"%s\""), {Profiles}) + u"\r\n"_s + PlainErrorText(Error);
    }
  return QString();
}

// True when the bytes of a file end their lines by LF alone.
bool EndsLinesWithLineFeeds(const QByteArray& Bytes)
{
  return Bytes.contains('\n') && !Bytes.contains('\r');
}

// The folder a Path= value names. Thunderbird writes a folder's name as the
// system holds it, so a file that is no UTF-8 may hold the name's own bytes,
// which the Windows-1252 reading turned into characters: the folder of those
// bytes where it is there, else the folder of the text.
QString FolderName(const QString& Base, const QString& Path, TIniEncoding Encoding)
{
  if (Encoding != ieAnsi)
    return Base + Path;
  bool Exact = true;
  const QByteArray Bytes = EncodeWindows1252(Path, &Exact);
  const QString Named = Base + DecodeFileName(Bytes);
  return Exact && FolderExists(Named) ? Named : Base + Path;
}

} // namespace

// --- The profile list ---

int TProfileList::AddProfile(const QString& AProfile, const QString& APath, const QString& AFull,
                             bool ARelative, bool ADefault, int Section)
{
  TMailProfile Profile;
  Profile.ProfileName = ProfileDisplayName(AProfile);
  Profile.Path = APath;
  Profile.FullPath = AFull;
  Profile.Relative = ARelative;
  Profile.Default = ADefault;
  Profile.Section = Section;
  FNames << AProfile;
  FProfiles.push_back(Profile);
  if (FDefault < 0 && ADefault)
    FDefault = Count() - 1;
  return Count() - 1;
}

int TProfileList::IndexOf(const QString& AProfile) const
{
  for (int Index = 0; Index < Count(); ++Index)
    if (SameName(FNames[Index], AProfile))
      return Index;
  return -1;
}

QStringList TProfileList::FoldersNamed(const QString& AProfile) const
{
  QStringList Folders;
  for (int Index = 0; Index < Count(); ++Index)
    if (SameName(FNames[Index], AProfile))
      Folders << FProfiles[size_t(Index)].FullPath;
  return Folders;
}

int TProfileList::IndexOfFolder(const QString& Folder) const
{
  const QString Resolved = ResolvedDiskPath(Folder);
  for (int Index = 0; Index < Count(); ++Index)
    if (!Resolved.isEmpty() && SameFolder(ResolvedDiskPath(FProfiles[size_t(Index)].FullPath), Resolved))
      return Index;
  return -1;
}

QString TProfileList::ProfileDisplayName(const QString& AProfile) const
{
  return AProfile;
}

QString TProfileList::GetProfileName(const QString& AProfile) const
{
  const int Index = IndexOf(AProfile);
  return Index < 0 ? AProfile : ProfileDisplayName(FProfiles[size_t(Index)].ProfileName);
}

QString TProfileList::GetPathName(const QString& AProfile) const
{
  const int Index = IndexOf(AProfile);
  if (Index < 0)
    return QString();
  const TMailProfile& Profile = FProfiles[size_t(Index)];
  return Profile.Relative ? u"<Thunderbird>/"_s + Profile.Path : Profile.Path;
}

QString TProfileList::GetFullPath(const QString& AProfile) const
{
  const int Index = IndexOf(AProfile);
  return Index < 0 ? QString() : FProfiles[size_t(Index)].FullPath;
}

void TProfileList::SetDefaultAt(int Index)
{
  if (Index < 0 || Index >= Count())
    return;
  for (TMailProfile& Profile : FProfiles)
    Profile.Default = false;
  FProfiles[size_t(Index)].Default = true;
  FDefault = Index;
}

int TProfileList::DefaultIndex()
{
  int Result = -1;
  if (Count() == 0)
    return Result;
  if (Count() == 1) {
    Result = 0;
  } else if (FDefault >= 0) {
    Result = FDefault;
  } else if (IsInList(DefaultRelease)) {
    Result = IndexOf(DefaultRelease);
  } else if (IsInList(u"default"_s)) {
    Result = IndexOf(u"default"_s);
  } else {
    Result = 0;
    for (int Index = 0; Index < Count(); ++Index) {
      const QString& Path = FProfiles[size_t(Index)].Path;
      const qsizetype Dot = Path.lastIndexOf(u'.');
      if (Dot >= 0 && SameName(Path.mid(Dot), u".default-release"_s)) {
        Result = Index;
        break;
      }
    }
  }
  SetDefaultAt(Result);
  return Result;
}

QString TProfileList::DefaultProfile()
{
  const int Index = DefaultIndex();
  return Index < 0 ? QString() : FNames[Index];
}

void TProfileList::Clear()
{
  FNames.clear();
  FProfiles.clear();
  FDefault = -1;
}

// --- Reading and writing Thunderbird's files ---

bool HasUtf8Sequence(const QString& Text)
{
  for (qsizetype Index = 0; Index + 1 < Text.size(); ++Index)
    if ((Text[Index].unicode() & 0xC0) == 0xC0 && (Text[Index + 1].unicode() & 0xC0) == 0x80)
      return true;
  return false;
}

namespace {

// Key of Section in Thunderbird's INI file FileName; empty when the file,
// the section or the value is missing, or the file cannot be read.
QString ReadThunderbirdValue(const QString& FileName, const QString& Section, const QString& Key)
{
  try {
    return TMemIniFile(FileName).ReadString(Section, Key, QString());
  } catch (const EKeldraError&) {
    return QString();
  }
}

} // namespace

QString ReadInstallDefault(const QString& FileName, const QString& Section)
{
  return ReadThunderbirdValue(FileName, Section, u"Default"_s);
}

QString InstallDefaultFolder(const QString& TbApp, const QString& Default)
{
  if (Default.isEmpty())
    return QString();
  return HasDriveOrRoot(Default) ? Default : WithTrailingDelimiter(TbApp) + Default;
}

QString ReadProfileInfo(const QString& FileName, const QString& Profile)
{
  return ReadThunderbirdValue(FileName, Profile, u"Path"_s);
}

QStringList ThunderbirdFolders(const QString& Home)
{
  const QString Base = WithTrailingDelimiter(Home);
  return {Base + u".thunderbird/"_s, Base + u".var/app/org.mozilla.Thunderbird/.thunderbird/"_s,
          Base + u"snap/thunderbird/common/.thunderbird/"_s};
}

QString ThunderbirdFolder(const QString& Home)
{
  const QStringList Candidates = ThunderbirdFolders(Home);
  for (const QString& Folder : Candidates)
    if (QFileInfo(Folder + u"profiles.ini"_s).isFile())
      return Folder;
  return Candidates.first();
}

QStringList ThunderbirdProcessNames()
{
  const QString Names = qEnvironmentVariable("KELDRA_THUNDERBIRD_NAMES");
  if (Names.isEmpty())
    return {u"thunderbird"_s, u"thunderbird-bin"_s};
  return Names.split(u',', Qt::SkipEmptyParts);
}

bool ThunderbirdIsRunning()
{
  for (const QString& Name : ThunderbirdProcessNames())
    if (ProcessIsRunning(Name, false))
      return true;
  return false;
}

bool FolderExists(const QString& Path)
{
  struct stat Info;
  return !Path.isEmpty() && ::stat(EncodeFileName(Path).constData(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

bool IsProfileFolder(const QString& Folder, bool Relative, const QString& TbApp, const QStringList& Others)
{
  const QString Resolved = ResolvedDiskPath(Folder);
  const QString Thunderbird = ResolvedDiskPath(TbApp);
  if (Resolved.isEmpty() || SameFolder(Resolved, Thunderbird))
    return false;
  // A relative path that leads out of the Thunderbird folder ("..") names
  // nothing of Thunderbird's; an absolute one may lie anywhere else, but
  // never around the Thunderbird folder ("/", the home folder).
  if (Relative ? !IsInFolder(Thunderbird, Resolved) : !MayClearFolder(Resolved, {Thunderbird}, QString()))
    return false;
  for (const QString& Other : Others) {
    const QString OtherResolved = ResolvedDiskPath(Other);
    if (!OtherResolved.isEmpty() && !SameFolder(OtherResolved, Resolved) && IsInFolder(Resolved, OtherResolved))
      return false;
  }
  return true;
}

TThunderbirdProfiles::TThunderbirdProfiles(const QString& TbApp) : FTbApp(WithTrailingDelimiter(TbApp)) {}

QString TThunderbirdProfiles::TbProf() const
{
  return FTbApp + u"profiles.ini"_s;
}

QString TThunderbirdProfiles::InstallFile() const
{
  return FTbApp + u"installs.ini"_s;
}

QString TThunderbirdProfiles::NamedFolder(const QString& AProfile) const
{
  for (qsizetype Index = 0; Index < FNamedProfiles.size(); ++Index)
    if (SameName(FNamedProfiles[Index], AProfile))
      return FNamedFolders[Index];
  return QString();
}

QStringList TThunderbirdProfiles::OtherFolders(const QString& AProfile) const
{
  QStringList Result;
  for (qsizetype Index = 0; Index < FNamedProfiles.size(); ++Index)
    if (!SameName(FNamedProfiles[Index], AProfile))
      Result << FNamedFolders[Index];
  return Result;
}

bool TThunderbirdProfiles::ScanProfiles()
{
  if (!QFileInfo(TbProf()).isFile())
    return false;
  if (!ReadProfilesIni(false))
    ReadProfilesIni(true);
  if (FList.Count() == 0)
    return false;
  FList.DefaultProfile();
  return true;
}

bool TThunderbirdProfiles::ReadProfilesIni(bool ForceUtf8)
{
  const std::unique_ptr<TMemIniFile> Ini = LoadProfilesIni(TbProf(), ForceUtf8);
  FForcedUtf8 = ForceUtf8 && Ini->FileName() != TbProf();
  FTbEnc = FForcedUtf8 ? ieUtf8 : Ini->Encoding();

  // The profile Thunderbird starts, as its first install section names it:
  // in profiles.ini, and in installs.ini, which keeps a copy of it.
  QStringList InstallDefaults;
  for (const QString& Section : Ini->ReadSections()) {
    if (Section.startsWith(u"install"_s, Qt::CaseInsensitive)) {
      InstallDefaults << Ini->ReadString(Section, u"Default"_s, QString());
      if (Section.size() > 7 && QFileInfo(InstallFile()).isFile())
        InstallDefaults << ReadInstallDefault(InstallFile(), Section.mid(7));
      break;
    }
  }

  FList.Clear();
  FNamedProfiles.clear();
  FNamedFolders.clear();
  bool Failed = false;
  struct TSection
  {
    QString Name, Path, Full;
    bool Relative, Default;
    int N;
  };
  std::vector<TSection> Sections;
  for (int N = 0; N <= 9; ++N) {
    const QString Section = u"Profile"_s + QString::number(N);
    if (!Ini->SectionExists(Section))
      continue;
    const QString Name = ProfileNameOf(Ini->ReadString(Section, u"Name"_s, DefaultRelease));
    const QString Path = Ini->ReadString(Section, u"Path"_s, QString());
    const bool Relative = Ini->ReadBool(Section, u"IsRelative"_s, true);
    const bool Default = Ini->ReadBool(Section, u"Default"_s, false);
    if (FTbEnc == ieAnsi && (HasUtf8Sequence(Name) || HasUtf8Sequence(Path)))
      Failed = true;
    const QString Full = FolderName(Relative ? FTbApp : QString(), Path, FTbEnc);
    Sections.push_back({Name, Path, Full, Relative, Default, N});
    FNamedProfiles << Name;
    FNamedFolders << Full;
  }
  // A profile is its folder: a second section that names a folder read
  // already names no other profile.
  for (qsizetype Index = 0; Index < qsizetype(Sections.size()); ++Index) {
    const TSection& S = Sections[size_t(Index)];
    QStringList Others = FNamedFolders;
    Others.removeAt(Index);
    if (FolderExists(S.Full) && FList.IndexOfFolder(S.Full) < 0 &&
        IsProfileFolder(S.Full, S.Relative, FTbApp, Others))
      FList.AddProfile(S.Name, S.Path, S.Full, S.Relative, S.Default, S.N);
  }
  if (!Failed)
    for (const QString& Default : InstallDefaults)
      if (const int Index = FList.IndexOfFolder(InstallDefaultFolder(FTbApp, Default)); Index >= 0) {
        FList.SetDefaultAt(Index);
        break;
      }
  return !Failed;
}

QString TThunderbirdProfiles::UpdateProfilesIni(const QString& MailProfile, const QString& MailDir,
                                                const QStringList& Former)
{
  const int Index = FList.IndexOf(MailProfile);
  if (Index < 0)
    return QString();
  TMailProfile Profile = FList.Profile(Index);
  const QString Folder = MailDir.size() > 1 && MailDir.endsWith(u'/') ? MailDir.chopped(1) : MailDir;
  // The folders an install's default may name for this profile now.
  QStringList Named;
  for (const QString& Path : QStringList{Profile.FullPath} + Former)
    if (!Path.isEmpty())
      Named << ResolvedDiskPath(Path);
  Profile.FullPath = Folder;
  Profile.Path = MakeRelativePath(FTbApp, Folder);
  Profile.Relative = Profile.Path != Profile.FullPath;
  const auto NamesProfile = [&](const QString& Default) {
    if (Default.isEmpty())
      return false;
    const QString Full = ResolvedDiskPath(InstallDefaultFolder(FTbApp, Default));
    return std::any_of(Named.begin(), Named.end(),
                       [&Full](const QString& Path) { return SameFolder(Full, Path); });
  };
  const auto PointInstalls = [&](TMemIniFile& Ini, const QStringList& Sections) {
    bool Changed = false;
    for (const QString& Install : Sections) {
      const QString Default = Ini.ReadString(Install, u"Default"_s, QString());
      if (NamesProfile(Default) && Default != Profile.Path) {
        Ini.WriteString(Install, u"Default"_s, Profile.Path);
        Changed = true;
      }
    }
    return Changed;
  };
  try {
    const std::unique_ptr<TMemIniFile> Ini = LoadProfilesIni(TbProf(), FForcedUtf8);
    Ini->SetEncoding(FTbEnc);
    // A file is written only when something in it changed, with the line
    // ends it has.
    const bool LineFeeds = EndsLinesWithLineFeeds(FileBytesOf(TbProf()));
    const QByteArray Before = ThunderbirdFileBytes(*Ini, LineFeeds, FForcedUtf8);
    const QString Section = ProfileSection(*Ini, Profile.Section, FList.Name(Index));
    if (Section.isEmpty())
      return FormatSafe(KeldraMailText("Profile \"%s\" not found!"), {FList.Name(Index)});
    // A section that names the folder already stays as it is.
    if (Ini->ReadString(Section, u"Path"_s, QString()) != Profile.Path ||
        Ini->ReadBool(Section, u"IsRelative"_s, true) != Profile.Relative) {
      // A name there keeps its bytes.
      if (!Ini->ValueExists(Section, u"Name"_s))
        Ini->WriteString(Section, u"Name"_s, FList.Name(Index));
      Ini->WriteBool(Section, u"IsRelative"_s, Profile.Relative);
      Ini->WriteString(Section, u"Path"_s, Profile.Path);
      Ini->WriteBool(Section, u"Default"_s, Profile.Default);
    }
    QStringList InstallSections;
    for (const QString& Name : Ini->ReadSections())
      if (Name.startsWith(u"install"_s, Qt::CaseInsensitive))
        InstallSections << Name;
    PointInstalls(*Ini, InstallSections);
    const QByteArray After = ThunderbirdFileBytes(*Ini, LineFeeds, FForcedUtf8);
    QByteArray OldInstalls, NewInstalls;
    if (QFileInfo(InstallFile()).isFile()) {
      OldInstalls = FileBytesOf(InstallFile());
      TMemIniFile Installs(InstallFile());
      if (PointInstalls(Installs, Installs.ReadSections()))
        NewInstalls = ThunderbirdFileBytes(Installs, EndsLinesWithLineFeeds(OldInstalls), false);
    }
    if (After != Before || !NewInstalls.isEmpty()) {
      if (ThunderbirdIsRunning())
        return KeldraMailText("Thunderbird is still running - ") +
               KeldraMailText("its profile list was not changed!");
      if (const QString Error =
              SaveThunderbirdFiles(TbProf(), After == Before ? QByteArray() : After, InstallFile(), NewInstalls,
                                   OldInstalls);
          !Error.isEmpty())
        return Error;
    }
  } catch (const EKeldraError& Error) {
    return Error.Message();
  }
  FList.Profile(Index) = Profile;
  return QString();
}
