#include "common/WinShell.h"

#include "common/FileUtils.h"
#include "common/PathUtils.h"
#include "common/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

bool KnownFoldersAvailable = true;

namespace {

// Folders
// -------

enum TFolder
{
  fDesktop,
  fDocuments,
  fPublic,
  fProfile,
  fRoamingData,
  fLocalData,
  fStartup,
  fPrograms,
  fCommon
};

QString WithoutTrailingSlash(QString Path)
{
  while (Path.size() > 1 && Path.endsWith(u'/'))
    Path.chop(1);
  return Path;
}

// Sub below the absolute folder Base, without doubling the '/' of the root.
QString Below(const QString& Base, const QString& Sub)
{
  return Base.endsWith(u'/') ? Base + Sub : Base + u'/' + Sub;
}

// $HOME when it is absolute, else the home folder of the user's account;
// empty when neither is known.
QString HomeFolder()
{
  QString Home = qEnvironmentVariable("HOME");
  if (!Home.startsWith(u'/')) {
    Home.clear();
    long Size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> Buffer(Size > 0 ? size_t(Size) : 16384);
    passwd Entry;
    passwd* Found = nullptr;
    if (getpwuid_r(getuid(), &Entry, Buffer.data(), Buffer.size(), &Found) == 0 && Found && Found->pw_dir &&
        Found->pw_dir[0] == '/')
      Home = QFile::decodeName(Found->pw_dir);
  }
  return WithoutTrailingSlash(Home);
}

// An XDG base folder: the variable when it holds an absolute path, else
// Default below the home folder.
QString BaseFolder(const char* Variable, const char* Default)
{
  const QString Value = qEnvironmentVariable(Variable);
  if (Value.startsWith(u'/'))
    return WithoutTrailingSlash(Value);
  const QString Home = HomeFolder();
  return Home.isEmpty() ? QString() : Below(Home, QString::fromLatin1(Default));
}

// The value of one line 'Key="$HOME/..."' or 'Key="/..."' of user-dirs.dirs;
// false for any other line. The file is shell text, so inside the quotes a
// backslash escapes only '$', '`', '"' and '\\' and stays itself before any
// other character.
[[nodiscard]] bool ParseUserDirLine(QByteArray Line, const QByteArray& Key, const QString& Home,
                                    QString& Value)
{
  Line = Line.trimmed();
  if (!Line.startsWith(Key))
    return false;
  Line = Line.mid(Key.size()).trimmed();
  if (!Line.startsWith('='))
    return false;
  Line = Line.mid(1).trimmed();
  if (!Line.startsWith('"'))
    return false;
  qsizetype Pos = 1;
  QString Prefix;
  if (Line.mid(Pos).startsWith("$HOME")) {
    Pos += 5;
    if (Home.isEmpty() || (Pos < Line.size() && Line[Pos] != '/' && Line[Pos] != '"'))
      return false;
    Prefix = Home;
  } else if (Line.mid(Pos, 1) != "/") {
    return false;
  }
  QByteArray Path;
  for (; Pos < Line.size() && Line[Pos] != '"'; ++Pos) {
    if (Line[Pos] == '\\' && Pos + 1 < Line.size() && Line[Pos + 1] != 0 && strchr("$`\"\\", Line[Pos + 1]))
      ++Pos;
    Path += Line[Pos];
  }
  if (Pos >= Line.size())
    return false;
  Value = WithoutTrailingSlash(Prefix + QFile::decodeName(Path));
  return true;
}

// A user folder from user-dirs.dirs (the last valid line of Key wins), else
// DefaultName below the home folder.
QString UserFolder(const char* Key, const char* DefaultName)
{
  const QString Home = HomeFolder();
  const QString Config = BaseFolder("XDG_CONFIG_HOME", ".config");
  QString Result;
  QFile File(Below(Config, QStringLiteral("user-dirs.dirs")));
  if (!Config.isEmpty() && File.open(QIODevice::ReadOnly)) {
    QString Value;
    for (const QByteArray& Line : File.readAll().split('\n'))
      if (ParseUserDirLine(Line, Key, Home, Value))
        Result = Value;
  }
  if (Result.isEmpty() && !Home.isEmpty())
    Result = Below(Home, QString::fromLatin1(DefaultName));
  return Result;
}

QString FolderPath(TFolder Folder)
{
  switch (Folder) {
  case fDesktop:
    return UserFolder("XDG_DESKTOP_DIR", "Desktop");
  case fDocuments:
    return UserFolder("XDG_DOCUMENTS_DIR", "Documents");
  case fPublic:
    return UserFolder("XDG_PUBLICSHARE_DIR", "Public");
  case fProfile:
    return HomeFolder();
  case fRoamingData:
    return BaseFolder("XDG_CONFIG_HOME", ".config");
  case fLocalData:
    return BaseFolder("XDG_DATA_HOME", ".local/share");
  case fStartup: {
    const QString Config = BaseFolder("XDG_CONFIG_HOME", ".config");
    return Config.isEmpty() ? QString() : Below(Config, QStringLiteral("autostart"));
  }
  case fPrograms:
    return QStringLiteral("/usr/bin");
  case fCommon:
    return QStringLiteral("/usr/lib");
  }
  return QString();
}

const struct
{
  int Csidl;
  TFolder Folder;
} SpecialFolders[] = {
    {CSIDL_DESKTOP, fDesktop},
    {CSIDL_DESKTOPDIRECTORY, fDesktop},
    {CSIDL_PERSONAL, fDocuments},
    {CSIDL_STARTUP, fStartup},
    {CSIDL_APPDATA, fRoamingData},
    {CSIDL_LOCAL_APPDATA, fLocalData},
    {CSIDL_PROFILE, fProfile},
    {CSIDL_PROGRAM_FILES, fPrograms},
    {CSIDL_PROGRAM_FILESX86, fPrograms},
    {CSIDL_PROGRAM_FILES_COMMON, fCommon},
    {CSIDL_PROGRAM_FILES_COMMONX86, fCommon},
};

const struct
{
  QUuid Id;
  TFolder Folder;
} KnownFolders[] = {
    {FOLDERID_Desktop, fDesktop},
    {FOLDERID_Documents, fDocuments},
    {FOLDERID_Public, fPublic},
    {FOLDERID_Profile, fProfile},
    {FOLDERID_RoamingAppData, fRoamingData},
    {FOLDERID_LocalAppData, fLocalData},
    {FOLDERID_Startup, fStartup},
    {FOLDERID_ProgramFiles, fPrograms},
    {FOLDERID_ProgramFilesX86, fPrograms},
    {FOLDERID_ProgramFilesCommon, fCommon},
    {FOLDERID_ProgramFilesCommonX86, fCommon},
};

// Desktop entries
// ---------------

bool HoldsLineBreak(const QString& Text)
{
  return Text.contains(u'\n') || Text.contains(u'\r') || Text.contains(QChar(0));
}

// The escapes of a value: '\' doubled, tab as \t, and a blank at either end
// as \s, since readers drop the blanks around '='.
QString EscapeValue(const QString& Value)
{
  QString Result;
  for (qsizetype I = 0; I < Value.size(); ++I) {
    const QChar Ch = Value[I];
    if (Ch == u'\\')
      Result += QStringLiteral("\\\\");
    else if (Ch == u'\t')
      Result += QStringLiteral("\\t");
    else if (Ch == u' ' && (I == 0 || I == Value.size() - 1))
      Result += QStringLiteral("\\s");
    else
      Result += Ch;
  }
  return Result;
}

// Undoes the escapes \s, \n, \t, \r and \\; any other backslash stays.
QString UnescapeValue(QStringView Value)
{
  QString Result;
  for (qsizetype I = 0; I < Value.size(); ++I) {
    const QChar Ch = Value[I];
    if (Ch != u'\\' || I + 1 == Value.size()) {
      Result += Ch;
      continue;
    }
    switch (Value[++I].unicode()) {
    case 's':
      Result += u' ';
      break;
    case 'n':
      Result += u'\n';
      break;
    case 't':
      Result += u'\t';
      break;
    case 'r':
      Result += u'\r';
      break;
    case '\\':
      Result += u'\\';
      break;
    default:
      Result += Ch;
      Result += Value[I];
    }
  }
  return Result;
}

// One word of Exec before the value escapes: quoted when Always is set, it is
// empty or it holds a reserved character, '"', '`', '$' and '\' escaped inside
// the quotes, every '%' doubled so that it is no field code.
QString QuoteExecWord(const QString& Word, bool Always = false)
{
  static const QStringView Reserved = u" \t\n\"'\\><~|&;$*?#()`";
  bool Quote = Always || Word.isEmpty();
  for (const QChar Ch : Word)
    Quote = Quote || Reserved.contains(Ch);
  QString Result;
  if (Quote)
    Result += u'"';
  for (const QChar Ch : Word) {
    if (Ch == u'%')
      Result += u'%';
    else if (Quote && (Ch == u'"' || Ch == u'`' || Ch == u'$' || Ch == u'\\'))
      Result += u'\\';
    Result += Ch;
  }
  if (Quote)
    Result += u'"';
  return Result;
}

// "%%" read as '%'; other field codes are kept as they stand.
QString UndoPercent(const QString& Word)
{
  QString Result;
  for (qsizetype I = 0; I < Word.size(); ++I) {
    Result += Word[I];
    if (Word[I] == u'%' && I + 1 < Word.size() && Word[I + 1] == u'%')
      ++I;
  }
  return Result;
}

// Splits an Exec value (its value escapes already undone) into words; false
// for a quote that is not closed or not followed by a blank.
[[nodiscard]] bool SplitExec(QStringView Exec, QStringList& Words)
{
  qsizetype I = 0;
  const auto IsBlank = [&Exec](qsizetype At) { return Exec[At] == u' ' || Exec[At] == u'\t'; };
  while (true) {
    while (I < Exec.size() && IsBlank(I))
      ++I;
    if (I == Exec.size())
      return true;
    QString Word;
    if (Exec[I] == u'"') {
      for (++I; I < Exec.size() && Exec[I] != u'"'; ++I) {
        if (Exec[I] == u'\\' && I + 1 < Exec.size())
          ++I;
        Word += Exec[I];
      }
      if (I == Exec.size())
        return false;
      if (++I < Exec.size() && !IsBlank(I))
        return false;
    } else {
      for (; I < Exec.size() && !IsBlank(I); ++I)
        Word += Exec[I];
    }
    Words += UndoPercent(Word);
  }
}

// LinkFile lies in the user's start-up folder.
bool IsStartupEntry(const QString& LinkFile)
{
  const QString Folder = QFileInfo(FolderPath(fStartup)).canonicalFilePath();
  return !Folder.isEmpty() && QFileInfo(QFileInfo(LinkFile).absolutePath()).canonicalFilePath() == Folder;
}

// Reads a whole regular file; 0 or the errno.
[[nodiscard]] int ReadWholeFile(const QString& FileName, QByteArray& Data)
{
  const int Fd = open(QFile::encodeName(FileName).constData(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0)
    return errno;
  int Error = 0;
  struct stat Info;
  if (fstat(Fd, &Info) != 0)
    Error = errno;
  else if (S_ISDIR(Info.st_mode))
    Error = EISDIR;
  char Buffer[65536];
  while (!Error) {
    const ssize_t Got = read(Fd, Buffer, sizeof Buffer);
    if (Got < 0 && errno == EINTR)
      continue;
    if (Got < 0)
      Error = errno;
    else if (Got == 0)
      break;
    else
      Data.append(Buffer, Got);
  }
  close(Fd);
  return Error;
}

} // namespace

QString DesktopExecWord(const QString& Word, bool AlwaysQuote)
{
  return QuoteExecWord(Word, AlwaysQuote);
}

QString DesktopEntryValue(const QString& Value)
{
  return EscapeValue(Value);
}

QString SpecialFolderPath(int Csidl)
{
  for (const auto& Entry : SpecialFolders)
    if (Entry.Csidl == Csidl)
      return FolderPath(Entry.Folder);
  return QString();
}

QString KnownFolderPath(const QUuid& FolderId)
{
  for (const auto& Entry : KnownFolders)
    if (Entry.Id == FolderId)
      return FolderPath(Entry.Folder);
  return QString();
}

QString DocumentsFolder()
{
  return KnownFoldersAvailable ? KnownFolderPath(FOLDERID_Documents) : SpecialFolderPath(CSIDL_PERSONAL);
}

QString AppDataFolder()
{
  return KnownFoldersAvailable ? KnownFolderPath(FOLDERID_RoamingAppData) : SpecialFolderPath(CSIDL_APPDATA);
}

QString UserStateFolder()
{
  return BaseFolder("XDG_STATE_HOME", ".local/state");
}

QString ProgramFilesFolder(int Kind)
{
  switch (Kind) {
  case 0:
  case 2:
  case 4:
    return FolderPath(fPrograms);
  case 1:
  case 3:
  case 5:
    return FolderPath(fCommon);
  }
  return QString();
}

int CreateShellLink(const QString& LinkFile, const QString& Target, const QString& IconFile,
                    const QStringList& Arguments, const QString& WorkFolder, const QString& Description,
                    int /*IconIndex*/, bool /*RunAsAdmin*/)
{
  const QString Name = StripExtension(LinkFile.mid(LinkFile.lastIndexOf(u'/') + 1));
  // Readers look the program up before they undo "%%", so a '%' in it can
  // never be written; '=' is not allowed there at all.
  if (Target.isEmpty() || Target.contains(u'=') || Target.contains(u'%'))
    return EINVAL;
  for (const QString* Text : {&Name, &Target, &IconFile, &WorkFolder, &Description})
    if (HoldsLineBreak(*Text))
      return EINVAL;
  QStringList Words{QuoteExecWord(Target)};
  for (const QString& Argument : Arguments) {
    if (HoldsLineBreak(Argument))
      return EINVAL;
    Words += QuoteExecWord(Argument);
  }

  // On a fresh account neither the folder of the entry (the desktop, the
  // start-up folder: made private, as the user's own folders are) nor the
  // work folder (a job folder) may exist yet; a desktop refuses to start an
  // entry whose work folder is missing.
  if (const int Error = MakeFolderPath(QFileInfo(LinkFile).absolutePath(), 0700))
    return Error;
  if (WorkFolder.startsWith(u'/'))
    if (const int Error = MakeFolderPath(WorkFolder))
      return Error;

  QString Text = QStringLiteral("[Desktop Entry]\nType=Application\n");
  const auto Add = [&Text](const char* Key, const QString& Value, bool Always) {
    if (Always || !Value.isEmpty())
      Text += QLatin1String(Key) + u'=' + EscapeValue(Value) + u'\n';
  };
  Add("Name", Name, true);
  Add("Comment", Description, false);
  Add("Exec", Words.join(u' '), true);
  Add("Path", WorkFolder, false);
  Add("Icon", IconFile, false);
  Text += QStringLiteral("Terminal=false\n");

  if (const int Error = SaveFileSafely(LinkFile, Text.toUtf8(), 0666))
    return Error;
  const QByteArray File = QFile::encodeName(LinkFile);
  struct stat Info;
  if (lstat(File.constData(), &Info) != 0)
    return errno;
  // Desktops launch only entries marked executable; the session's start-up
  // reader warns about every executable entry in the start-up folder.
  const mode_t Mode =
      IsStartupEntry(LinkFile) ? Info.st_mode & ~mode_t(0111) : Info.st_mode | ((Info.st_mode & 0444) >> 2);
  if (S_ISREG(Info.st_mode) && Mode != Info.st_mode && chmod(File.constData(), Mode & 07777) != 0)
    return errno;
  return 0;
}

QString DesktopIconValue(const QString& Name, const QString& ProgramFolder)
{
  if (ProgramFolder.isEmpty())
    return QString();
  const QString Share = QDir::cleanPath(Below(ProgramFolder, QStringLiteral("../share")));
  const QString Installed =
      Share + QStringLiteral("/icons/hicolor/scalable/apps/") + Name + QStringLiteral(".svg");
  if (QFileInfo(Installed).isFile()) {
    QStringList Searched{BaseFolder("XDG_DATA_HOME", ".local/share")};
    const QString Dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    Searched += (Dirs.isEmpty() ? QStringLiteral("/usr/local/share:/usr/share") : Dirs).split(u':');
    const QString Own = QFileInfo(Share).canonicalFilePath();
    for (const QString& Folder : Searched)
      if (Folder.startsWith(u'/') && QFileInfo(Folder).canonicalFilePath() == Own)
        return Name;
    return Installed;
  }
  const QString Built =
      QDir::cleanPath(Below(ProgramFolder, QStringLiteral("../icons/") + Name + QStringLiteral(".svg")));
  return QFileInfo(Built).isFile() ? Built : QString();
}

QString SuiteProgramIconName(const QString& ProgramFile)
{
  static const char* const Programs[] = {"KeldraRestore", "KeldraMail", "KeldraStarter", "KeldraWatchdog",
                                         "KeldraDevice"};
  const QString Name = ProgramFile.mid(ProgramFile.lastIndexOf(u'/') + 1);
  for (const char* Program : Programs)
    if (Name == QLatin1String(Program))
      return QStringLiteral("keldra-") + Name.mid(6).toLower();
  return QString();
}

int CreateShellLinkWithTargetIcon(const QString& LinkFile, const QString& Target,
                                  const QStringList& Arguments, const QString& WorkFolder,
                                  const QString& Description, bool RunAsAdmin)
{
  QString Icon = SuiteProgramIconName(Target);
  if (Icon.isEmpty())
    Icon = Target;
  else if (const QString Value = DesktopIconValue(Icon, Target.left(Target.lastIndexOf(u'/') + 1));
           !Value.isEmpty())
    Icon = Value;
  return CreateShellLink(LinkFile, Target, Icon, Arguments, WorkFolder, Description, 0, RunAsAdmin);
}

int ReadShellLink(const QString& LinkFile, QString& Target, QStringList& Arguments, QString& WorkFolder,
                  QString& Description, bool& RunAsAdmin)
{
  Target.clear();
  Arguments.clear();
  WorkFolder.clear();
  Description.clear();
  RunAsAdmin = false;
  QByteArray Data;
  if (const int Error = ReadWholeFile(LinkFile, Data))
    return Error;

  bool InEntry = false;
  QString Exec, Path, Comment;
  bool HasExec = false;
  const QString Content = QString::fromUtf8(Data);
  for (QStringView Line : QStringView(Content).split(u'\n')) {
    if (Line.endsWith(u'\r'))
      Line.chop(1);
    const QStringView Trimmed = Line.trimmed();
    if (Trimmed.isEmpty() || Trimmed.startsWith(u'#'))
      continue;
    if (Trimmed.startsWith(u'[')) {
      InEntry = Trimmed == u"[Desktop Entry]";
      continue;
    }
    const qsizetype Equal = Line.indexOf(u'=');
    if (!InEntry || Equal < 0)
      continue;
    const QStringView Key = Line.left(Equal).trimmed();
    QStringView Value = Line.mid(Equal + 1);
    while (!Value.isEmpty() && (Value.front() == u' ' || Value.front() == u'\t'))
      Value = Value.mid(1);
    if (Key == u"Exec" && !HasExec) {
      Exec = Value.toString();
      HasExec = true;
    } else if (Key == u"Path" && Path.isEmpty()) {
      Path = UnescapeValue(Value);
    } else if (Key == u"Comment" && Comment.isEmpty()) {
      Comment = UnescapeValue(Value);
    }
  }
  QStringList Words;
  if (!HasExec || !SplitExec(UnescapeValue(Exec), Words) || Words.isEmpty())
    return EINVAL;
  Target = Words.takeFirst();
  Arguments = Words;
  WorkFolder = Path;
  Description = Comment;
  return 0;
}

bool TryReadShellLink(const QString& LinkFile, QString& Target, QStringList& Arguments, QString& WorkFolder,
                      QString& Description)
{
  bool RunAsAdmin;
  return ReadShellLink(LinkFile, Target, Arguments, WorkFolder, Description, RunAsAdmin) == 0;
}

void RefreshDesktop() {}
