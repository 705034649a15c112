/*
 * Reads, decodes, searches and writes back the viewer's text without any widget. ReadViewedFile
 * fills Bytes and records the file's size and modification time in TViewedFile. DecodeTextBytes
 * picks a code page and splits the text into lines, noting the first kind of line break and
 * whether the text ends with one. SaveViewedFile rewrites the lines only while the size and time
 * still match that record, then records the new ones. FindTextIn and JumpToMarker search plain
 * text from selection bounds.
 */
#include "dialogs/ShowMemoText.h"

#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/SafeWrite.h"
#include "common/TextEncoding.h"
#include "dialogs/CodePages.h"
#include "dialogs/TKeldraDialog.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString CrLf = QStringLiteral("\r\n");

std::int64_t MTimeNsOf(const struct stat& Info)
{
  // One number of nanoseconds, so two times compare at full precision.
  return std::int64_t(Info.st_mtim.tv_sec) * 1000000000 + Info.st_mtim.tv_nsec;
}

// The code page a byte-order mark at the start of Bytes names; 0 for none.
int CodePageOfBom(const QByteArray& Bytes)
{
  for (const int CodePage : {CpUtf8, CpUtf16Le, CpUtf16Be})
    if (Bytes.startsWith(CodePageBom(CodePage)))
      return CodePage;
  return 0;
}

void SplitLines(const QString& Text, TDecodedText& Result)
{
  Result.LineBreak.clear();
  qsizetype Start = 0;
  const qsizetype Size = Text.size();
  for (qsizetype P = 0; P < Size; ++P) {
    const QChar Ch = Text[P];
    if (Ch != u'\r' && Ch != u'\n')
      continue;
    Result.Lines.append(Text.mid(Start, P - Start));
    // CR, LF and CR LF each end one line. E.g. "a\r\nb\n" gives a and b, break CR LF,
    // EndsWithBreak true, while "a\rb" gives a and b, break CR, false.
    const bool Pair = Ch == u'\r' && P + 1 < Size && Text[P + 1] == u'\n';
    // Only the first break's kind is kept, and saving writes every break that way.
    if (Result.LineBreak.isEmpty())
      Result.LineBreak = Pair ? CrLf : QString(Ch);
    if (Pair)
      ++P;
    Start = P + 1;
  }
  Result.EndsWithBreak = Size > 0 && Start == Size;
  if (Start < Size)
    Result.Lines.append(Text.mid(Start));
  if (Result.LineBreak.isEmpty())
    Result.LineBreak = CrLf;
}

bool IsWordChar(QChar Ch)
{
  return Ch.isLetterOrNumber() || Ch == u'_';
}

bool IsWholeWord(QStringView Text, qsizetype Start, qsizetype Length)
{
  const qsizetype End = Start + Length;
  // A match is a whole word when no letter, digit or underscore touches it on either side.
  return (Start == 0 || !IsWordChar(Text[Start - 1])) && (End >= Text.size() || !IsWordChar(Text[End]));
}

} // namespace

TDecodedText DecodeTextBytes(const QByteArray& Bytes, int CodePage)
{
  TDecodedText Result;
  QByteArray Body = Bytes;
  // No code page given: a byte-order mark decides, else valid UTF-8, else CpAnsi.
  if (CodePage == 0) {
    CodePage = CodePageOfBom(Bytes);
    if (CodePage == 0)
      CodePage = IsValidUtf8(Bytes.constData(), Bytes.size()) ? CpUtf8 : CpAnsi;
  }
  // Only the chosen code page's own mark is removed, also when the caller named the code page.
  const QByteArray Bom = CodePageBom(CodePage);
  if (!Bom.isEmpty() && Body.startsWith(Bom))
    Body.remove(0, Bom.size());

  QString Text;
  if (DecodeCodePage(Body, CodePage, Text)) {
    Result.CodePage = CodePage;
  } else {
    // Windows-1252 decodes every byte; a mark of another encoding means
    // nothing in it.
    Text = DecodeWindows1252(Bytes);
    Result.CodePage = CpAnsi;
    Result.Failed = true;
  }
  // NUL characters are dropped before splitting.
  Text.remove(QChar(0));
  SplitLines(Text, Result);
  return Result;
}

QString LoadErrorLine(const QString& FileName)
{
  return QStringLiteral("*** ") + FormatSafe(DialogsText("Error loading file: \"%s\""), {FileName});
}

bool ReadViewedFile(const QString& FileName, TViewedFile& File, QByteArray& Bytes, std::int64_t MaxSize)
{
  // Reset first, so on any failure Loaded is false and Size -1.
  File.FileName = FileName;
  File.Loaded = false;
  File.Size = -1;
  File.MTimeNs = 0;
  Bytes.clear();
  // Without O_NONBLOCK opening a named pipe would wait for a writer.
  const TUniqueFd Fd(open(QFile::encodeName(FileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat Info;
  // fstat on the open descriptor checks the file actually opened; non-regular files and those
  // above MaxSize are refused before reading.
  if (!Fd.IsValid() || fstat(Fd.Get(), &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_size > MaxSize)
    return false;
  Bytes.reserve(qsizetype(Info.st_size));
  char Buffer[65536];
  for (;;) {
    const ssize_t Count = read(Fd.Get(), Buffer, sizeof Buffer);
    if (Count == 0)
      break;
    if (Count < 0) {
      if (errno == EINTR)
        continue;
      Bytes.clear();
      return false;
    }
    // A file growing while it is read is read up to the limit, no further.
    if (Bytes.size() + Count > MaxSize) {
      Bytes.clear();
      return false;
    }
    Bytes.append(Buffer, Count);
  }
  // The time after reading: a writer that appended meanwhile leaves a size or
  // a time that differs from what was read.
  if (fstat(Fd.Get(), &Info) != 0) {
    Bytes.clear();
    return false;
  }
  // Size is the count read, not what stat reported before reading.
  File.Size = Bytes.size();
  File.MTimeNs = MTimeNsOf(Info);
  File.Loaded = true;
  return true;
}

bool ViewedFileUnchanged(const TViewedFile& File)
{
  struct stat Info;
  // A record with Size -1 never matches.
  return stat(QFile::encodeName(File.FileName).constData(), &Info) == 0 && S_ISREG(Info.st_mode) &&
         Info.st_size == File.Size && MTimeNsOf(Info) == File.MTimeNs;
}

QByteArray ViewedFileBytes(const QStringList& Lines, const QString& LineBreak, bool EndsWithBreak)
{
  // Always UTF-8 with a mark, whatever the file was read in; e.g. a and b with LF and
  // EndsWithBreak give the mark, then "a\nb\n".
  QString Text = Lines.join(LineBreak);
  if (EndsWithBreak && !Lines.isEmpty())
    Text += LineBreak;
  return QByteArrayLiteral("\xEF\xBB\xBF") + Text.toUtf8();
}

TDeleteSave SaveViewedFile(TViewedFile& File, const QStringList& Lines, int& Error)
{
  Error = 0;
  if (!File.Loaded)
    return dsNotLoaded;
  // A file changed on disk since it was read is left unwritten.
  if (!ViewedFileUnchanged(File))
    return dsChanged;
  const QByteArray Data = ViewedFileBytes(Lines, File.LineBreak, File.EndsWithBreak);
  Error = SaveFileSafely(File.FileName, Data, 0600);
  if (Error != 0)
    return dsFailed;
  struct stat Info;
  // Recording the new size and time lets the next save pass the check; failing that, later saves
  // return dsNotLoaded.
  if (stat(QFile::encodeName(File.FileName).constData(), &Info) == 0) {
    File.Size = Info.st_size;
    File.MTimeNs = MTimeNsOf(Info);
  } else {
    File.Loaded = false;
  }
  return dsSaved;
}

int InitialCaretLine(int Line, int LineCount)
{
  return Line > 0 && Line < LineCount ? Line - 1 : LineCount;
}

QString CaretStatusText(int CaretLine, int LineCount)
{
  // Both shown one higher: caret 4 of count 9 reads " Line: 5 of 10".
  return FormatSafe(DialogsText(" Line: %u of %u"), {unsigned(CaretLine + 1), unsigned(LineCount + 1)});
}

QStringList LinesOfMemoText(const QString& Text)
{
  if (Text.isEmpty())
    return {};
  // A final LF ends the last line rather than starting an empty one: "a\n\n" gives a and an empty
  // line.
  QStringList Lines = Text.split(u'\n');
  if (Text.endsWith(u'\n'))
    Lines.removeLast();
  return Lines;
}

qsizetype FindTextIn(QStringView Text, QStringView What, qsizetype SelStart, qsizetype SelEnd,
                     const TFindOptions& Options)
{
  if (What.isEmpty() || Text.isEmpty())
    return -1;
  const Qt::CaseSensitivity Case = Options.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
  if (Options.Down) {
    // Starts at the selection's end, clamped to 0 since indexOf counts a negative start from the
    // end. A match failing the whole-word test is passed by searching again one character on.
    for (qsizetype P = Text.indexOf(What, std::max<qsizetype>(SelEnd, 0), Case); P >= 0;
         P = Text.indexOf(What, P + 1, Case))
      if (!Options.WholeWord || IsWholeWord(Text, P, What.size()))
        return P;
    return -1;
  }
  // lastIndexOf(from) finds matches starting at or before from.
  qsizetype From = std::min(SelStart, Text.size()) - 1;
  // A match must start before SelStart, and From below 0 stops the loop, since lastIndexOf reads
  // -1 as the end. E.g. in "ab ab" with 3 to 5 selected, down finds nothing and up finds 0.
  while (From >= 0) {
    const qsizetype P = Text.lastIndexOf(What, From, Case);
    if (P < 0)
      return -1;
    if (!Options.WholeWord || IsWholeWord(Text, P, What.size()))
      return P;
    From = P - 1;
  }
  return -1;
}

TMarkerJump JumpToMarker(QStringView Text, QStringView Marker, qsizetype SelStart, qsizetype SelEnd,
                         bool Next, bool Errors, const TFindOptions& Options)
{
  TFindOptions Direction = Options;
  Direction.Down = Next;
  TMarkerJump Jump;
  const qsizetype Found = FindTextIn(Text, Marker, SelStart, SelEnd, Direction);
  if (Found >= 0) {
    Jump.Start = Found;
    Jump.Length = Marker.size();
    return Jump;
  }
  // With no marker left, the caret goes to the end or the start, and Status says why.
  Jump.Start = Next ? Text.size() : 0;
  Jump.Status = Errors ? DialogsText("No further errors!") : DialogsText("No further sections!");
  return Jump;
}

QString QtFileFilter(const QString& Filter)
{
  const QStringList Parts = Filter.split(u'|');
  QStringList Filters;
  for (qsizetype I = 0; I < Parts.size(); I += 2) {
    const QString Description = Parts[I].trimmed();
    // Descriptions and patterns alternate, with ';' between patterns becoming a blank; e.g.
    // "Text|*.txt|All|*.*" gives "Text (*.txt);;All (*.*)".
    const QString Patterns =
        I + 1 < Parts.size() ? Parts[I + 1].split(u';', Qt::SkipEmptyParts).join(u' ') : QString();
    if (Description.isEmpty() && Patterns.isEmpty())
      continue;
    // A description already ending in its patterns stays as is; with no description, the patterns
    // also stand in its place.
    if (Patterns.isEmpty() || Description.endsWith(u'(' + Patterns + u')'))
      Filters << Description;
    else
      Filters << (Description.isEmpty() ? Patterns : Description) + QStringLiteral(" (") + Patterns + u')';
  }
  return Filters.join(QStringLiteral(";;"));
}

QString SelectPrinterName(const QString& Wanted, const QStringList& Available, const QString& Default)
{
  // Wanted first, then Default, then the first printer.
  if (Available.isEmpty())
    return {};
  if (Available.contains(Wanted))
    return Wanted;
  return Available.contains(Default) ? Default : Available.first();
}
