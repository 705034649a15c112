/*
 * Writes and reads the record of a mail-folder move as a settings file with one section, and
 * makes, checks and removes the mark files that prove such a move. WriteMoveRecord checks the size
 * before it writes. ReadMoveRecord builds a TMoveRecord again, parsing the identities with
 * TFileId::FromText. NewMoveMark builds each mark name from a fixed prefix and 32 lowercase hex
 * digits. IsMoveMarkName accepts exactly that shape, and every function here that looks at or
 * removes marks checks a name through it first.
 */
#include "mailbackup/core/MailMoveRecord.h"

#include "common/Exceptions.h"
#include "common/IniFileUtils.h"
#include "common/PathUtils.h"
#include "common/TextEncoding.h"
#include "common/UniqueFd.h"

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

const QString Section = u"Move"_s;
const QString MarkPrefix = u".KeldraMail-move-"_s;

// What the record holds beside its names: its [Unicode] section, the keys
// and the identities, in UTF-16.
constexpr qint64 RecordFrame = 1024;

} // namespace

bool TMoveRecord::HasProof() const
{
  // All three must hold: a record written without a mark, or with an identity that FromText could
  // not parse, proves nothing.
  return SourceId.Valid && TargetId.Valid && IsMoveMarkName(Mark);
}

QString MoveStepMoving()
{
  return u"moving"_s;
}

QString MoveStepCopying()
{
  return u"copying"_s;
}

int WriteMoveRecord(const QString& FileName, const TMoveRecord& Record)
{
  // The record is written as UTF-16: two bytes a character.
  const qint64 Names =
      Record.Profile.size() + Record.Source.size() + Record.Target.size() + Record.Mark.size();
  // Example: with RecordFrame 1024 and the 16 KiB limit, the four names may hold together at most
  // (16384 - 1024) / 2 = 7680 characters; 7681 gives ENAMETOOLONG before any file is touched.
  if (RecordFrame + 2 * Names > MaxMoveRecordSize)
    return ENAMETOOLONG;
  try {
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(FileName, true);
    Ini.WriteProgramInfo();
    Ini.WriteString(Section, u"Profile"_s, Record.Profile);
    Ini.WriteString(Section, u"Source"_s, Record.Source);
    Ini.WriteString(Section, u"Target"_s, Record.Target);
    Ini.WriteString(Section, u"SourceId"_s, Record.SourceId.ToText());
    Ini.WriteString(Section, u"TargetId"_s, Record.TargetId.ToText());
    // With no Mark key written, ReadMoveRecord reads an empty Mark, and HasProof is then false.
    if (!Record.Mark.isEmpty())
      Ini.WriteString(Section, u"Mark"_s, Record.Mark);
    Ini.WriteString(Section, u"Step"_s, Record.Step);
    Ini.UpdateFile();
  } catch (const EKeldraError&) {
    // Every failure of the settings-file class becomes EIO; the specific cause is not passed on.
    return EIO;
  }
  return 0;
}

TMoveRecord ReadMoveRecord(const QString& FileName)
{
  const TMemIniFile Ini(FileName);
  TMoveRecord Record;
  Record.Profile = Ini.ReadString(Section, u"Profile"_s, QString());
  Record.Source = Ini.ReadString(Section, u"Source"_s, QString());
  Record.Target = Ini.ReadString(Section, u"Target"_s, QString());
  Record.Step = Ini.ReadString(Section, u"Step"_s, QString());
  // '/' is the one character no name holds.
  Record.Entries = Ini.ReadString(Section, u"Entries"_s, QString()).split(u'/', Qt::SkipEmptyParts);
  // A missing or malformed text gives a TFileId that is not Valid, so HasProof fails for such a
  // record.
  Record.SourceId = TFileId::FromText(Ini.ReadString(Section, u"SourceId"_s, QString()));
  Record.TargetId = TFileId::FromText(Ini.ReadString(Section, u"TargetId"_s, QString()));
  Record.Mark = Ini.ReadString(Section, u"Mark"_s, QString());
  return Record;
}

QString NewMoveMark()
{
  quint32 Random[4];
  QRandomGenerator::system()->fillRange(Random);
  QString Text = MarkPrefix;
  for (const quint32 Part : Random)
    Text += QString::number(Part, 16).rightJustified(8, u'0');
  return Text;
}

bool IsMoveMarkName(const QString& Name)
{
  // The length test rejects a name with any text after the 32 digits, or with fewer digits.
  if (!Name.startsWith(MarkPrefix) || Name.size() != MarkPrefix.size() + 32)
    return false;
  for (qsizetype Index = MarkPrefix.size(); Index < Name.size(); ++Index)
    if (!Name[Index].isDigit() && (Name[Index] < u'a' || Name[Index] > u'f'))
      return false;
  return true;
}

int MakeMoveMark(const QString& Folder, const QString& Mark)
{
  // O_EXCL makes open fail on any existing entry of that name, a link included, so a mark is
  // always a new file made by this call.
  TUniqueFd Fd(::open(EncodeFileName(JoinPath(Folder, Mark)).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!Fd.IsValid())
    return errno;
  return Fd.Close();
}

bool HoldsMoveMark(const QString& Folder, const QString& Mark)
{
  // Only a regular file counts as a mark held; ShowsMoveMark below accepts an entry of any kind.
  return IsMoveMarkName(Mark) && S_ISREG(EntryModeOf(JoinPath(Folder, Mark)));
}

bool ShowsMoveMark(const QString& Folder, const QString& Mark)
{
  return IsMoveMarkName(Mark) && EntryModeOf(JoinPath(Folder, Mark)) != 0;
}

void RemoveMoveMarks(const QString& Folder)
{
  // Only regular files with a mark's name are unlinked. An entry of another kind with such a name
  // stays, and failed unlinks are ignored.
  for (const QString& Name : FolderEntries(Folder))
    if (IsMoveMarkName(Name) && S_ISREG(EntryModeOf(JoinPath(Folder, Name))))
      (void)::unlink(EncodeFileName(JoinPath(Folder, Name)).constData());
}

void RemoveEmptiedFolder(const QString& Folder)
{
  // rmdir fails on a folder that still holds anything, so the folder stays then and the error is
  // ignored.
  RemoveMoveMarks(Folder);
  (void)::rmdir(EncodeFileName(Folder).constData());
}
