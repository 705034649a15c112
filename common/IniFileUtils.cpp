/*
 * Keeps an INI file in memory as a vector of sections, each a vector of lines. The constructor
 * loads the file whole, and only UpdateFile writes it back whole. Reading runs from the file's
 * bytes through DecodeIniBytes to LoadFromBytes, which splits the text into lines and feeds
 * AddLine. Lookups go through FindSection and TIniSection::Find on case-folded names, so any
 * change that moves a section or a line must rebuild FSectionIndex or that section's Keys.
 * TUnicodeIniFile adds a fixed UTF-16LE encoding, the [Unicode] section and a save on destruction,
 * which WriteSettingsFile drives for one settings file.
 */
#include "common/IniFileUtils.h"

#include "common/ExtSysUtils.h"
#include "common/InitProg.h"
#include "common/SafeWrite.h"
#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "common/Translate.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The section and key under which TUnicodeIniFile records the file's encoding.
const QString UnicodeSection = QStringLiteral("Unicode");

// A section of more lines than this keeps an index of its keys.
constexpr std::size_t IndexedLines = 16;
const QString EncodingKey = QStringLiteral("Encoding");

// Both indexes are keyed by this folding and every lookup folds the same way, so "Dir" and "DIR"
// find the same entry.
QString FoldedName(const QString& Name)
{
  return Name.toCaseFolded();
}

// Keeps the first index of a name: later duplicates are never found.
void IndexFirst(QHash<QString, int>& Index, const QString& Name, int Position)
{
  const QString Folded = FoldedName(Name);
  // insert would overwrite an existing entry, so this test is what makes the first of several
  // equal names win.
  if (!Index.contains(Folded))
    Index.insert(Folded, Position);
}

bool IsBlank(QChar Ch)
{
  // Counts space, tab, CR, LF and every other code below 33 as blank.
  return Ch.unicode() <= 32;
}

// Text without leading and trailing characters of codes 0 to 32.
QStringView TrimBlanks(QStringView Text)
{
  qsizetype Begin = 0, End = Text.size();
  while (Begin < End && IsBlank(Text[Begin]))
    ++Begin;
  while (End > Begin && IsBlank(Text[End - 1]))
    --End;
  return Text.sliced(Begin, End - Begin);
}

// Reads a whole file. Returns false when it does not exist; throws
// EFOpenError when it exists and cannot be read.
[[nodiscard]] bool ReadWholeFile(const QString& FileName, QByteArray& Data)
{
  const QByteArray Name = EncodeFileName(FileName);
  // A FIFO in a settings file's place would make the open wait for a writer.
  int Fd = open(Name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // errno is taken at once, before another call can change it, and Error carries both open and
  // read failures to the single throw below.
  int Error = Fd < 0 ? errno : 0;
  if (Error == ENOENT)
    return false;
  if (!Error) {
    struct stat Info;
    // The size only reserves room: a file that grows while it is read is still read to its end,
    // and a file that is not regular reads without a reserve.
    if (fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode))
      Data.reserve(Info.st_size);
    char Buffer[65536];
    for (;;) {
      const ssize_t Got = read(Fd, Buffer, sizeof Buffer);
      // A read broken by a signal is repeated; 0 ends the loop at end of file, and a negative
      // count ends it with Error set.
      if (Got < 0 && errno == EINTR)
        continue;
      if (Got < 0)
        Error = errno;
      if (Got <= 0)
        break;
      Data.append(Buffer, Got);
    }
    // The descriptor is closed before any throw, so a failed read does not leak it.
    close(Fd);
  }
  if (Error)
    throw EFOpenError(UnitsText("Cannot open file \"%1\". %2").arg(FileName, SystemErrorText(Error)));
  return true;
}

// Decodes the file's bytes by their byte-order mark, else as UTF-8 when they
// are valid UTF-8, else as Windows-1252.
QString DecodeIniBytes(const QByteArray& Data, TIniEncoding& Encoding)
{
  QByteArrayView Bytes(Data);
  QStringDecoder::Encoding Codec;
  // Byte-order marks are tested before content, and the mark is sliced off so it never reaches the
  // text.
  if (Bytes.startsWith("\xEF\xBB\xBF")) {
    Encoding = ieUtf8Bom;
    Codec = QStringDecoder::Utf8;
    Bytes = Bytes.sliced(3);
  } else if (Bytes.startsWith("\xFF\xFE")) {
    Encoding = ieUtf16Le;
    Codec = QStringDecoder::Utf16LE;
    Bytes = Bytes.sliced(2);
  } else if (Bytes.startsWith("\xFE\xFF")) {
    Encoding = ieUtf16Be;
    Codec = QStringDecoder::Utf16BE;
    Bytes = Bytes.sliced(2);
  } else if (IsValidUtf8(Bytes.data(), Bytes.size())) {
    Encoding = ieUtf8;
    Codec = QStringDecoder::Utf8;
  } else {
    Encoding = ieAnsi;
    // Every byte has a Windows-1252 meaning, so this last choice never fails.
    return DecodeWindows1252(Bytes.data(), Bytes.size());
  }
  QStringDecoder Decoder(Codec, QStringDecoder::Flag::Stateless);
  return Decoder.decode(Bytes);
}

// The number of an entry of a numbered list: Name is Prefix (in any case)
// followed by the number written with at least Digits digits. -1 for any
// other name.
int EntryNumber(const QString& Name, const QString& Prefix, int Digits)
{
  // With Prefix "Dir" and Digits 3, "dir007" gives 7, "Dir1000" gives 1000 because rightJustified
  // does not shorten, and "Dir07" gives -1.
  if (!Name.startsWith(Prefix, Qt::CaseInsensitive))
    return -1;
  const QStringView Number = QStringView(Name).mid(Prefix.size());
  // At most ten digits keeps Value inside int64 in the loop (9999999999 fits), so the range test
  // can come after it.
  if (Number.isEmpty() || Number.size() > 10)
    return -1;
  std::int64_t Value = 0;
  for (const QChar Ch : Number) {
    if (Ch < u'0' || Ch > u'9')
      return -1;
    Value = Value * 10 + (Ch.unicode() - u'0');
  }
  if (Value > std::numeric_limits<int>::max())
    return -1;
  // Only the name a reader asks for: "Dir0001" and "Dir01" are not entry 1
  // of "Dir" with three digits.
  if (Number != QString::number(Value).rightJustified(Digits, u'0'))
    return -1;
  return int(Value);
}

// Numbers sorted, each once.
std::vector<int> SortedOnce(std::vector<int> Numbers)
{
  std::sort(Numbers.begin(), Numbers.end());
  // unique removes only adjacent repeats, which is why the sort comes first.
  Numbers.erase(std::unique(Numbers.begin(), Numbers.end()), Numbers.end());
  return Numbers;
}

// Tells Note of a count beyond the Present entries of a list.
void NoteCountBeyond(const TIniNote& Note, const QString& FileName, const QString& CountSection,
                     const QString& CountIdent, int Count, std::size_t Present)
{
  // Count 5 with entries 0 and 2 present calls Note once; an empty Note is skipped.
  if (Note && Present < std::size_t(Count))
    Note(FormatSafe(UnitsText("\"%s\": [%s] %s=%d goes beyond the %d entries the file holds; these are read"),
                    {FileName, CountSection, CountIdent, Count, int(Present)}));
}

// Integer text by the suite's rules: "0x" + hex digits (texts longer than two
// characters), else blanks, an optional sign and decimal digits or "$" + hex
// digits. Hex texts give the bit pattern of up to Bits bits.
bool ParseIniInteger(QStringView Text, int Bits, std::int64_t& Value)
{
  bool Hex = false;
  bool Negative = false;
  // The "0x" form takes no blanks or sign before it; "0x" alone falls to the decimal branch and is
  // refused at the "x".
  if (Text.size() > 2 && Text[0] == u'0' && (Text[1] == u'x' || Text[1] == u'X')) {
    Text = Text.sliced(2);
    Hex = true;
  } else {
    // Only spaces are skipped here; the sign must follow them directly, and "$" comes after the
    // sign, so "-$10" gives -16.
    while (!Text.isEmpty() && Text[0] == u' ')
      Text = Text.sliced(1);
    if (!Text.isEmpty() && (Text[0] == u'-' || Text[0] == u'+')) {
      Negative = Text[0] == u'-';
      Text = Text.sliced(1);
    }
    if (!Text.isEmpty() && Text[0] == u'$') {
      Text = Text.sliced(1);
      Hex = true;
    }
  }
  if (Text.isEmpty())
    return false;

  // Limit is the largest magnitude allowed. For Bits 32 it is 4294967295 for hex, 2147483647 for
  // positive decimal and 2147483648 for negative decimal, so "-2147483648" parses and "2147483648"
  // does not.
  const std::uint64_t Limit = Hex ? (Bits == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << Bits) - 1)
                                  : (std::uint64_t(1) << (Bits - 1)) - (Negative ? 0 : 1);
  const unsigned Base = Hex ? 16 : 10;
  std::uint64_t Magnitude = 0;
  for (QChar Ch : Text) {
    const int Digit = HexDigitValue(Ch);
    // The test runs before the multiply, so the magnitude can neither pass Limit nor wrap; a digit
    // value at or above Base is refused.
    if (Digit < 0 || unsigned(Digit) >= Base || Magnitude > (Limit - Digit) / Base)
      return false;
    Magnitude = Magnitude * Base + Digit;
  }
  // A 32-bit hex text is a bit pattern, so "$FFFFFFFF" becomes -1 here, which fits the int that
  // ReadInteger returns.
  if (Hex && Bits == 32)
    Magnitude = std::uint64_t(std::int64_t(std::int32_t(std::uint32_t(Magnitude))));
  // Negation is done in unsigned arithmetic: for "-9223372036854775808" with Bits 64, the
  // magnitude 2^63 becomes the lowest int64.
  Value = Negative ? std::int64_t(0 - Magnitude) : std::int64_t(Magnitude);
  return true;
}

// Text with its control characters shown as \xNN, for a message.
QString VisibleText(const QString& Text)
{
  // A tab (code 9) becomes "\x09"; codes from 0x20 up pass unchanged.
  QString Result;
  for (const QChar Ch : Text)
    if (Ch.unicode() < 0x20)
      Result += QStringLiteral("\\x") + QStringLiteral("%1").arg(unsigned(Ch.unicode()), 2, 16, QChar(u'0')).toUpper();
    else
      Result += Ch;
  return Result;
}

// Refuses CR, LF or NUL anywhere, because loading ends lines at CR or LF and the text at NUL; it
// also refuses "]" in a section name.
void CheckWritable(const QString& Section, const QString& Ident, const QString& Value)
{
  const auto HasBreak = [](const QString& Text) {
    return Text.contains(u'\r') || Text.contains(u'\n') || Text.contains(QChar(0));
  };
  if (HasBreak(Section) || Section.contains(u']') || HasBreak(Ident))
    throw EIniFileError(
        UnitsText("Invalid character in the INI entry [%1] %2").arg(VisibleText(Section), VisibleText(Ident)));
  // The user learns which of the values cannot be saved.
  if (HasBreak(Value))
    throw EIniFileError(UnitsText("Invalid character in the INI entry [%1] %2: \"%3\"")
                            .arg(Section, Ident, VisibleText(Value)));
}

} // namespace

// Drops the index at 16 lines or fewer and otherwise rebuilds it from scratch, since erasing a
// line shifts every position after it.
void TMemIniFile::TIniSection::Reindex()
{
  Keys.clear();
  Indexed = Lines.size() > IndexedLines;
  if (!Indexed)
    return;
  for (int I = 0; I < int(Lines.size()); ++I)
    if (Lines[I].HasValue)
      IndexFirst(Keys, Lines[I].Name, I);
}

// Both paths give the first line whose folded key equals Folded; lines without a value never
// match.
int TMemIniFile::TIniSection::Find(const QString& Folded) const
{
  if (Indexed) {
    const auto It = Keys.constFind(Folded);
    return It == Keys.cend() ? -1 : *It;
  }
  for (int I = 0; I < int(Lines.size()); ++I)
    if (Lines[I].HasValue && FoldedName(Lines[I].Name) == Folded)
      return I;
  return -1;
}

// A missing file leaves the model empty with encoding ieAnsi; an unreadable file throws before
// anything is loaded.
TMemIniFile::TMemIniFile(const QString& FileName) : FFileName(FileName)
{
  QByteArray Data;
  if (ReadWholeFile(FileName, Data))
    LoadFromBytes(Data);
}

void TMemIniFile::LoadFromBytes(const QByteArray& Data)
{
  QString Text = DecodeIniBytes(Data, FEncoding);
  // Everything after the first NUL is dropped along with the NUL.
  if (const qsizetype Nul = Text.indexOf(QChar(0)); Nul >= 0)
    Text.truncate(Nul);

  // Stays null until the first header, so lines before it are dropped.
  TIniSection* Current = nullptr;
  const QStringView All(Text);
  qsizetype Pos = 0;
  // The <= lets the piece after the last line break, possibly empty, be handled; the step below
  // then ends the loop.
  while (Pos <= All.size()) {
    qsizetype End = Pos;
    while (End < All.size() && All[End] != u'\r' && All[End] != u'\n')
      ++End;
    const QStringView Line = TrimBlanks(All.sliced(Pos, End - Pos));
    // CR LF steps over two characters and a lone CR or LF over one, so "a\n\rb" yields "a", an
    // empty line, then "b".
    Pos = End + (End + 1 < All.size() && All[End] == u'\r' && All[End + 1] == u'\n' ? 2 : 1);

    if (Line.isEmpty() || Line[0] == u';')
      continue;
    // A header needs both brackets after trimming; "[a" is kept as a line without a value. A
    // repeated header starts a new section that lookups never reach.
    if (Line[0] == u'[' && Line.back() == u']') {
      FSections.push_back({TrimBlanks(Line.sliced(1, Line.size() - 2)).toString(), {}, {}});
      // Current is taken again after each push_back, since growing the vector moves its sections.
      Current = &FSections.back();
      IndexFirst(FSectionIndex, Current->Name, int(FSections.size()) - 1);
    } else if (Current) {
      // Only the first "=" splits the line, so "a=b=c" gives key "a" with value "b=c".
      if (const qsizetype Eq = Line.indexOf(u'='); Eq >= 0)
        AddLine(*Current,
                {TrimBlanks(Line.first(Eq)).toString(), TrimBlanks(Line.sliced(Eq + 1)).toString(), true});
      else
        AddLine(*Current, {Line.toString(), {}, false});
    }
  }
}

void TMemIniFile::AddLine(TIniSection& Section, TIniLine Line)
{
  // The new line's position is the size taken before the push; passing 16 lines makes Reindex
  // build the index once over all of them.
  if (Section.Indexed && Line.HasValue)
    IndexFirst(Section.Keys, Line.Name, int(Section.Lines.size()));
  Section.Lines.push_back(std::move(Line));
  if (!Section.Indexed && Section.Lines.size() > IndexedLines)
    Section.Reindex();
}

TMemIniFile::TIniSection* TMemIniFile::FindSection(const QString& Name)
{
  const auto It = FSectionIndex.constFind(FoldedName(Name));
  // The pointer into FSections is valid only until a section is added or erased.
  return It == FSectionIndex.cend() ? nullptr : &FSections[*It];
}

const TMemIniFile::TIniSection* TMemIniFile::FindSection(const QString& Name) const
{
  // Shares the non-const lookup; the result is handed back const, so nothing is changed through
  // it.
  return const_cast<TMemIniFile*>(this)->FindSection(Name);
}

const TMemIniFile::TIniLine* TMemIniFile::FindLine(const QString& Section, const QString& Ident) const
{
  const TIniSection* Found = FindSection(Section);
  if (!Found)
    return nullptr;
  const int Line = Found->Find(FoldedName(Ident));
  return Line < 0 ? nullptr : &Found->Lines[std::size_t(Line)];
}

TMemIniFile::TIniSection& TMemIniFile::SectionForWrite(const QString& Name)
{
  if (TIniSection* Found = FindSection(Name))
    return *Found;
  // The name is absent here, so insert adds rather than overwrites; a new section goes at the
  // file's end with its name as given.
  FSections.push_back({Name, {}, {}});
  FSectionIndex.insert(FoldedName(Name), int(FSections.size()) - 1);
  return FSections.back();
}

void TMemIniFile::ReindexSections()
{
  // Erasing sections shifts the positions after them, so the index is rebuilt from scratch.
  FSectionIndex.clear();
  for (int I = 0; I < int(FSections.size()); ++I)
    IndexFirst(FSectionIndex, FSections[I].Name, I);
}

QString TMemIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default) const
{
  const TIniLine* Line = FindLine(Section, Ident);
  return Line ? Line->Value : Default;
}

int TMemIniFile::ReadInteger(const QString& Section, const QString& Ident, int Default) const
{
  const TIniLine* Line = FindLine(Section, Ident);
  std::int64_t Value;
  // A value that does not parse or does not fit 32 bits gives Default, just as a missing key does.
  return Line && ParseIniInteger(Line->Value, 32, Value) ? int(Value) : Default;
}

std::int64_t TMemIniFile::ReadInt64(const QString& Section, const QString& Ident, std::int64_t Default) const
{
  const TIniLine* Line = FindLine(Section, Ident);
  std::int64_t Value;
  return Line && ParseIniInteger(Line->Value, 64, Value) ? Value : Default;
}

bool TMemIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default) const
{
  // Default is passed on as 1 or 0, so a missing or unparsable value returns it unchanged.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

std::optional<int> TMemIniFile::ReadOptionalInteger(const QString& Section, const QString& Ident) const
{
  const TIniLine* Line = FindLine(Section, Ident);
  std::int64_t Value;
  if (!Line || !ParseIniInteger(Line->Value, 32, Value))
    return std::nullopt;
  return int(Value);
}

void TMemIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
  // Checking first means a refused text does not even add an empty section.
  CheckWritable(Section, Ident, Value);
  TIniSection& Target = SectionForWrite(Section);
  // Only the first line of the key changes; later duplicates keep their values and are saved as
  // they stand.
  if (const int Line = Target.Find(FoldedName(Ident)); Line >= 0)
    Target.Lines[std::size_t(Line)].Value = Value;
  else
    AddLine(Target, {Ident, Value, true});
  FModified = true;
}

void TMemIniFile::WriteInteger(const QString& Section, const QString& Ident, int Value)
{
  WriteString(Section, Ident, QString::number(Value));
}

void TMemIniFile::WriteInt64(const QString& Section, const QString& Ident, std::int64_t Value)
{
  WriteString(Section, Ident, QString::number(Value));
}

void TMemIniFile::WriteBool(const QString& Section, const QString& Ident, bool Value)
{
  WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TMemIniFile::WriteOptionalInteger(const QString& Section, const QString& Ident,
                                       const std::optional<int>& Value)
{
  if (Value)
    WriteInteger(Section, Ident, *Value);
}

bool TMemIniFile::SectionExists(const QString& Section) const
{
  const TIniSection* Found = FindSection(Section);
  // Only the first section of the name is looked at, and a header with no lines under it counts as
  // missing.
  return Found && !Found->Lines.empty();
}

bool TMemIniFile::ValueExists(const QString& Section, const QString& Ident) const
{
  return FindLine(Section, Ident) != nullptr;
}

QStringList TMemIniFile::ReadSections() const
{
  QStringList Names;
  Names.reserve(qsizetype(FSections.size()));
  for (const TIniSection& Section : FSections)
    Names.append(Section.Name);
  return Names;
}

std::vector<int> TMemIniFile::CountedSections(const QString& CountSection, const QString& CountIdent,
                                              const QString& Prefix, int Digits, const TIniNote& Note) const
{
  const int Count = ReadInteger(CountSection, CountIdent, 0);
  std::vector<int> Numbers;
  if (Count <= 0)
    return Numbers;
  // The loop runs over the sections present, not up to Count, so a huge count costs nothing extra.
  // For example, Count 5 with Dir000, Dir002, Dir002 and Dir009, each holding a line, gives 0 and
  // 2, and Note hears of 5.
  for (const TIniSection& Section : FSections)
    if (const int Number = EntryNumber(Section.Name, Prefix, Digits); Number >= 0 && Number < Count)
      Numbers.push_back(Number);
  Numbers = SortedOnce(std::move(Numbers));
  // The first section of a name is the one read: it must hold a line.
  std::erase_if(Numbers, [&](int Number) {
    return !SectionExists(Prefix + QString::number(Number).rightJustified(Digits, u'0'));
  });
  NoteCountBeyond(Note, FFileName, CountSection, CountIdent, Count, Numbers.size());
  return Numbers;
}

std::vector<int> TMemIniFile::CountedKeys(const QString& CountSection, const QString& CountIdent,
                                          const QString& Section, const QString& Prefix, int Digits,
                                          const TIniNote& Note) const
{
  const int Count = ReadInteger(CountSection, CountIdent, 0);
  std::vector<int> Numbers;
  if (Count <= 0)
    return Numbers;
  if (const TIniSection* Found = FindSection(Section))
    for (const TIniLine& Line : Found->Lines)
      if (const int Number = Line.HasValue ? EntryNumber(Line.Name, Prefix, Digits) : -1;
          Number >= 0 && Number < Count)
        Numbers.push_back(Number);
  Numbers = SortedOnce(std::move(Numbers));
  NoteCountBeyond(Note, FFileName, CountSection, CountIdent, Count, Numbers.size());
  return Numbers;
}

void TMemIniFile::EraseSection(const QString& Section)
{
  const QString Folded = FoldedName(Section);
  // Every section of the folded name goes, not only the one lookups find; nothing matched leaves
  // FModified unchanged.
  const auto Erased =
      std::erase_if(FSections, [&](const TIniSection& S) { return FoldedName(S.Name) == Folded; });
  if (Erased) {
    ReindexSections();
    FModified = true;
  }
}

void TMemIniFile::EraseSectionValues(const QString& Section)
{
  if (TIniSection* Found = FindSection(Section)) {
    Found->Lines.clear();
    // Reindex drops Keys and Indexed, so the emptied section goes back to scanning.
    Found->Reindex();
    FModified = true;
  }
}

void TMemIniFile::DeleteKey(const QString& Section, const QString& Ident)
{
  TIniSection* Found = FindSection(Section);
  if (!Found)
    return;
  const int Line = Found->Find(FoldedName(Ident));
  if (Line < 0)
    return;
  // Only the first line of the key is removed; a later duplicate then becomes the one found.
  Found->Lines.erase(Found->Lines.begin() + Line);
  Found->Reindex();
  FModified = true;
}

void TMemIniFile::Clear()
{
  FSections.clear();
  FSectionIndex.clear();
  // Set even on an empty model, so a cleared file is still saved.
  FModified = true;
}

QByteArray TMemIniFile::SaveToBytes() const
{
  QString Text;
  // Every section is written, repeated and empty ones included, and a line without a value comes
  // back as its whole text; comments and blank lines were already dropped at load.
  for (const TIniSection& Section : FSections) {
    Text += u'[';
    Text += Section.Name;
    Text += u"]\r\n";
    for (const TIniLine& Line : Section.Lines) {
      Text += Line.Name;
      if (Line.HasValue) {
        Text += u'=';
        Text += Line.Value;
      }
      Text += u"\r\n";
    }
    Text += u"\r\n";
  }

  switch (FEncoding) {
  case ieAnsi: {
    bool Exact = true;
    QByteArray Bytes = EncodeWindows1252(Text, &Exact);
    // If any character has no Windows-1252 byte, the whole text goes out as UTF-8 without a mark.
    return Exact ? Bytes : Text.toUtf8();
  }
  case ieUtf8:
    return Text.toUtf8();
  case ieUtf8Bom:
    return "\xEF\xBB\xBF" + Text.toUtf8();
  case ieUtf16Le:
  case ieUtf16Be: {
    const bool Le = FEncoding == ieUtf16Le;
    QStringEncoder Encoder(Le ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
    return (Le ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2)) + QByteArray(Encoder.encode(Text));
  }
  }
  return {};
}

void TMemIniFile::UpdateFile()
{
  // Settings and task files may hold enciphered passwords: a new one is for
  // its owner alone.
  if (SaveFileSafely(FFileName, SaveToBytes(), 0600) != 0)
    throw EWriteError(UnitsText("Error writing to \"%1\"").arg(FFileName));
  // Cleared only after a successful save; after a throw the model stays marked as changed.
  FModified = false;
}

TUnicodeIniFile::TUnicodeIniFile(const QString& FileName, bool ReadOnly, bool ClearEntries)
    : TMemIniFile(FileName), FReadOnly(ReadOnly), FUncaught(std::uncaught_exceptions())
{
  // A read-only file is never converted or marked changed, so its destructor never saves.
  if (ReadOnly)
    return;
  if (ClearEntries)
    Clear();
  // Set after loading, so the file was read in its own encoding and only the save uses UTF-16LE.
  SetEncoding(ieUtf16Le);
  if (ClearEntries || !ValueExists(UnicodeSection, EncodingKey))
    WriteString(UnicodeSection, EncodingKey, QStringLiteral("UTF-16LE"));
  // Marks the model changed even when nothing was written, so the conversion to UTF-16LE reaches
  // the disk.
  FModified = true;
}

TUnicodeIniFile::~TUnicodeIniFile()
{
  // A file left by an exception (a value refused, a failed step of its
  // writer) stays as it was: its writer did not get to the end.
  if (FReadOnly || !FModified || std::uncaught_exceptions() > FUncaught)
    return;
  try {
    TMemIniFile::UpdateFile();
  } catch (const EKeldraError& Error) {
    qWarning("%s", Error.what());
  }
}

void TUnicodeIniFile::WriteProgramInfo(const QString& Ident, const QString& Value)
{
  WriteString(UnicodeSection, Ident, Value);
}

void TUnicodeIniFile::WriteProgramInfo()
{
  WriteProgramInfo(QStringLiteral("Program"), ProgramVersionInfo.InternalName);
  WriteProgramInfo(QStringLiteral("Version"), ProgramVersionInfo.Version);
}

void TUnicodeIniFile::UpdateFile()
{
  // A read-only file returns without writing and with FModified untouched.
  if (!FReadOnly)
    TMemIniFile::UpdateFile();
}

QString WriteSettingsFile(const QString& FileName, bool ClearEntries,
                          const std::function<void(TUnicodeIniFile& Ini)>& Write)
{
  // Program info goes in before Write, so Write may overwrite it. If Write or the save throws,
  // Ini's destructor runs with that exception in flight and leaves the file as it was. After a
  // successful save FModified is false, so the destructor writes nothing more.
  try {
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(FileName, ClearEntries);
    Ini.WriteProgramInfo();
    Write(Ini);
    Ini.UpdateFile();
  } catch (const EKeldraError& E) {
    // Only EKeldraError becomes the returned text; any other exception passes to the caller.
    return E.Message();
  }
  return QString();
}

bool ReadIniBool(const QString& FileName, const QString& Section, const QString& Ident, bool Default)
{
  // Each call loads and decodes the whole file again; an unreadable file throws EFOpenError
  // instead of giving Default.
  return TMemIniFile(FileName).ReadBool(Section, Ident, Default);
}

int ReadIniInteger(const QString& FileName, const QString& Section, const QString& Ident, int Default)
{
  return TMemIniFile(FileName).ReadInteger(Section, Ident, Default);
}
