/*
 * Implements the scripted restore UI for tests and the shared test helpers. Each
 * TScriptedRestoreUi question records its arguments, then takes the front of its answer queue,
 * answering Cancel or false once that queue is empty. Progress calls are recorded and passed on to
 * the optional callbacks. The helpers snapshot folder trees, build gzip members with zlib, run
 * external tools and the fixture script, build zip-source item lists, and give the settings for a
 * test run.
 */
#include "tests/restore/core/ScriptedRestoreUi.h"

#include <gtest/gtest.h>

TPasswordAnswer TScriptedRestoreUi::AskPassword(const QString& Prompt, bool ShowSkip, QString& Password)
{
  PasswordPrompts << Prompt;
  PasswordSkips.push_back(ShowSkip);
  // With no queued answer, Password is left untouched.
  if (Passwords.empty())
    return paCancel;
  // The structured binding copies the pair, so Text stays valid after pop_front.
  const auto [Answer, Text] = Passwords.front();
  Passwords.pop_front();
  Password = Text;
  return Answer;
}

bool TScriptedRestoreUi::Confirm(const QString& Text)
{
  ConfirmTexts << Text;
  if (Confirms.empty())
    return false;
  const bool Answer = Confirms.front();
  Confirms.pop_front();
  return Answer;
}

void TScriptedRestoreUi::CurrentFile(const QString& Text)
{
  CurrentFiles << Text;
  if (OnCurrentFile)
    OnCurrentFile(Text);
}

void TScriptedRestoreUi::RestoredCount(const QString& Text)
{
  Counts << Text;
  if (OnRestoredCount)
    OnRestoredCount(Text);
}

void TScriptedRestoreUi::Status(const QString& Line, const QString& Detail)
{
  // A call with both parts empty is not recorded; otherwise Line and Detail are joined by '|',
  // e.g. ("Reading", "") gives "Reading|".
  if (!Line.isEmpty() || !Detail.isEmpty())
    StatusLines << Line + u'|' + Detail;
}

#include "tests/support/TestSupport.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

#include <zlib.h>

QMap<QString, TFileState> FilesBelow(const QString& Folder)
{
  QMap<QString, TFileState> Files;
  QDirIterator It(Folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                  QDirIterator::Subdirectories);
  while (It.hasNext()) {
    const QString Path = It.next();
    // mid drops Folder and its separator, so Folder must have no trailing slash: "/t/a/b.txt"
    // below "/t" becomes "a/b.txt".
    Files.insert(Path.mid(Folder.size() + 1), {ReadFileBytes(Path), MTimeOf(Path)});
  }
  return Files;
}

QStringList EntriesBelow(const QString& Folder)
{
  QStringList Result;
  QDirIterator It(Folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (It.hasNext()) {
    const QString Path = It.next();
    // isDir follows links, so a link to a folder is also checked with isSymLink and gets no
    // trailing '/'.
    const bool IsFolder = It.fileInfo().isDir() && !It.fileInfo().isSymLink();
    Result << Path.mid(Folder.size() + 1) + (IsFolder ? QStringLiteral("/") : QString());
  }
  Result.sort();
  return Result;
}

QByteArray GzipBytes(const QByteArray& Data, const QByteArray& Name, std::uint32_t MTime, bool SizeSubfield)
{
  z_stream Z = {};
  // windowBits 31, which is 15 plus 16, makes zlib write a gzip header and trailer instead of a
  // zlib one.
  EXPECT_EQ(deflateInit2(&Z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  gz_header Header = {};
  QByteArray StoredName = Name;
  // StoredName is a mutable copy for the header to point into, and it lives until deflate is done.
  // An empty Name writes no name field.
  Header.name = Name.isEmpty() ? Z_NULL : reinterpret_cast<Bytef*>(StoredName.data());
  Header.time = MTime;
  // Subfield 1 of 16 bytes: the compressed and the uncompressed size.
  QByteArray Extra = QByteArray::fromHex("01001000") + QByteArray(16, '\0');
  if (SizeSubfield) {
    Header.extra = reinterpret_cast<Bytef*>(Extra.data());
    Header.extra_len = uInt(Extra.size());
  }
  deflateSetHeader(&Z, &Header);
  // deflateBound leaves out the header's name and extra field, so room is added for them. A single
  // Z_FINISH call must then end the stream.
  QByteArray Out(int(deflateBound(&Z, uLong(Data.size()))) + 64 + Name.size(), '\0');
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.constData()));
  Z.avail_in = uInt(Data.size());
  Z.next_out = reinterpret_cast<Bytef*>(Out.data());
  Z.avail_out = uInt(Out.size());
  EXPECT_EQ(deflate(&Z, Z_FINISH), Z_STREAM_END);
  // Out is cut to the bytes deflate actually wrote.
  Out.resize(qsizetype(Z.total_out));
  deflateEnd(&Z);
  return Out;
}

bool MakeBackupFixtures(const QString& Folder)
{
  return RunTool(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KELDRA_FIXTURES_DIR "/restore/make_backups.py"), Folder}, Folder);
}

bool RunTool(const QString& Program, const QStringList& Args, const QString& Folder)
{
  EnsureApp();
  QProcess Tool;
  Tool.setWorkingDirectory(Folder);
  Tool.start(Program, Args);
  // A timeout after 120 s, a crash or a non-zero exit each fail the test, with the tool's stderr
  // and stdout in the message.
  if (!Tool.waitForFinished(120000) || Tool.exitStatus() != QProcess::NormalExit || Tool.exitCode() != 0) {
    ADD_FAILURE() << qPrintable(Program) << ' ' << qPrintable(Args.join(u' ')) << ": "
                  << Tool.readAllStandardError().constData() << Tool.readAllStandardOutput().constData();
    return false;
  }
  return true;
}

TZipListBuilder::TZipListBuilder()
{
  List.AddItem(QStringLiteral("t.zip"), ftRoot, QStringLiteral("/b"), QString(), 0, 0);
  Archive(QStringLiteral("/b/t.zip"));
}

TZipListBuilder& TZipListBuilder::Folder(const QString& Dest, TFileType Type)
{
  FolderDest = Dest;
  List.AddItem(QStringLiteral("./") + Dest, Type, Dest, Dest, 0, 0, 0, 0, 0, false, false, false, true);
  return *this;
}

TZipListBuilder& TZipListBuilder::File(const QString& Name, bool Selected, TDateTime Time, std::int64_t Size)
{
  // A file placed before any Folder call has its bare name as its destination.
  const QString Dest = FolderDest.isEmpty() ? Name : FolderDest + u'/' + Name;
  List.AddItem(Name, ftZipFile, Dest, Dest, Time, 0x20, List.Count(), Size, Size, true, false, false,
               Selected);
  return *this;
}

TZipListBuilder& TZipListBuilder::Archive(const QString& Path)
{
  List.AddItem(QStringLiteral("./"), ftZipName, Path, QString(), 0, 0);
  return *this;
}

TRestoreSettings TestSettings()
{
  TRestoreSettings S = DefaultRestoreSettings();
  S.Overwrite.Mode = omAlways;
  S.Unpack = {true, true, true};
  return S;
}
