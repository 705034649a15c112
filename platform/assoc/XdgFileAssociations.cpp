#include "platform/assoc/XdgFileAssociations.h"

#include "common/ExtSysUtils.h"
#include "common/SafeWrite.h"
#include "common/UniqueFd.h"
#include "common/WinExecute.h"
#include "common/WinShell.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString GzType = QStringLiteral("application/gzip");
const QString GzeType = QStringLiteral("application/x-keldra-gze");
const QString EncType = QStringLiteral("application/x-keldra-enc");

const QString DefaultGroup = QStringLiteral("[Default Applications]");
const QString AddedGroup = QStringLiteral("[Added Associations]");

// What marks the files this program writes, so that an undo removes them and
// nothing else of the same name: an install's menu entry and MIME package
// carry no mark.
const QByteArray EntryMark = "X-KeldraRestore-Association=true";
const QByteArray PackageMark = "<!-- Written by KeldraRestore for its file associations -->";

QString GroupOf(const QString& Line)
{
  const QString Trimmed = Line.trimmed();
  return Trimmed.startsWith(u'[') && Trimmed.endsWith(u']') ? Trimmed : QString();
}

// The programs of a value: "a.desktop;b.desktop;" without empty parts.
QStringList IdsOf(const QString& Value)
{
  QStringList Ids;
  for (const QString& Id : Value.split(u';'))
    if (!Id.trimmed().isEmpty())
      Ids << Id.trimmed();
  return Ids;
}

QString ValueOf(const QStringList& Ids)
{
  return Ids.join(u';') + u';';
}

// Folder made with its missing parents; 0 or the errno.
int MakeFolder(const QString& Folder)
{
  std::error_code Error;
  std::filesystem::create_directories(QFile::encodeName(Folder).toStdString(), Error);
  return Error.value();
}

QString FolderOf(const QString& Name)
{
  return Name.left(Name.lastIndexOf(u'/'));
}

// The file a link at Name names, through every link on the way, as an
// editor writes it: Name itself when it is no link.
QString LinkedFile(QString Name)
{
  // A loop of links ends the walk; the write then fails on it.
  for (int Hops = 0; Hops < 40; ++Hops) {
    const QFileInfo Info(Name);
    if (!Info.isSymLink())
      break;
    Name = Info.symLinkTarget();
  }
  return Name;
}

// Whether the file at Name, not followed when it is a link, carries Mark;
// Error: 0, or why it could not be read (ENOENT: there is none).
bool HasMark(const QString& Name, const QByteArray& Mark, int& Error)
{
  Error = 0;
  const TUniqueFd Fd(
      open(QFile::encodeName(Name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!Fd.IsValid()) {
    // A link is none of ours: this program writes none.
    Error = errno == ELOOP ? 0 : errno;
    return false;
  }
  struct stat Info;
  if (fstat(Fd.Get(), &Info) != 0 || !S_ISREG(Info.st_mode))
    return false;
  QFile File;
  if (!File.open(Fd.Get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
    Error = EIO;
    return false;
  }
  // The marks stand near the top of files of a few hundred bytes.
  return File.read(4096).contains(Mark);
}

// The icon of the program's entry: as the desktop finds it from the
// program's folder, else by its name.
QString RestoreIcon(const QString& Program)
{
  const QString Name = QStringLiteral("keldra-restore");
  const QString Value = DesktopIconValue(Name, Program.left(Program.lastIndexOf(u'/') + 1));
  return Value.isEmpty() ? Name : Value;
}

} // namespace

QStringList RestoreMimeTypes()
{
  return {GzType, GzeType, EncType};
}

int RestoreDesktopEntry(const QString& Program, QString& Text)
{
  Text.clear();
  // Readers look the program up before they undo "%%", so a '%' can never
  // stand in it; '=' may not stand in an Exec value at all.
  if (!Program.startsWith(u'/') || Program.contains(u'=') || Program.contains(u'%') ||
      Program.contains(u'\n') || Program.contains(u'\r') || Program.contains(QChar(0)))
    return EINVAL;
  // The menu entry of an installed KeldraRestore has the same name, which
  // this one hides: it says what that one says, and starts Program.
  Text = QStringLiteral("[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=KeldraRestore\n"
                        "GenericName=Backup Restore\n"
                        "GenericName[de]=Wiederherstellung von Sicherungen\n"
                        "Comment=Restore files from backup folders and zip archives\n"
                        "Comment[de]=Dateien aus Sicherungsordnern und Zip-Archiven wiederherstellen\n"
                        "Icon=") +
         DesktopEntryValue(RestoreIcon(Program)) + QStringLiteral("\nExec=") +
         DesktopEntryValue(DesktopExecWord(Program, true) + QStringLiteral(" %F")) +
         QStringLiteral("\n"
                        "Terminal=false\n"
                        "Categories=Utility;Archiving;\n"
                        "Keywords=backup;restore;gzip;zip;decrypt;\n"
                        "Keywords[de]=Sicherung;Backup;wiederherstellen;gzip;zip;entschl\u00FCsseln;\n"
                        "MimeType=") +
         RestoreMimeTypes().join(u';') +
         QStringLiteral(";application/zip;\n"
                        "StartupWMClass=KeldraRestore\n") +
         QString::fromLatin1(EntryMark) + u'\n';
  return 0;
}

QString RestoreMimePackage()
{
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                        "  <mime-type type=\"application/x-keldra-gze\">\n"
                        "    <comment>Enciphered gzip file of Keldra</comment>\n"
                        "    <comment xml:lang=\"de\">Verschl\u00FCsselte gzip-Datei von Keldra</comment>\n"
                        "    <sub-class-of type=\"application/gzip\"/>\n"
                        "    <glob pattern=\"*.gze\"/>\n"
                        "  </mime-type>\n"
                        "  <mime-type type=\"application/x-keldra-enc\">\n"
                        "    <comment>Enciphered file of Keldra</comment>\n"
                        "    <comment xml:lang=\"de\">Verschl\u00FCsselte Datei von Keldra</comment>\n"
                        "    <glob pattern=\"*.enc\"/>\n"
                        "  </mime-type>\n"
                        "</mime-info>\n");
}

QString EditMimeAppsList(const QString& Text, const QStringList& Types, const QString& DesktopId, bool Add)
{
  QStringList Lines = Text.isEmpty() ? QStringList() : Text.split(u'\n');
  // A text ending with a line break splits into a last empty "line", which
  // the join gives back.
  bool EndsWithBreak = Text.endsWith(u'\n');
  if (EndsWithBreak)
    Lines.removeLast();
  // Lines added take the file's line ends.
  const QString Cr = !Lines.isEmpty() && Lines.first().endsWith(u'\r') ? QStringLiteral("\r") : QString();

  QStringList Missing = Add ? Types : QStringList();
  QString Group;
  qsizetype DefaultEnd = -1; // after the last entry of [Default Applications]
  for (qsizetype I = 0; I < Lines.size(); ++I) {
    const QString Line = Lines[I];
    const QString Header = GroupOf(Line);
    if (!Header.isEmpty()) {
      Group = Header;
      if (Group == DefaultGroup)
        DefaultEnd = I + 1;
      continue;
    }
    const qsizetype Equals = Line.indexOf(u'=');
    const QString Trimmed = Line.trimmed();
    if (Equals < 0 || Trimmed.startsWith(u'#'))
      continue;
    if (Group == DefaultGroup)
      DefaultEnd = I + 1;
    const QString Key = Line.left(Equals).trimmed();
    // A carriage return of a CR LF file stays at the end of the line.
    const bool Cr = Line.endsWith(u'\r');
    const QStringList Ids = IdsOf(Line.mid(Equals + 1).chopped(Cr ? 1 : 0));
    if (Add) {
      if (Group != DefaultGroup || !Types.contains(Key, Qt::CaseInsensitive))
        continue;
      Missing.removeIf([&Key](const QString& Type) { return Type.compare(Key, Qt::CaseInsensitive) == 0; });
      QStringList NewIds{DesktopId};
      for (const QString& Id : Ids)
        if (Id != DesktopId)
          NewIds << Id;
      if (NewIds != Ids)
        Lines[I] = Key + u'=' + ValueOf(NewIds) + (Cr ? QStringLiteral("\r") : QString());
    } else if ((Group == DefaultGroup || Group == AddedGroup) && Ids.contains(DesktopId)) {
      QStringList Left = Ids;
      Left.removeAll(DesktopId);
      if (Left.isEmpty()) {
        Lines.removeAt(I);
        if (DefaultEnd > I)
          --DefaultEnd;
        --I;
      } else {
        Lines[I] = Key + u'=' + ValueOf(Left) + (Cr ? QStringLiteral("\r") : QString());
      }
    }
  }

  if (!Missing.isEmpty()) {
    QStringList Entries;
    for (const QString& Type : Missing)
      Entries << Type + u'=' + DesktopId + u';' + Cr;
    if (DefaultEnd < 0) {
      if (!Lines.isEmpty() && !Lines.last().trimmed().isEmpty())
        Lines << Cr;
      Lines << DefaultGroup + Cr;
      DefaultEnd = Lines.size();
    }
    // What is added at the end ends with a line break.
    EndsWithBreak = EndsWithBreak || DefaultEnd == Lines.size();
    for (qsizetype I = 0; I < Entries.size(); ++I)
      Lines.insert(DefaultEnd + I, Entries[I]);
  }
  QString Result = Lines.join(u'\n');
  if (EndsWithBreak && !Lines.isEmpty())
    Result += u'\n';
  return Result;
}

bool IsFirstDefault(const QString& Text, const QStringList& Types, const QString& DesktopId)
{
  QStringList Missing = Types;
  QString Group;
  for (const QString& Line : Text.split(u'\n')) {
    const QString Header = GroupOf(Line);
    if (!Header.isEmpty()) {
      Group = Header;
      continue;
    }
    const qsizetype Equals = Line.indexOf(u'=');
    if (Group != DefaultGroup || Equals < 0 || Line.trimmed().startsWith(u'#'))
      continue;
    const QString Key = Line.left(Equals).trimmed();
    const QStringList Ids = IdsOf(Line.mid(Equals + 1));
    if (!Ids.isEmpty() && Ids.first() == DesktopId)
      Missing.removeIf([&Key](const QString& Type) { return Type.compare(Key, Qt::CaseInsensitive) == 0; });
  }
  return Missing.isEmpty();
}

TXdgFileAssociations::TXdgFileAssociations(const QString& DataHome, const QString& ConfigHome,
                                           const QString& MimeTool)
    : FDataHome(DataHome), FConfigHome(ConfigHome), FMimeTool(MimeTool)
{
}

QString TXdgFileAssociations::DesktopFile() const
{
  return FDataHome + QStringLiteral("/applications/") + RestoreDesktopId;
}

QString TXdgFileAssociations::MimePackageFile() const
{
  return FDataHome + QStringLiteral("/mime/packages/keldra-restore.xml");
}

QString TXdgFileAssociations::MimeAppsFile() const
{
  return FConfigHome + QStringLiteral("/mimeapps.list");
}

void TXdgFileAssociations::WriteFile(const QString& Name, const QString& Text, TAssocReport& Report)
{
  int Error = MakeFolder(FolderOf(Name));
  if (Error == 0)
    Error = SaveFileSafely(Name, Text.toUtf8(), 0666);
  if (Error != 0)
    Report.push_back({asWriteFile, Name, SystemErrorText(Error)});
}

void TXdgFileAssociations::WriteOwnFile(const QString& Name, const QString& Text, const QByteArray& Mark,
                                        TAssocReport& Report)
{
  // A file there that is not ours stays as it is: an install's menu entry
  // names the program too, and its package is the same.
  const QFileInfo Info(Name);
  int Error = 0;
  if ((Info.exists() || Info.isSymLink()) && !HasMark(Name, Mark, Error)) {
    if (Error != 0)
      Report.push_back({asReadFile, Name, SystemErrorText(Error)});
    return;
  }
  WriteFile(Name, Text, Report);
}

bool TXdgFileAssociations::RemoveOwnFile(const QString& Name, const QByteArray& Mark, TAssocReport& Report)
{
  int Error = 0;
  if (!HasMark(Name, Mark, Error)) {
    if (Error != 0 && Error != ENOENT)
      Report.push_back({asReadFile, Name, SystemErrorText(Error)});
    return false;
  }
  if (unlink(QFile::encodeName(Name).constData()) != 0) {
    if (errno != ENOENT)
      Report.push_back({asRemoveFile, Name, SystemErrorText(errno)});
    return false;
  }
  return true;
}

QString TXdgFileAssociations::ReadMimeApps(QString& Name, TAssocReport* Report) const
{
  // A list that is a link (a checkout of dotfiles) is read and written
  // where it points, as an editor does.
  Name = LinkedFile(MimeAppsFile());
  QFile File(Name);
  if (File.open(QIODevice::ReadOnly)) {
    const QByteArray Data = File.readAll();
    if (File.error() == QFileDevice::NoError)
      return QString::fromUtf8(Data);
  } else if (!File.exists()) {
    return QString();
  }
  // Writing without having read it would lose the user's other lines.
  if (Report)
    Report->push_back({asReadFile, Name, File.errorString()});
  Name.clear();
  return QString();
}

void TXdgFileAssociations::UpdateMimeApps(bool Add, TAssocReport& Report)
{
  QString Name;
  const QString Text = ReadMimeApps(Name, &Report);
  if (Name.isEmpty())
    return;
  const QString Edited = EditMimeAppsList(Text, RestoreMimeTypes(), RestoreDesktopId, Add);
  if (Edited != Text)
    WriteFile(Name, Edited, Report);
}

void TXdgFileAssociations::UpdateMimeDatabase(TAssocReport& Report)
{
  const QString Tool = QStringLiteral("update-mime-database");
  if (FMimeTool.isEmpty()) {
    Report.push_back({asMimeToolMissing, Tool, QString()});
    return;
  }
  try {
    TProcessHandle Process = StartProcess(FMimeTool, {FDataHome + QStringLiteral("/mime")}, QString());
    const std::uint32_t Result = WaitForProcessExit(Process, 0, false);
    if (Result != 0)
      Report.push_back(
          {asMimeToolFailed, FMimeTool,
           (Result & ProcessExitCodeFlag) ? QString::number(Result & 0xFF) : WaitFailureText(Result)});
  } catch (const EProcessError& E) {
    Report.push_back({E.Code() == ENOENT ? asMimeToolMissing : asMimeToolFailed, FMimeTool, E.Message()});
  }
}

bool TXdgFileAssociations::Associated()
{
  QString Name;
  return QFileInfo::exists(DesktopFile()) &&
         IsFirstDefault(ReadMimeApps(Name, nullptr), RestoreMimeTypes(), RestoreDesktopId);
}

TAssocReport TXdgFileAssociations::Associate(const QString& Program)
{
  TAssocReport Report;
  QString Entry;
  if (const int Error = RestoreDesktopEntry(Program, Entry)) {
    Report.push_back({asWriteFile, DesktopFile(), SystemErrorText(Error)});
    return Report;
  }
  WriteOwnFile(DesktopFile(), Entry, EntryMark, Report);
  // The mark goes below the XML declaration, which must come first.
  QString Package = RestoreMimePackage();
  Package.insert(Package.indexOf(u'\n') + 1, QString::fromLatin1(PackageMark) + u'\n');
  WriteOwnFile(MimePackageFile(), Package, PackageMark, Report);
  UpdateMimeDatabase(Report);
  UpdateMimeApps(true, Report);
  return Report;
}

TAssocReport TXdgFileAssociations::Dissociate()
{
  TAssocReport Report;
  UpdateMimeApps(false, Report);
  RemoveOwnFile(DesktopFile(), EntryMark, Report);
  if (RemoveOwnFile(MimePackageFile(), PackageMark, Report))
    UpdateMimeDatabase(Report);
  return Report;
}

std::unique_ptr<TFileAssociations> CreateFileAssociations()
{
  return std::make_unique<TXdgFileAssociations>(
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
      QStandardPaths::findExecutable(QStringLiteral("update-mime-database")));
}
