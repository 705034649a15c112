#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

// What the text viewer does with a file and its text, apart from showing it:
// reading and decoding, the caret line and its status text, the search for
// section and error markers, and writing the text back after a deletion.

// Larger files are not shown: their lines would take several times their
// size in memory.
inline constexpr std::int64_t MaxViewedFileSize = std::int64_t(256) << 20;

// --- Decoding ---

// A file's bytes as lines.
struct TDecodedText
{
  QStringList Lines;
  int CodePage = 0;    // the code page the lines were decoded with
  bool Failed = false; // the code page asked for could not decode the bytes: Windows-1252 was used
  QString LineBreak;   // the text's first line break ("\r\n", "\n" or "\r"); "\r\n" when it has none
  bool EndsWithBreak = false;
};

// Decodes Bytes in CodePage into lines. CodePage 0 is automatic: a
// byte-order mark of UTF-8, UTF-16LE or UTF-16BE decides and is skipped, else
// valid UTF-8 is UTF-8 and anything else Windows-1252. A chosen code page
// skips a byte-order mark of its own only. When the bytes are not valid in the
// code page, they are decoded as Windows-1252 and Failed is set. U+0000 is
// dropped after decoding, so UTF-16 text keeps its characters. Lines end at
// CR LF, LF or CR; a break at the very end starts no line of its own.
TDecodedText DecodeTextBytes(const QByteArray& Bytes, int CodePage);

// The line the load step shows when no text could be read.
QString LoadErrorLine(const QString& FileName);

// --- The file shown ---

// The file the viewer shows, as it was when its text was read.
struct TViewedFile
{
  QString FileName;
  bool Loaded = false; // the viewer holds the text of FileName
  std::int64_t Size = -1;
  std::int64_t MTimeNs = 0;
  QString LineBreak = QStringLiteral("\r\n");
  bool EndsWithBreak = true;
};

// Reads all bytes of FileName into Bytes and stamps File with its name, size
// and modification time. False, with File.Loaded cleared, when the file is
// missing, is no regular file, holds more than MaxSize bytes or cannot be
// read. A log being written may be read: the stamp then already differs from
// the file on disk.
bool ReadViewedFile(const QString& FileName, TViewedFile& File, QByteArray& Bytes,
                    std::int64_t MaxSize = MaxViewedFileSize);

// True when the file on disk still has the size and time it had when read.
bool ViewedFileUnchanged(const TViewedFile& File);

enum TDeleteSave
{
  dsSaved,
  dsNotLoaded, // the viewer holds no text of the file (its load failed)
  dsChanged,   // the file changed since it was read: nothing written
  dsFailed     // writing failed: the file is as it was
};

// Writes Lines over the file after a deletion: UTF-8 with a byte-order mark,
// the file's own line breaks, through a temporary file that replaces it. Only
// when File holds the file's text and the file has not changed since; on
// success File's stamp becomes the new file's. Error: the errno of dsFailed.
TDeleteSave SaveViewedFile(TViewedFile& File, const QStringList& Lines, int& Error);

// The bytes SaveViewedFile writes.
QByteArray ViewedFileBytes(const QStringList& Lines, const QString& LineBreak, bool EndsWithBreak);

// --- Caret and status ---

// The line (0-based) the caret goes to after loading LineCount lines when
// line Line (1-based) is asked for: Line - 1 when 0 < Line < LineCount, else
// LineCount, the line after the last.
int InitialCaretLine(int Line, int LineCount);

// " Line: %u of %u" with the caret line (1-based) and LineCount + 1.
QString CaretStatusText(int CaretLine, int LineCount);

// The lines of a memo text whose lines are joined by LF: a break at the very
// end starts no line of its own.
QStringList LinesOfMemoText(const QString& Text);

// --- Search ---

struct TFindOptions
{
  bool Down = true;
  bool MatchCase = false;
  bool WholeWord = false; // the match is not part of a longer word
};

// Where What next occurs in Text: searching down, from SelEnd on; searching
// up, the last match that starts before SelStart. -1 when there is none or
// What or Text is empty.
qsizetype FindTextIn(QStringView Text, QStringView What, qsizetype SelStart, qsizetype SelEnd,
                     const TFindOptions& Options);

// A jump to the previous or next section or error marker.
struct TMarkerJump
{
  qsizetype Start = 0;  // the match, or where the caret goes when there is none
  qsizetype Length = 0; // 0: no further marker
  QString Status;       // "No further sections!" or "No further errors!" when there is none
};

// The jump from the selection (SelStart, SelEnd) to the next (Next) or the
// previous Marker with the match options of Options. None found: the caret
// goes to the end of Text (next) or its start (previous).
TMarkerJump JumpToMarker(QStringView Text, QStringView Marker, qsizetype SelStart, qsizetype SelEnd,
                         bool Next, bool Errors, const TFindOptions& Options);

// --- Others ---

// An open-dialog filter "Text|*.txt;*.log|All|*.*" as Qt takes it:
// "Text (*.txt *.log);;All (*.*)". A description that already ends with its
// patterns in parentheses keeps them once. Empty for an empty filter.
QString QtFileFilter(const QString& Filter);

// The printer the viewer prints on: none when Available is empty; Wanted when
// it is available; else Default when available, else the first.
QString SelectPrinterName(const QString& Wanted, const QStringList& Available, const QString& Default);
