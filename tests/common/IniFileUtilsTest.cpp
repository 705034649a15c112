/*
 * Checks how TUnicodeIniFile and TMemIniFile read, write and save INI files, using files written
 * per test into a temporary folder. Each test puts bytes on disk through the fixture and opens
 * them for reading or writing. It then compares the values read back, or the saved bytes, with
 * fixture files or with expected UTF-16LE text. Two tables drive parameterised suites: one for the
 * lookup rules of a single value, one for lists bounded by a count entry. The other tests cover
 * encodings, number parsing, refused texts, failed saves, file modes and memory use.
 */
#include "common/IniFileUtils.h"

#include "common/InitProg.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::literals;

namespace {

// Folder of reference files, with the path joined to the macro at compile time. The trailing slash
// lets a file name be appended directly.
const QString FixturesDir = QStringLiteral(KELDRA_FIXTURES_DIR "/ini/");

class IniFileTest : public testing::Test
{
protected:
  // The folder belongs to this fixture, and gtest makes a new fixture for each test, so no test
  // sees another's files.
  QString PathOf(const char* Name) const { return FDir.filePath(QString::fromUtf8(Name)); }
  // A file holding Bytes, for one test.
  QString FileWith(const QByteArray& Bytes)
  {
    // Every call uses the same name, so a second call in one test overwrites the first file.
    // ReadOnlyFileIsNeverWritten expects exactly this one file in the folder.
    const QString Name = PathOf("test.ini");
    WriteFileBytes(Name, Bytes);
    return Name;
  }

  QTemporaryDir FDir;
};

// One lookup rule: the file text, the section and key asked for, and the value that must come
// back.
struct TReadCase
{
  const char* Name;
  // A string_view keeps the whole text when it holds a NUL. A const char* would stop there and
  // lose the rest of "nul_ends_text".
  std::string_view Text; // UTF-8 file content
  const char* Section;
  const char* Ident;
  const char* Expected; // nullptr: the default
};

// Section and key names compare without case, values and section names are trimmed, and the first
// match wins. For example, in "first_section_wins" j exists only in the second [s], yet the lookup
// fails: a later section of the same name is not searched.
const TReadCase ReadCases[] = {
    {"trimmed", "[S]\r\n  Key = some value \r\n", "S", "Key", "some value"},
    {"key_case", "[S]\nKey=v\n", "S", "KEY", "v"},
    {"section_case_and_blanks", "[ My Sec ]\nk=v\n", "my sec", "k", "v"},
    {"first_key_wins", "[S]\nk=1\nK=2\n", "S", "k", "1"},
    {"first_section_wins", "[S]\nk=1\n[s]\nk=2\nj=3\n", "S", "j", nullptr},
    {"split_at_first_equals", "[S]\nk = a=b\n", "S", "k", "a=b"},
    {"empty_value", "[S]\nk=\n", "S", "k", ""},
    {"before_first_section_dropped", "k=0\n[S]\n", "S", "k", nullptr},
    {"comment_skipped", "[S]\n;k=1\n", "S", ";k", nullptr},
    {"lone_cr_ends_line", "[S]\rk=1\rj=2", "S", "j", "2"},
    {"nul_ends_text", "[S]\nk=1\0\nj=2\n"sv, "S", "j", nullptr},
    {"line_without_equals_is_no_key", "[S]\nplain\n", "S", "plain", nullptr},
    {"missing_section", "[S]\nk=1\n", "T", "k", nullptr},
};

// gtest prints a parameter through this in failure output, showing the row's name instead of its
// raw bytes.
void PrintTo(const TReadCase& Case, std::ostream* Out)
{
  *Out << Case.Name;
}

class IniReadRules : public IniFileTest, public testing::WithParamInterface<TReadCase>
{
};

TEST_P(IniReadRules, ReadsValue)
{
  const TReadCase& Case = GetParam();
  // The length is taken from the view, so bytes after an embedded NUL still reach the file.
  const auto Ini = TUnicodeIniFile::CreateForRead(FileWith(QByteArray(Case.Text.data(), Case.Text.size())));
  const QString Section = QString::fromUtf8(Case.Section), Ident = QString::fromUtf8(Case.Ident);
  // "<default>" can equal no expected value, not even "". This is how "empty_value" tells a
  // present empty value from a missing key.
  const QString Value = Ini.ReadString(Section, Ident, QStringLiteral("<default>"));
  EXPECT_EQ(Value, Case.Expected ? QString::fromUtf8(Case.Expected) : QStringLiteral("<default>"));
  // ValueExists must agree with the lookup: true exactly when the row expects a value.
  EXPECT_EQ(Ini.ValueExists(Section, Ident), Case.Expected != nullptr);
}

// Test names come from each row's Name, so names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, IniReadRules, testing::ValuesIn(ReadCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// UTF-16BE bytes from UTF-16LE ones.
QByteArray Swapped(QByteArray Bytes)
{
  // Swaps each pair of bytes, so "S\0" becomes "\0S". A trailing odd byte stays where it is.
  for (qsizetype I = 0; I + 1 < Bytes.size(); I += 2)
    std::swap(Bytes[I], Bytes[I + 1]);
  return Bytes;
}

TEST_F(IniFileTest, ReadsEveryEncoding)
{
  // The é and € tell the encodings apart. In Windows-1252, € is byte 0x80, yet it is U+20AC,
  // outside Latin-1, so a Latin-1 reading of the ANSI row would not give this text.
  const QString Text = QStringLiteral("[S]\r\nk=Caf\u00e9 \u20ac\r\n");
  struct
  {
    const char* Name;
    QByteArray Bytes;
    TIniEncoding Encoding;
  } const Cases[] = {
      {"utf8_bom", "\xEF\xBB\xBF" + Text.toUtf8(), ieUtf8Bom},
      {"utf8_plain", Text.toUtf8(), ieUtf8},
      {"utf16le", Utf16LeBytes(Text), ieUtf16Le},
      {"utf16be", QByteArray("\xFE\xFF", 2) + Swapped(Utf16LeBytes(Text, false)), ieUtf16Be},
      {"windows1252", QByteArray("[S]\r\nk=Caf\xE9 \x80\r\n"), ieAnsi},
  };
  for (const auto& Case : Cases) {
    // Every row's bytes hold the same text; only their form differs, and Encoding() must name the
    // form that was found.
    TMemIniFile Ini(FileWith(Case.Bytes));
    EXPECT_EQ(Ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), {}),
              QStringLiteral("Caf\u00e9 \u20ac"))
        << Case.Name;
    EXPECT_EQ(Ini.Encoding(), Case.Encoding) << Case.Name;
  }
}

TEST_F(IniFileTest, ReadsNumbersAndBooleans)
{
  // Worked rows: "$1F" is hex 31. "2147483648" does not fit an int, so ReadInteger gives the
  // default -99 while ReadInt64 gives the number. "$FFFFFFFF" reads as -1 as an int but 4294967295
  // as an int64. ReadBool is false only for 0 and falls back to the default for anything that is
  // not a number.
  struct
  {
    const char* Value;
    int Int;      // ReadInteger with default -99; ReadOptionalInteger reads nothing for -99
    qint64 Int64; // ReadInt64 with default -99
    int Bool;     // ReadBool: 0, 1, or -1 for the default (here true)
  } const Cases[] = {
      {"0x1F", 31, 31, 1},
      {"0X1f", 31, 31, 1},
      {"$1F", 31, 31, 1},
      {"0x", -99, -99, -1},
      {"12abc", -99, -99, -1},
      {"", -99, -99, -1},
      {" 42", 42, 42, 1},
      {"-7", -7, -7, 1},
      {"+7", 7, 7, 1},
      {"2", 2, 2, 1},
      {"0", 0, 0, 0},
      {"true", -99, -99, -1},
      {"2147483647", 2147483647, 2147483647, 1},
      {"2147483648", -99, 2147483648LL, -1},
      {"-2147483648", -2147483647 - 1, -2147483648LL, 1},
      {"$FFFFFFFF", -1, 0xFFFFFFFFLL, 1},
      {"$100000000", -99, 0x100000000LL, -1},
      {"9223372036854775807", -99, 9223372036854775807LL, -1},
      {"9223372036854775808", -99, -99, -1},
      {"0xFFFFFFFFFFFFFFFF", -99, -1, -1},
      {"0x1G", -99, -99, -1},
  };
  QByteArray Text = "[N]\n";
  for (int I = 0; I < int(std::size(Cases)); ++I)
    Text += "k" + QByteArray::number(I) + "=" + Cases[I].Value + "\n";
  const auto Ini = TUnicodeIniFile::CreateForRead(FileWith(Text));
  const QString N = QStringLiteral("N");
  for (int I = 0; I < int(std::size(Cases)); ++I) {
    const QString Key = QStringLiteral("k%1").arg(I);
    EXPECT_EQ(Ini.ReadInteger(N, Key, -99), Cases[I].Int) << Cases[I].Value;
    // No row expects -99 as a real value, so -99 can mark the rows where ReadOptionalInteger must
    // read nothing.
    EXPECT_EQ(Ini.ReadOptionalInteger(N, Key),
              Cases[I].Int == -99 ? std::nullopt : std::optional(Cases[I].Int))
        << Cases[I].Value;
    EXPECT_EQ(Ini.ReadInt64(N, Key, -99), Cases[I].Int64) << Cases[I].Value;
    EXPECT_EQ(Ini.ReadBool(N, Key, true), Cases[I].Bool != 0) << Cases[I].Value;
    // A default of true alone cannot show that no number was read. Reading again with false proves
    // the true came from the default.
    if (Cases[I].Bool == -1) {
      EXPECT_FALSE(Ini.ReadBool(N, Key, false)) << Cases[I].Value;
    }
  }
  // A key that is missing also reads as empty.
  EXPECT_EQ(Ini.ReadOptionalInteger(N, QStringLiteral("missing")), std::nullopt);
}

TEST_F(IniFileTest, WritesTheSuiteLayout)
{
  const QString Name = PathOf("new.ini");
  {
    // Passing false keeps what the file holds, though here the file does not exist yet.
    auto Ini = TUnicodeIniFile::CreateForWrite(Name, false);
    Ini.WriteBool(QStringLiteral("Config"), QStringLiteral("DarkMode"), true);
    Ini.WriteString(QStringLiteral("Config"), QStringLiteral("Name"), QStringLiteral(" \u0416 lead blank"));
    // "config" lands in the same section as "Config", since section names compare without case.
    Ini.WriteInt64(QStringLiteral("config"), QStringLiteral("Size"), -9000000000LL);
    Ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("KeldraRestore"));
    Ini.WriteProgramInfo(QStringLiteral("Version"), QStringLiteral("6.0.0"));
    // The writer ends with the block, before the bytes are compared.
    Ini.UpdateFile();
  }
  // A byte-for-byte compare checks the encoding, the line ends and the order of entries all at
  // once.
  EXPECT_EQ(ReadFileBytes(Name), ReadFileBytes(FixturesDir + QStringLiteral("written.ini")));

  // The blank written before the value is stored, and trimmed on reading.
  const auto Again = TUnicodeIniFile::CreateForRead(Name);
  EXPECT_EQ(Again.ReadString(QStringLiteral("Config"), QStringLiteral("Name"), {}),
            QStringLiteral("\u0416 lead blank"));
  EXPECT_EQ(Again.ReadInt64(QStringLiteral("Config"), QStringLiteral("Size"), 0), -9000000000LL);
}

TEST_F(IniFileTest, RewritesAnAnsiFileAsUtf16)
{
  const QString Name = PathOf("ansi.ini");
  // The fixture is copied first, so the rewrite never touches the reference file.
  QFile::copy(FixturesDir + QStringLiteral("ansi.ini"), Name);
  {
    // Saved by the destructor: nothing was saved explicitly.
    auto Ini = TUnicodeIniFile::CreateForWrite(Name, false);
  }
  EXPECT_EQ(ReadFileBytes(Name), ReadFileBytes(FixturesDir + QStringLiteral("ansi-rewritten.ini")));
}

TEST_F(IniFileTest, KeepsOrReplacesTheEncodingEntry)
{
  const QByteArray Old = "[Unicode]\r\nEncoding=ANSI\r\n[A]\r\nk=1\r\n";
  const QString Name = FileWith(Old);
  // Passing false keeps the old Encoding=ANSI text as an entry, though the file is now saved as
  // UTF-16LE with CRLF line ends and a blank line after each section.
  TUnicodeIniFile::CreateForWrite(Name, false).UpdateFile();
  EXPECT_EQ(ReadFileBytes(Name), Utf16LeBytes(u"[Unicode]\r\nEncoding=ANSI\r\n\r\n[A]\r\nk=1\r\n\r\n"_s));

  // Passing true drops every entry, and only the encoding entry is written again, now naming
  // UTF-16LE.
  TUnicodeIniFile::CreateForWrite(Name, true).UpdateFile();
  EXPECT_EQ(ReadFileBytes(Name), Utf16LeBytes(u"[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"_s));
}

TEST_F(IniFileTest, WritesInPlaceAndAppends)
{
  // [A] and [a] are two sections whose names differ only in case, so writes must choose the first
  // of them.
  const QString Name = FileWith("[Unicode]\nEncoding=UTF-16LE\n[A]\nx=1\ny=2\n[B]\nz=3\n[a]\nx=9\n");
  {
    auto Ini = TUnicodeIniFile::CreateForWrite(Name, false);
    // This updates x in the first [A]. The key keeps its spelling "x", and the later [a] keeps
    // x=9.
    Ini.WriteString(QStringLiteral("a"), QStringLiteral("X"), QStringLiteral("new"));
    // A new key is appended at the end of its section, after y.
    Ini.WriteString(QStringLiteral("A"), QStringLiteral("w"), QStringLiteral("4"));
    // A section that does not exist yet is appended at the end of the file.
    Ini.WriteString(QStringLiteral("C"), QStringLiteral("k"), QStringLiteral("5"));
    // Without a value the key stays as it was, or missing.
    Ini.WriteOptionalInteger(QStringLiteral("A"), QStringLiteral("y"), std::nullopt);
    Ini.WriteOptionalInteger(QStringLiteral("C"), QStringLiteral("none"), std::nullopt);
    Ini.WriteOptionalInteger(QStringLiteral("C"), QStringLiteral("m"), -6);
    // With its only key gone, B has no values: SectionExists reports false, yet ReadSections still
    // lists B and the saved file keeps its "[B]" header.
    Ini.DeleteKey(QStringLiteral("B"), QStringLiteral("z"));
    Ini.EraseSectionValues(QStringLiteral("B"));
    EXPECT_FALSE(Ini.SectionExists(QStringLiteral("B")));
    EXPECT_EQ(Ini.ReadSections(), QStringList({u"Unicode"_s, u"A"_s, u"B"_s, u"a"_s, u"C"_s}));
    Ini.UpdateFile();
  }
  EXPECT_EQ(ReadFileBytes(Name), Utf16LeBytes(u"[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"
                                              u"[A]\r\nx=new\r\ny=2\r\nw=4\r\n\r\n"
                                              u"[B]\r\n\r\n"
                                              u"[a]\r\nx=9\r\n\r\n"
                                              u"[C]\r\nk=5\r\nm=-6\r\n\r\n"_s));

  auto Ini = TUnicodeIniFile::CreateForWrite(Name, false);
  Ini.EraseSection(QStringLiteral("a")); // both sections of the name
  EXPECT_EQ(Ini.ReadSections(), QStringList({u"Unicode"_s, u"B"_s, u"C"_s}));
  // Reopened, the lookup still ignores case in both the section and key names.
  EXPECT_EQ(Ini.ReadString(QStringLiteral("c"), QStringLiteral("K"), {}), u"5"_s);
}

TEST_F(IniFileTest, RefusesTextsAFileCannotHold)
{
  const QString Name = PathOf("refuse.ini");
  auto Ini = TUnicodeIniFile::CreateForWrite(Name, true);
  const QString S = u"S"_s, K = u"K"_s, V = u"V"_s;
  const struct
  {
    QString Section, Ident, Value;
  } Cases[] = {
      {S, K, u"a\r\nb"_s}, {S, K, u"a\nb"_s}, {S, K, QString::fromUtf8("a\0b"sv)},
      {S, u"k\r"_s, V},    {u"x]y"_s, K, V},  {u"x\ny"_s, K, V},
  };
  for (const auto& Case : Cases)
    EXPECT_THROW(Ini.WriteString(Case.Section, Case.Ident, Case.Value), EIniFileError);
  // Only the [Unicode] section held from creation remains, so no refused write added a section.
  EXPECT_EQ(Ini.ReadSections(), QStringList{u"Unicode"_s});
}

// A value refused on its way into a settings file leaves the file as it
// was (the file is not saved when its writer is left by the refusal), and
// the message names the value.
TEST_F(IniFileTest, ARefusedValueLeavesTheFileAsItWas)
{
  const QString Name = PathOf("settings.ini");
  // The temporary writer ends with this statement and saves the file.
  TUnicodeIniFile::CreateForWrite(Name, true).WriteString(u"Config"_s, u"Split"_s, u"500"_s);
  const QByteArray Before = ReadFileBytes(Name);
  // The size 6 is passed because the literal holds NULs; the bytes are "500" in UTF-16LE.
  ASSERT_TRUE(Before.contains(QByteArray("5\0000\0000\0", 6)));
  QString Message;
  try {
    auto Ini = TUnicodeIniFile::CreateForWrite(Name, false);
    Ini.WriteString(u"Config"_s, u"Split"_s, u"700"_s);
    // The throw leaves the try block, so the writer ends during unwinding. The 700 written before
    // the throw must not reach the file either.
    Ini.WriteString(u"Config"_s, u"Source"_s, u"/home/u/a\nb"_s);
  } catch (const EIniFileError& Error) {
    Message = Error.Message();
  }
  // The LF in the refused value appears as \x0A in the message.
  EXPECT_EQ(Message, u"Invalid character in the INI entry [Config] Source: \"/home/u/a\\x0Ab\""_s);
  EXPECT_EQ(ReadFileBytes(Name), Before);
}

// A settings file written whole: the running program named in it, what was
// there kept or cleared as asked, and a refused value or a save that fails
// as the message, the file as it was.
TEST_F(IniFileTest, WritesASettingsFileOrSaysWhyNot)
{
  // ProgramVersionInfo is shared by the whole program. It is set to known values so [Unicode]
  // Program and Version can be checked, and it is restored at the end for the other tests.
  const TFileVersionInfo Saved = ProgramVersionInfo;
  ProgramVersionInfo.InternalName = u"KeldraTest"_s;
  ProgramVersionInfo.Version = u"6.1.2"_s;
  const struct
  {
    const char* Name;
    bool ClearEntries;
    QString Value;     // written to [Config] Value
    bool Nowhere;      // the file's folder does not exist
    const char* Error; // the message's start; nullptr: written
    bool OldKept;      // [Old] k of the file before is still there
  } Cases[] = {
      {"kept", false, u"1"_s, false, nullptr, true},
      {"cleared", true, u"1"_s, false, nullptr, false},
      {"refused value", false, u"a\nb"_s, false, "Invalid character in the INI entry [Config] Value", true},
      {"save fails", false, u"1"_s, true, "Error writing to", false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Each row's name is its own file, and the failing row points into a folder that is never
    // made.
    const QString Name = Case.Nowhere ? PathOf("missing/x.ini") : PathOf(Case.Name);
    if (!Case.Nowhere)
      TUnicodeIniFile::CreateForWrite(Name, true).WriteString(u"Old"_s, u"k"_s, u"old"_s);
    const QByteArray Before = Case.Nowhere ? QByteArray() : ReadFileBytes(Name);
    // WriteSettingsFile runs the lambda on the open file and returns an empty text on success, or
    // the message otherwise.
    const QString Error = WriteSettingsFile(Name, Case.ClearEntries, [&](TUnicodeIniFile& Ini) {
      Ini.WriteString(u"Config"_s, u"Value"_s, Case.Value);
    });
    if (Case.Error) {
      // Only the start is compared, because the message goes on with the file's path.
      EXPECT_TRUE(Error.startsWith(QString::fromUtf8(Case.Error))) << Error.toStdString();
      if (Case.Nowhere)
        EXPECT_FALSE(QFileInfo::exists(Name));
      else
        EXPECT_EQ(ReadFileBytes(Name), Before);
      continue;
    }
    EXPECT_EQ(Error, QString());
    const auto Ini = TUnicodeIniFile::CreateForRead(Name);
    EXPECT_EQ(Ini.ReadString(u"Config"_s, u"Value"_s, {}), Case.Value);
    EXPECT_EQ(Ini.ReadString(u"Unicode"_s, u"Program"_s, {}), u"KeldraTest"_s);
    EXPECT_EQ(Ini.ReadString(u"Unicode"_s, u"Version"_s, {}), u"6.1.2"_s);
    // In the cleared row, [Old] k is gone and reads as empty.
    EXPECT_EQ(Ini.ReadString(u"Old"_s, u"k"_s, {}), Case.OldKept ? u"old"_s : QString());
  }
  ProgramVersionInfo = Saved;
}

// A file of many small sections (histories, lists) takes memory in
// proportion to its text: a section of few keys keeps no index of its own.
// 20,000 sections of one key took 44 MB when each kept one.
TEST_F(IniFileTest, ManySmallSectionsStayInProportionToTheText)
{
  QByteArray Text;
  for (int I = 0; I < 20000; ++I)
    Text += "[Section" + QByteArray::number(I) + "]\r\nKey=value " + QByteArray::number(I) + "\r\n";
  const QString Name = FileWith(Text);
  // mallinfo2().uordblks counts the bytes in use in the glibc heap. Taking the difference around
  // the constructor measures what reading the file holds.
  const std::size_t Before = mallinfo2().uordblks;
  TMemIniFile Ini(Name);
  const std::size_t Held = mallinfo2().uordblks - Before;
  EXPECT_LT(Held, std::size_t(30) * Text.size()) << Held << " bytes for a text of " << Text.size();
  // A lookup in a different case shows the sections can still be found by name.
  EXPECT_EQ(Ini.ReadString(u"section19999"_s, u"KEY"_s, {}), u"value 19999"_s);
  EXPECT_EQ(Ini.ReadSections().size(), 20000);
}

TEST_F(IniFileTest, ReadOnlyFileIsNeverWritten)
{
  const QByteArray Old = "[S]\nk=1\n";
  const QString Name = FileWith(Old);
  {
    auto Ini = TUnicodeIniFile::CreateForRead(Name);
    // A reader accepts the write and the save without error, yet the file's bytes stay the same
    // and no other file appears beside it.
    Ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("2"));
    Ini.UpdateFile();
  }
  EXPECT_EQ(ReadFileBytes(Name), Old);
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{u"test.ini"_s});
}

TEST_F(IniFileTest, FailedSaveReportsAndLeavesNoTemporaryFile)
{
  const QString Name = PathOf("target.ini");
  TMemIniFile Ini(Name);
  Ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
  // mkpath makes Name itself a folder, with a subfolder inside, so the save cannot put a file
  // there.
  ASSERT_TRUE(QDir().mkpath(Name + u"/sub"_s));
  try {
    Ini.UpdateFile();
    FAIL() << "saving over a folder succeeded";
  } catch (const EWriteError& Error) {
    EXPECT_EQ(Error.Message(), QStringLiteral("Error writing to \"%1\"").arg(Name));
  }
  EXPECT_TRUE(QFileInfo(Name).isDir());
  // Hidden is included so that a leftover temporary file with a leading dot would still be found.
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

  // A missing parent folder also makes the save throw.
  TMemIniFile Nowhere(PathOf("missing/folder/x.ini"));
  Nowhere.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
  EXPECT_THROW(Nowhere.UpdateFile(), EWriteError);
}

TEST_F(IniFileTest, SaveKeepsTheModeOfTheFile)
{
  const QString Name = FileWith("[S]\nk=1\n");
  ASSERT_EQ(chmod(QFile::encodeName(Name).constData(), 0640), 0);
  TUnicodeIniFile::CreateForWrite(Name, false).UpdateFile();
  struct stat Info;
  ASSERT_EQ(stat(QFile::encodeName(Name).constData(), &Info), 0);
  // The 07777 mask keeps the permission bits and the set-ID and sticky bits, leaving out the file
  // type.
  EXPECT_EQ(Info.st_mode & 07777, 0640u);
}

// Settings files may hold enciphered passwords: a new one is its owner's
// alone, whatever the umask allows; one replaced keeps its mode, but never a
// set-user-ID or set-group-ID bit.
TEST_F(IniFileTest, SaveModes)
{
  // Under umask 022 a new file would get 0644, so an expected 0600 shows that the save sets the
  // mode itself.
  const mode_t OldMask = umask(022);
  struct TCase
  {
    const char* Name;
    mode_t Before; // 0: a new file
    mode_t After;
  } const Cases[] = {
      {"new", 0, 0600},
      {"set-id bits", 06755, 0755},
      {"group readable", 0640, 0640},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const QString Name = PathOf(C.Name);
    if (C.Before != 0) {
      WriteFileBytes(Name, "[S]\nk=1\n");
      ASSERT_EQ(chmod(N(Name).constData(), C.Before), 0);
    }
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(Name, false);
    Ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("2"));
    Ini.UpdateFile();
    EXPECT_EQ(ModeOf(Name), C.After);
  }
  // The umask is process-wide, so the one found at the start is put back.
  umask(OldMask);
}

// A count read from a file is bounded by the entries the file holds: a list
// kept as sections [DirNNN] counted by [Global] DirCount, and one kept as keys
// ItemNN of [List] counted by Count. Only entries present below the count are
// read; a count beyond them is noted once per list.
struct TCountCase
{
  const char* Name;
  std::string_view Text;
  // The numbers of the Dir sections and Item keys that must be returned, in ascending order.
  std::vector<int> Sections, Keys;
  // How many notes the row must produce, at most one per list.
  int Notes;
};

// Worked rows: in "a_gap" the count is 3 but only 0 and 2 exist, giving {0, 2} and one note per
// list. In "names_of_no_entry", dir002 counts despite its case; [Dir004] does not, because its
// first section is empty; and Item04, having no "=", is no key.
const TCountCase CountCases[] = {
    {"counts_that_match_the_entries",
     "[Global]\nDirCount=2\n[Dir000]\na=1\n[Dir001]\na=1\n[List]\nCount=2\nItem00=x\nItem01=y\n",
     {0, 1},
     {0, 1},
     0},
    {"a_count_far_beyond_the_entries",
     "[Global]\nDirCount=2147483647\n[Dir000]\na=1\n[Dir001]\na=1\n"
     "[List]\nCount=2147483647\nItem00=x\nItem01=y\n",
     {0, 1},
     {0, 1},
     2},
    {"a_gap",
     "[Global]\nDirCount=3\n[Dir000]\na=1\n[Dir002]\na=1\n[List]\nCount=3\nItem00=x\nItem02=\n",
     {0, 2},
     {0, 2},
     2},
    {"entries_beyond_the_count",
     "[Global]\nDirCount=1\n[Dir000]\na=1\n[Dir001]\na=1\n[List]\nCount=1\nItem00=x\nItem01=y\n",
     {0},
     {0},
     0},
    {"names_of_no_entry",
     "[Global]\nDirCount=5\n[Dir0001]\na=1\n[Dir01]\na=1\n[DirX]\na=1\n[Directory]\na=1\n[dir002]\na=1\n"
     "[Dir003]\n[Dir004]\n[Dir004]\na=1\n[List]\nCount=5\nItem000=x\nItem1=x\nitem03=x\nItem04\n",
     {2},
     {3},
     2},
    {"numbers_with_more_digits",
     "[Global]\nDirCount=2147483647\n[Dir000]\na=1\n[Dir1000]\na=1\n[Dir2147483646]\na=1\n"
     "[Dir9999999999]\na=1\n[List]\nCount=101\nItem100=x\n",
     {0, 1000, 2147483646},
     {100},
     2},
    {"no_count_or_a_negative_one", "[Dir000]\na=1\n[List]\nCount=-1\nItem00=x\n", {}, {}, 0},
};

class IniCounts : public IniFileTest, public testing::WithParamInterface<TCountCase>
{
};

TEST_P(IniCounts, ReadOnlyTheEntriesPresent)
{
  const TCountCase& C = GetParam();
  const TMemIniFile Ini(FileWith(QByteArray(C.Text.data(), qsizetype(C.Text.size()))));
  QStringList Notes;
  const TIniNote Note = [&Notes](const QString& Line) { Notes << Line; };
  // The 3 and 2 match the zero-padded widths of Dir000 and Item00 in the texts. Names with fewer
  // digits, or extra leading zeros as in Dir0001, are no entry.
  EXPECT_EQ(Ini.CountedSections(u"Global"_s, u"DirCount"_s, u"Dir"_s, 3, Note), C.Sections);
  EXPECT_EQ(Ini.CountedKeys(u"List"_s, u"Count"_s, u"List"_s, u"Item"_s, 2, Note), C.Keys);
  EXPECT_EQ(Notes.size(), C.Notes) << Notes.join(u'\n').toStdString();
  // Each note names the file and the count entry that overstated the list.
  for (const QString& Line : Notes)
    EXPECT_TRUE(Line.contains(Ini.FileName()) &&
                (Line.contains(u"[Global] DirCount="_s) || Line.contains(u"[List] Count="_s)))
        << Line.toStdString();
}

void PrintTo(const TCountCase& Case, std::ostream* Out)
{
  *Out << Case.Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, IniCounts, testing::ValuesIn(CountCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(IniFileTest, MissingAndUnreadableFiles)
{
  const QString Missing = PathOf("missing.ini");
  // A missing file gives the defaults and is not created.
  EXPECT_TRUE(ReadIniBool(Missing, QStringLiteral("Config"), QStringLiteral("DarkMode"), true));
  EXPECT_EQ(ReadIniInteger(Missing, QStringLiteral("Config"), QStringLiteral("N"), 7), 7);
  EXPECT_FALSE(QFileInfo::exists(Missing));

  // Opening a folder as an INI file throws.
  EXPECT_THROW(TMemIniFile{FDir.path()}, EFOpenError);

  const QString Cfg = FileWith("[Config]\nDarkMode=1\nN=$10\n");
  // The names are matched without case, and "$10" is hex for 16.
  EXPECT_TRUE(ReadIniBool(Cfg, QStringLiteral("config"), QStringLiteral("darkmode"), false));
  EXPECT_EQ(ReadIniInteger(Cfg, QStringLiteral("Config"), QStringLiteral("N"), 0), 16);
}

} // namespace
