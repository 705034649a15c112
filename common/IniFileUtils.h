#pragma once

#include "common/Exceptions.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The encoding a file is saved in. ieAnsi has no byte-order mark: it writes
// Windows-1252, or UTF-8 when a character does not fit (readers take valid
// UTF-8 without a mark as UTF-8, so nothing is lost).
enum TIniEncoding
{
  ieAnsi,
  ieUtf8, // without byte-order mark, as found in the file
  ieUtf8Bom,
  ieUtf16Le,
  ieUtf16Be
};

// A writer was given a text that cannot stand in an INI file: CR, LF or NUL
// in a section, key or value, or "]" in a section name. The message names
// the entry and, for a value, the value (control characters as \xNN).
class EIniFileError : public EKeldraError
{
  using EKeldraError::EKeldraError;
};

// Told what reading a file noticed without failing, one line at a time.
using TIniNote = std::function<void(const QString& Line)>;

// An INI file held whole in memory.
//
// Reading: a missing file is an empty file; the encoding comes from the
// byte-order mark (UTF-8, UTF-16LE, UTF-16BE), else valid UTF-8 is UTF-8 and
// anything else Windows-1252. Lines end at CR LF, CR or LF; a NUL ends the text.
// Lines are trimmed of codes 0 to 32; empty lines, lines beginning with ";" and
// lines before the first "[section]" are dropped. "name = value" is stored as
// "name=value". Section and key names are found without regard to case; the
// first section and the first key of a name win, later ones are kept and
// written back.
//
// Writing: UpdateFile writes the whole model in its encoding, every line ended
// by CR LF and every section followed by an empty line, through a temporary
// file in the same folder that replaces the file only when it is complete.
// A new file is readable by its owner alone (0600), since settings and task
// files may hold enciphered passwords; a file replaced keeps its mode, less
// any set-user-ID or set-group-ID bit. Nothing is written unless UpdateFile
// is called.
class TMemIniFile
{
public:
  // Loads FileName. Throws EFOpenError when it exists but cannot be read.
  explicit TMemIniFile(const QString& FileName);
  virtual ~TMemIniFile() = default;

  TMemIniFile(const TMemIniFile&) = delete;
  TMemIniFile& operator=(const TMemIniFile&) = delete;

  const QString& FileName() const { return FFileName; }
  TIniEncoding Encoding() const { return FEncoding; }
  void SetEncoding(TIniEncoding Encoding) { FEncoding = Encoding; }

  QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;
  // Decimal with optional sign and leading blanks, hexadecimal after "$" or,
  // for texts longer than two characters, after "0x". Anything else, or a
  // value outside the type's range, gives Default.
  int ReadInteger(const QString& Section, const QString& Ident, int Default) const;
  std::int64_t ReadInt64(const QString& Section, const QString& Ident, std::int64_t Default) const;
  // True exactly when the integer read is not 0; 'true' or 'yes' give Default.
  bool ReadBool(const QString& Section, const QString& Ident, bool Default) const;
  // The integer as ReadInteger reads it; nothing when Ident is missing or
  // holds no integer. For a value without a default of its own, such as a
  // window's place and size.
  std::optional<int> ReadOptionalInteger(const QString& Section, const QString& Ident) const;

  // Replaces the first line of Ident where it stands, or appends it to the
  // section, which is appended to the file when missing.
  // Throws EIniFileError for texts an INI file cannot hold.
  void WriteString(const QString& Section, const QString& Ident, const QString& Value);
  void WriteInteger(const QString& Section, const QString& Ident, int Value);
  void WriteInt64(const QString& Section, const QString& Ident, std::int64_t Value);
  void WriteBool(const QString& Section, const QString& Ident, bool Value);
  // WriteInteger when there is a Value; without one the file stays as it is.
  void WriteOptionalInteger(const QString& Section, const QString& Ident, const std::optional<int>& Value);

  // True only when the section holds at least one line.
  bool SectionExists(const QString& Section) const;
  bool ValueExists(const QString& Section, const QString& Ident) const;
  // Every section name in file order, repeated names included.
  QStringList ReadSections() const;

  // Lists kept as numbered entries with their count beside them: a count
  // read from a file is bounded by what the file holds, so that no count it
  // says costs more than the file itself.
  //
  // The numbers, ascending, below the count that CountIdent of CountSection
  // gives (none without one) whose section the file holds with a line in it,
  // named Prefix followed by the number written with at least Digits digits
  // ("Dir000", "Dir1000"). Only the sections present are looked at. When the
  // count goes beyond them, Note is told so, once.
  std::vector<int> CountedSections(const QString& CountSection, const QString& CountIdent,
                                   const QString& Prefix, int Digits, const TIniNote& Note = {}) const;
  // The same for a list kept as numbered keys of Section ("SubDir000").
  std::vector<int> CountedKeys(const QString& CountSection, const QString& CountIdent, const QString& Section,
                               const QString& Prefix, int Digits, const TIniNote& Note = {}) const;
  // Removes every section of that name, header included.
  void EraseSection(const QString& Section);
  // Removes the lines of the section and keeps its header.
  void EraseSectionValues(const QString& Section);
  void DeleteKey(const QString& Section, const QString& Ident);
  void Clear();

  // Saves the whole model. Throws EWriteError "Error writing to "<file>"";
  // the file on disk is then unchanged.
  virtual void UpdateFile();

  // The file's bytes as UpdateFile writes them.
  QByteArray SaveToBytes() const;

protected:
  bool FModified = false;

private:
  struct TIniLine
  {
    QString Name; // the whole line when HasValue is false
    QString Value;
    bool HasValue;
  };
  // A section finds its keys by looking through its lines while it holds
  // few, and through an index of them once it holds more: an index of its
  // own for every small section would take far more memory and time than
  // the file's text (a file of many small sections, such as histories).
  struct TIniSection
  {
    QString Name;
    std::vector<TIniLine> Lines;
    QHash<QString, int> Keys; // case-folded name -> first line of that name, once Indexed
    bool Indexed = false;
    void Reindex();
    // The first line of the key of case-folded name Folded; -1 when none.
    int Find(const QString& Folded) const;
  };

  void LoadFromBytes(const QByteArray& Data);
  void AddLine(TIniSection& Section, TIniLine Line);
  TIniSection* FindSection(const QString& Name);
  const TIniSection* FindSection(const QString& Name) const;
  const TIniLine* FindLine(const QString& Section, const QString& Ident) const;
  TIniSection& SectionForWrite(const QString& Name);
  void ReindexSections();

  QString FFileName;
  TIniEncoding FEncoding = ieAnsi;
  std::vector<TIniSection> FSections;
  QHash<QString, int> FSectionIndex; // case-folded name -> first section
};

// The suite's settings and task files: saved as UTF-16LE with a byte-order
// mark and a section [Unicode] holding Encoding, Program and Version.
//
// A file opened for writing is saved by UpdateFile, which reports a failure;
// the destructor saves a file whose changes were not saved yet and, since a
// destructor cannot report, only warns when that fails. A file left by an
// exception, as when a value is refused, is not saved: its writer did not
// finish, and the file stays as it was. A file opened for reading never
// touches the disk.
class TUnicodeIniFile : public TMemIniFile
{
public:
  static TUnicodeIniFile CreateForRead(const QString& FileName)
  {
    return TUnicodeIniFile(FileName, true, false);
  }
  // Loads FileName (or starts empty when ClearEntries), converts it to
  // UTF-16LE and makes sure of [Unicode] Encoding; an Encoding already there
  // keeps its value unless ClearEntries.
  static TUnicodeIniFile CreateForWrite(const QString& FileName, bool ClearEntries)
  {
    return TUnicodeIniFile(FileName, false, ClearEntries);
  }
  ~TUnicodeIniFile() override;

  bool ReadOnly() const { return FReadOnly; }
  // Writes Ident = Value into [Unicode]; callers give "Program" and "Version".
  void WriteProgramInfo(const QString& Ident, const QString& Value);
  // The running program (ProgramVersionInfo) as the file's Program and
  // Version.
  void WriteProgramInfo();
  // Saves unless the file was opened for reading.
  void UpdateFile() override;

private:
  TUnicodeIniFile(const QString& FileName, bool ReadOnly, bool ClearEntries);

  bool FReadOnly;
  int FUncaught; // exceptions in flight when the file was opened
};

// Writes the settings file FileName through TUnicodeIniFile (what it holds
// already is kept unless ClearEntries): the running program and its version,
// what Write puts in, and the file saved. The text of an error, empty on
// success.
QString WriteSettingsFile(const QString& FileName, bool ClearEntries,
                          const std::function<void(TUnicodeIniFile& Ini)>& Write);

// One value of any INI file, read by the rules above; nothing is written.
bool ReadIniBool(const QString& FileName, const QString& Section, const QString& Ident, bool Default);
int ReadIniInteger(const QString& FileName, const QString& Section, const QString& Ident, int Default);
