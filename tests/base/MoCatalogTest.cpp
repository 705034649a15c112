/*
 * Tests TMoCatalog, a reader of gettext .mo catalogs, on files written by the real msgfmt in three
 * layouts and on hand-made byte images that are damaged one field at a time. MoBytes builds a
 * minimal valid catalog in either byte order, and SetWord overwrites one little-endian word in it.
 * The malformed cases load a good catalog first, so they also check that a failed load leaves the
 * catalog empty.
 */
#include "base/gettext/MoCatalog.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace {

using TEntries = std::vector<std::pair<QByteArray, QByteArray>>;

// Appends Value as four bytes; 0x11223344 gives 44 33 22 11 little-endian and 11 22 33 44
// big-endian.
void PutWord(QByteArray& Data, std::uint32_t Value, bool BigEndian)
{
  for (int I = 0; I < 4; ++I)
    Data.append(char(BigEndian ? Value >> (24 - 8 * I) : Value >> (8 * I)));
}

// A catalog laid out as msgfmt does: header, table of ids, table of
// translations, then the NUL-ended strings; no hash table. Entries must be
// sorted by id.
QByteArray MoBytes(const TEntries& Entries, bool BigEndian = false)
{
  // The header is seven 4-byte words (28 bytes), and each table entry is 8 bytes. With 3 entries
  // the id table is at 28, the translation table at 52 and the strings at 76.
  const auto Count = std::uint32_t(Entries.size());
  const std::uint32_t Originals = 28, Translations = Originals + 8 * Count;
  QByteArray Strings, Tables[2];
  const std::uint32_t StringsAt = Translations + 8 * Count;
  for (const auto& [Id, Text] : Entries) {
    const QByteArray* Pair[2] = {&Id, &Text};
    for (int T = 0; T < 2; ++T) {
      PutWord(Tables[T], std::uint32_t(Pair[T]->size()), BigEndian);
      // The offset is taken before the string is appended, so it points at where that string
      // begins.
      PutWord(Tables[T], StringsAt + std::uint32_t(Strings.size()), BigEndian);
      // The NUL follows the string but is not counted in its stored length.
      Strings += *Pair[T] + '\0';
    }
  }
  QByteArray Data;
  // Header words in order: magic, revision 0, count, the two table offsets, hash size 0, and a
  // hash offset equal to StringsAt, since the hash table is empty.
  for (std::uint32_t Word : {0x950412DEu, 0u, Count, Originals, Translations, 0u, StringsAt})
    PutWord(Data, Word, BigEndian);
  return Data + Tables[0] + Tables[1] + Strings;
}

// Writes little-endian only, so it fits just the default layout that Good uses.
void SetWord(QByteArray& Data, qsizetype Pos, std::uint32_t Value)
{
  for (int I = 0; I < 4; ++I)
    Data[Pos + I] = char(Value >> (8 * I));
}

// The empty id is the header entry; Count() of 2 below shows it is not counted.
const TEntries SmallCatalog = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {"Error code", "Fehlercode"},
    {"Version", "Version"},
};

} // namespace

// The .po covers a header with plural forms, escaped quotes, UTF-8 text, a plural entry, a
// context, an untranslated entry and a fuzzy one.
TEST(MoCatalog, ReadsCatalogsMadeByMsgfmt)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Po = Dir.filePath(QStringLiteral("test.po"));
  QFile PoFile(Po);
  ASSERT_TRUE(PoFile.open(QIODevice::WriteOnly));
  PoFile.write("msgid \"\"\n"
               "msgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
               "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n"
               "msgid \"Error writing to \\\"%1\\\"\"\n"
               "msgstr \"Fehler beim Schreiben in \\\"%1\\\"\"\n\n"
               "msgid \"Gr\xC3\xB6\xC3\x9F"
               "e\"\n"
               "msgstr \"Gr\xC3\xB6\xC3\x9F"
               "e \xE2\x82\xAC\"\n\n"
               "msgid \"%u file\"\n"
               "msgid_plural \"%u files\"\n"
               "msgstr[0] \"%u Datei\"\n"
               "msgstr[1] \"%u Dateien\"\n\n"
               "msgctxt \"menu\"\n"
               "msgid \"Open\"\n"
               "msgstr \"\xC3\x96"
               "ffnen\"\n\n"
               "msgid \"Untranslated\"\n"
               "msgstr \"\"\n\n"
               "#, fuzzy\n"
               "msgid \"Fuzzy\"\n"
               "msgstr \"Unsicher\"\n");
  PoFile.close();

  struct TCase
  {
    const char* Name;
    QStringList Options;
  } const Cases[] = {
      {"little-endian with hash table", {QStringLiteral("--endianness=little")}},
      {"big-endian with hash table", {QStringLiteral("--endianness=big")}},
      {"big-endian without hash table", {QStringLiteral("--endianness=big"), QStringLiteral("--no-hash")}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Every case writes the same path, so each msgfmt run replaces the previous catalog.
    const QString Mo = Dir.filePath(QStringLiteral("test.mo"));
    QProcess Msgfmt;
    Msgfmt.start(QStringLiteral("msgfmt"), Case.Options + QStringList{QStringLiteral("-o"), Mo, Po});
    // waitForFinished also fails when msgfmt cannot be started at all.
    ASSERT_TRUE(Msgfmt.waitForFinished()) << "msgfmt (package gettext) is needed";
    ASSERT_EQ(Msgfmt.exitCode(), 0) << Msgfmt.readAllStandardError().constData();

    TMoCatalog Catalog;
    ASSERT_TRUE(Catalog.LoadFromFile(Mo));
    EXPECT_EQ(Catalog.Find("Error writing to \"%1\""), QStringLiteral("Fehler beim Schreiben in \"%1\""));
    EXPECT_EQ(Catalog.Find("Gr\xC3\xB6\xC3\x9F"
                           "e"),
              QString::fromUtf8("Gr\xC3\xB6\xC3\x9F"
                                "e \xE2\x82\xAC"));
    // The singular id of a plural entry yields the first form.
    EXPECT_EQ(Catalog.Find("%u file"), QStringLiteral("%u Datei"));
    // Not found: an id that only exists with a context, the header, texts the
    // catalog leaves untranslated, and unknown ids.
    for (const char* Missing : {"Open", "", "Untranslated", "Fuzzy", "%u files", "Error code"})
      EXPECT_TRUE(Catalog.Find(Missing).isNull()) << Missing;
  }
}

TEST(MoCatalog, RejectsMalformedCatalogs)
{
  const QByteArray Good = MoBytes(SmallCatalog);
  {
    TMoCatalog Catalog;
    ASSERT_TRUE(Catalog.LoadFromBytes(Good));
    EXPECT_EQ(Catalog.Count(), 2);
    // Loading into the same object replaces the earlier content.
    ASSERT_TRUE(Catalog.LoadFromBytes(MoBytes(SmallCatalog, true)));
    EXPECT_EQ(Catalog.Find("Error code"), QStringLiteral("Fehlercode"));
  }

  // Offsets of the little-endian layout: header words at 0 to 24; the table
  // of ids at 28, of translations at 52; the strings from 76.
  const qsizetype FirstId = 28 + 8, FirstText = 52 + 8;
  struct TCase
  {
    const char* Name;
    std::function<void(QByteArray&)> Spoil;
  } const Cases[] = {
      {"empty", [](QByteArray& D) { D.clear(); }},
      {"header cut short", [](QByteArray& D) { D.truncate(27); }},
      {"wrong magic", [](QByteArray& D) { D[0] = 'x'; }},
      {"major revision 1", [](QByteArray& D) { SetWord(D, 4, 0x10000); }},
      {"count beyond the data", [](QByteArray& D) { SetWord(D, 8, 0xFFFFFFFF); }},
      {"id table beyond the data", [](QByteArray& D) { SetWord(D, 12, std::uint32_t(D.size()) - 4); }},
      {"text table beyond the data", [](QByteArray& D) { SetWord(D, 16, 0xFFFFFFF8); }},
      {"id offset beyond the data", [=](QByteArray& D) { SetWord(D, FirstId + 4, 0x7FFFFFFF); }},
      {"text length beyond the data", [=](QByteArray& D) { SetWord(D, FirstText, 0x7FFFFFFF); }},
      {"offset and length wrap around",
       [=](QByteArray& D) {
         // Length 0xFFFFFFFF plus offset 0x10 wraps in 32 bits to 0xF, which a plain
         // sum-versus-size check would accept.
         SetWord(D, FirstText, 0xFFFFFFFF);
         SetWord(D, FirstText + 4, 0x10);
       }},
      {"string without its NUL", [=](QByteArray& D) { SetWord(D, FirstId, 11); }},
  };
  for (const TCase& Case : Cases) {
    QByteArray Data = Good;
    Case.Spoil(Data);
    TMoCatalog Catalog;
    // Loaded first, so the checks below show that a failed load also empties a catalog that held
    // entries.
    ASSERT_TRUE(Catalog.LoadFromBytes(Good));
    EXPECT_FALSE(Catalog.LoadFromBytes(Data)) << Case.Name;
    EXPECT_EQ(Catalog.Count(), 0) << Case.Name;
  }

  // The last string ends the data, so every shorter piece is malformed.
  for (qsizetype Size = 0; Size < Good.size(); ++Size)
    EXPECT_FALSE(TMoCatalog().LoadFromBytes(Good.left(Size))) << Size;

  TMoCatalog Missing;
  EXPECT_FALSE(Missing.LoadFromFile(QDir::temp().filePath(QStringLiteral("no-such-catalog.mo"))));
}
