#pragma once

#include "common/IniFileUtils.h"

#include <QString>
#include <QStringList>

#include <vector>

// The Thunderbird profiles of the user, read from Thunderbird's own files:
// profiles.ini (sections Profile0 to Profile9 and the install sections) and
// installs.ini in the Thunderbird folder. A profile is its folder; its raw
// name, the Name of its section, is how the user and KeldraMail's files
// name it, compared without regard to case. profiles.ini may give two
// profiles one name (also once in Latin-1 and once in UTF-8): such a name
// names no profile of its own.

struct TMailProfile
{
  QString ProfileName; // the text shown: the raw name, as Thunderbird shows it
  QString Path;        // as profiles.ini holds it: relative to the Thunderbird folder when Relative
  QString FullPath;    // the profile's folder
  bool Default = false;
  bool Relative = false;
  int Section = -1; // N of the section ProfileN it was read from
};

class TProfileList
{
public:
  // Appends a profile under AProfile; afterwards the first profile added
  // with ADefault set becomes the default when there is none yet. Its
  // index.
  int AddProfile(const QString& AProfile, const QString& APath, const QString& AFull, bool ARelative,
                 bool ADefault, int Section = -1);
  int Count() const { return int(FProfiles.size()); }
  // The raw name at Index, and the list's own spelling of a name.
  const QString& Name(int Index) const { return FNames[Index]; }
  const TMailProfile& Profile(int Index) const { return FProfiles[size_t(Index)]; }
  TMailProfile& Profile(int Index) { return FProfiles[size_t(Index)]; }
  // The index of the first profile of a raw name; -1 when absent.
  int IndexOf(const QString& AProfile) const;
  bool IsInList(const QString& AProfile) const { return IndexOf(AProfile) >= 0; }
  bool NotInList(const QString& AProfile) const { return !IsInList(AProfile); }
  // The folders of the profiles of a raw name, in list order: one where the
  // name names a profile.
  QStringList FoldersNamed(const QString& AProfile) const;
  // The index of the profile whose folder is Folder (as the folders lie on
  // the disk); -1 when none.
  int IndexOfFolder(const QString& Folder) const;

  // The text a profile is shown by: its name, the default's too, as
  // Thunderbird and KeldraMail's messages name it.
  QString ProfileDisplayName(const QString& AProfile) const;
  // AProfile itself when absent, else the display rule on its stored text.
  QString GetProfileName(const QString& AProfile) const;
  // The text of the mail-folder field: empty when absent; the stored path,
  // after "<Thunderbird>/" when it is relative.
  QString GetPathName(const QString& AProfile) const;
  QString GetFullPath(const QString& AProfile) const;

  // Makes the profile at Index the default (its mark); nothing for an index
  // that is not in the list.
  void SetDefaultAt(int Index);
  // The default profile by the rules: the only one; the one marked so far
  // (the profile Thunderbird starts, from its files); a profile
  // "default-release", then "default"; the first whose path ends in
  // ".default-release"; the first one. Makes it the default (SetDefaultAt).
  // Its index, -1 in an empty list; DefaultProfile its raw name.
  int DefaultIndex();
  QString DefaultProfile();
  // Empties the list, its default too.
  void Clear();

private:
  QStringList FNames;
  std::vector<TMailProfile> FProfiles;
  int FDefault = -1;
};

// True when some code unit of Text has both bits 7 and 6 set, is not the
// last, and the next one has bit 7 set and bit 6 clear: what a UTF-8 text
// read as Windows-1252 shows.
bool HasUtf8Sequence(const QString& Text);

// The value Default of Section in the install file FileName; empty when the
// file, the section or the value is missing.
QString ReadInstallDefault(const QString& FileName, const QString& Section);
// The folder an install's Default= names, as Thunderbird reads it: relative
// to the Thunderbird folder TbApp unless absolute; empty for an empty one.
QString InstallDefaultFolder(const QString& TbApp, const QString& Default);

// [Profile] Path of the profile information file FileName; empty when the
// file, the section or the value is missing.
QString ReadProfileInfo(const QString& FileName, const QString& Profile);

// The folders Thunderbird may keep its profiles in for the user whose home
// is Home, in the order they are looked at, each with a trailing '/':
// ~/.thunderbird/, the Flatpak folder
// ~/.var/app/org.mozilla.Thunderbird/.thunderbird/ and the Snap folder
// ~/snap/thunderbird/common/.thunderbird/.
QStringList ThunderbirdFolders(const QString& Home);
// The Thunderbird folder of the user whose home is Home: the first of
// ThunderbirdFolders that holds profiles.ini; the first when none does.
QString ThunderbirdFolder(const QString& Home);

// True when Path is a folder (or a link to one), its name taken by its bytes
// (DecodeFileName), which QFileInfo does not keep.
bool FolderExists(const QString& Path);

// True when Folder may be a profile's folder in the Thunderbird folder
// TbApp: a Relative one lies below TbApp, an absolute one anywhere but TbApp
// itself and the folders that hold it; neither holds a folder of Others
// (the other profiles' folders), so that clearing or moving one profile
// never reaches another. Paths are compared as they resolve on the disk.
bool IsProfileFolder(const QString& Folder, bool Relative, const QString& TbApp, const QStringList& Others);

// The program names of a running Thunderbird: "thunderbird" and
// "thunderbird-bin", or for tests the comma-separated names of
// KELDRA_THUNDERBIRD_NAMES (so that a test's stand-in Thunderbird is seen
// by that test alone).
QStringList ThunderbirdProcessNames();
// True when a Thunderbird of this user runs.
bool ThunderbirdIsRunning();

// The profiles of one Thunderbird folder.
class TThunderbirdProfiles
{
public:
  // TbApp: the Thunderbird folder (ThunderbirdFolder).
  explicit TThunderbirdProfiles(const QString& TbApp);

  const QString& TbApp() const { return FTbApp; }
  QString TbProf() const;
  QString InstallFile() const;
  // The encoding profiles.ini was read in last; ieAnsi before the first scan.
  TIniEncoding TbEnc() const { return FTbEnc; }

  TProfileList& List() { return FList; }
  const TProfileList& List() const { return FList; }

  // The folder that profiles.ini names for the profile AProfile as the last
  // scan read it, whether or not it exists or may be a profile's folder;
  // empty when no section names the profile.
  QString NamedFolder(const QString& AProfile) const;
  // The folders that profiles.ini names for every profile but AProfile.
  QStringList OtherFolders(const QString& AProfile) const;

  // Reads the profiles; true when there is at least one. A profile counts
  // whose folder exists and may be a profile's folder (IsProfileFolder),
  // once for every folder. The default is the profile Thunderbird starts,
  // found by its folder: the one the Default= of the first install section
  // names, in profiles.ini, else in installs.ini; else the first marked
  // Default=1; else the list's rules (DefaultIndex). A missing profiles.ini
  // leaves the list as it was. A file whose names look like
  // UTF-8 read as Windows-1252 is read again as UTF-8, where a byte of a
  // folder's name that is no UTF-8 stays that byte (a folder's name in
  // another encoding beside a name in UTF-8), and such a byte of a profile's
  // name is its Windows-1252 letter (a name in Latin-1 beside a folder's
  // name in UTF-8). Throws EKeldraError when the file cannot be read.
  bool ScanProfiles();
  // One reading pass, as Windows-1252 (or what the file's mark or valid
  // UTF-8 tells) or, with ForceUtf8, as UTF-8 with every other byte kept
  // (DecodeFileName); false when a name or path looked like UTF-8 read as
  // Windows-1252.
  bool ReadProfilesIni(bool ForceUtf8);

  // After the folder of MailProfile changed to MailDir: its section in
  // profiles.ini (Name, IsRelative, Path, Default) where it names another
  // folder, and every Default= of the install sections of profiles.ini and
  // of installs.ini that names the folder the list holds for the profile or
  // one of Former, so that Thunderbird opens the profile where it is; then
  // its entry in the list. The rest of the files stays as it was; each is
  // written only when something in it changed, in the encoding it was read
  // in (a name's own bytes where it is no UTF-8) and with its line ends, by
  // a temporary file and a rename. A change is refused while Thunderbird
  // runs. Empty on success, else the error text; both files are then as
  // they were.
  QString UpdateProfilesIni(const QString& MailProfile, const QString& MailDir,
                            const QStringList& Former = {});

private:
  QString FTbApp;
  TIniEncoding FTbEnc = ieAnsi;
  bool FForcedUtf8 = false; // the last pass read the file as UTF-8 against its look
  TProfileList FList;
  // Every section's profile name and folder, as read.
  QStringList FNamedProfiles, FNamedFolders;
};
