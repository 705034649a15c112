/*
 * Chooses the interface language at start-up and switches translation to it. SetUpTranslation sets
 * SettingsFileName, registers the text domains, then calls SelectLanguageCode. That asks
 * ReadLanguageSetting (start-up options, then the configuration file) and falls back to
 * UserLanguageCode (environment variables). The result is stored in LanguageCode and passed to
 * UseLanguage with the catalog folders. Since ReadLanguageSetting reads and may move the global
 * SettingsFileName, that name must be set before it runs, and SetUpTranslation sets it first. One
 * table maps Windows primary language ids to two-letter codes and also bounds which locale
 * languages are accepted.
 */
#include "common/LangUtils.h"

#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/Translate.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <iterator>

// Empty until SelectLanguageCode has run.
QString LanguageCode;

namespace {

// One table row: a primary language id and its two-letter code, held NUL-terminated in three chars
// so QLatin1String can take it directly.
struct TLangCode
{
  std::uint16_t Id;
  char Code[3];
};

// Primary language ids and their codes, sorted by id.
constexpr TLangCode LangCodes[] = {
    {1, "ar"},   {2, "bg"},   {3, "ca"},   {4, "zh"},   {5, "cs"},   {6, "da"},   {7, "de"},   {8, "el"},
    {9, "en"},   {10, "es"},  {11, "fi"},  {12, "fr"},  {14, "hu"},  {15, "is"},  {16, "it"},  {17, "ja"},
    {18, "ko"},  {19, "nl"},  {20, "no"},  {21, "pl"},  {22, "pt"},  {23, "rm"},  {24, "ro"},  {25, "ru"},
    {26, "hr"},  {27, "sk"},  {28, "sq"},  {29, "sv"},  {30, "th"},  {31, "tr"},  {32, "ur"},  {33, "id"},
    {34, "uk"},  {35, "be"},  {36, "sl"},  {37, "et"},  {38, "lv"},  {39, "lt"},  {41, "fa"},  {42, "vi"},
    {43, "hy"},  {47, "mk"},  {48, "st"},  {51, "ve"},  {52, "xh"},  {53, "zu"},  {54, "af"},  {55, "ka"},
    {56, "fo"},  {57, "hi"},  {58, "mt"},  {59, "se"},  {60, "ga"},  {63, "kk"},  {64, "ky"},  {65, "sw"},
    {66, "tk"},  {67, "uz"},  {68, "tt"},  {70, "pa"},  {72, "or"},  {73, "ta"},  {79, "sa"},  {80, "mn"},
    {81, "bo"},  {82, "cy"},  {84, "lo"},  {86, "gl"},  {97, "ne"},  {98, "fy"},  {99, "ps"},  {106, "yo"},
    {110, "lb"}, {114, "om"}, {119, "so"}, {120, "ii"}, {128, "ug"}, {129, "mi"}, {131, "co"}, {136, "wo"},
    {145, "gd"}, {146, "ku"},
};
// Both assertions check the table at compile time. The count catches a lost or doubled row; the
// order is what lower_bound in LangIdToIsoCode relies on.
static_assert(std::size(LangCodes) == 82);
static_assert(std::is_sorted(std::begin(LangCodes), std::end(LangCodes),
                             [](const TLangCode& A, const TLangCode& B) { return A.Id < B.Id; }));

// Locale languages that share a primary language id with another code.
constexpr struct
{
  // From is a locale language and To the LangCodes code it maps to, so a locale "nb_NO" ends up as
  // "no".
  char From[3];
  char To[3];
} LangAliases[] = {{"sr", "hr"}, {"bs", "hr"}, {"nb", "no"}, {"nn", "no"}};

bool IsKnownCode(const QString& Code)
{
  // A linear search by code rather than by id. The comparison is exact, so the caller lower-cases
  // first.
  return std::any_of(std::begin(LangCodes), std::end(LangCodes),
                     [&](const TLangCode& Entry) { return Code == QLatin1String(Entry.Code); });
}

QString FolderPart(const QString& Path)
{
  // Keeps the trailing '/'. A path without '/' gives "" because -1 + 1 is 0, so "a/b.cfg" gives
  // "a/" and "b.cfg" gives "".
  return Path.left(Path.lastIndexOf(u'/') + 1);
}

QString NamePart(const QString& Path)
{
  return Path.mid(Path.lastIndexOf(u'/') + 1);
}

// The program's arguments after its name: from the application object when
// there is one, else as the system started the process.
QStringList ProgramArguments()
{
  QStringList Arguments;
  if (QCoreApplication::instance()) {
    Arguments = QCoreApplication::arguments();
  } else {
    QFile CommandLine(QStringLiteral("/proc/self/cmdline"));
    if (CommandLine.open(QIODevice::ReadOnly)) {
      QByteArray Data = CommandLine.readAll();
      // /proc/self/cmdline separates the arguments by NUL and ends with one. Chopping that last
      // NUL first keeps split from yielding an empty last argument.
      if (Data.endsWith('\0'))
        Data.chop(1);
      for (const QByteArray& Argument : Data.split('\0'))
        Arguments.append(QFile::decodeName(Argument));
    }
  }
  // Both sources begin with the program name, which is dropped. An unreadable cmdline leaves the
  // list empty.
  if (!Arguments.isEmpty())
    Arguments.removeFirst();
  return Arguments;
}

// Where the catalogs may lie, relative to the program's folder only.
QStringList LocaleFolders()
{
  // An empty ProgramPath gives no folders rather than relative ones. The names come from plain
  // concatenation, so "/opt/k/bin/" gives "/opt/k/bin/locale", "/opt/k/bin/../locale" and
  // "/opt/k/bin/../share/locale".
  if (ProgramPath.isEmpty())
    return {};
  return {ProgramPath + QStringLiteral("locale"), ProgramPath + QStringLiteral("../locale"),
          ProgramPath + QStringLiteral("../share/locale")};
}

} // namespace

QString LangIdToIsoCode(std::uint16_t LangId)
{
  // The sublanguage in the upper bits is dropped, so 0x0407 and 0x0807 both give 7, which is "de".
  const std::uint16_t Primary = LangId & 0x3FF;
  const auto It = std::lower_bound(std::begin(LangCodes), std::end(LangCodes), Primary,
                                   [](const TLangCode& Entry, std::uint16_t Id) { return Entry.Id < Id; });
  // lower_bound stops at the first row whose Id is not below Primary, so equality must still be
  // checked. An id in a gap, such as 13, lands on 14 and gives "en".
  if (It != std::end(LangCodes) && It->Id == Primary)
    return QLatin1String(It->Code);
  return QStringLiteral("en");
}

QString UserLanguageCode()
{
  for (const char* Name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const QString Value = qEnvironmentVariable(Name);
    if (Value.isEmpty())
      continue;
    // 'de_DE.UTF-8@euro', or the first of a list 'de:en'.
    qsizetype Letters = 0;
    // Counts the leading letters: "de_DE.UTF-8" and "de:en" give 2, "C" gives 1 and "POSIX" gives
    // 5.
    while (Letters < Value.size() && Value[Letters].isLetter())
      ++Letters;
    // The first non-empty variable decides even when it is unusable, so LANGUAGE="C" with
    // LANG="de_DE" still gives "en".
    if (Letters != 2)
      break; // "C", "POSIX", or a language of three letters
    QString Code = Value.left(2).toLower();
    for (const auto& Alias : LangAliases)
      if (Code == QLatin1String(Alias.From))
        Code = QLatin1String(Alias.To);
    if (IsKnownCode(Code))
      return Code;
    // An unknown two-letter language also ends the search with "en" instead of trying the next
    // variable.
    break;
  }
  return QStringLiteral("en");
}

QString ExpandEnvVars(const QString& Text)
{
  QString Result = Text;
  qsizetype Pos = 0;
  for (;;) {
    // Names are searched in the unchanged Text while replacements go into Result, so '%' in an
    // inserted value is never expanded again. For example, "%HOME%/x" with HOME=/home/u gives
    // "/home/u/x".
    const qsizetype Open = Text.indexOf(u'%', Pos);
    if (Open < 0)
      break;
    const qsizetype Close = Text.indexOf(u'%', Open + 1);
    if (Close < 0)
      break;
    const QString Name = Text.mid(Open + 1, Close - Open - 1);
    // An empty name, from "%%", is replaced by nothing. Other names reach the environment in the
    // local 8-bit encoding.
    const QString Value = Name.isEmpty() ? QString() : qEnvironmentVariable(Name.toLocal8Bit().constData());
    Result.replace(u'%' + Name + u'%', Value);
    Pos = Close + 1;
  }
  return Result;
}

QString ReadLanguageSetting(const QStringList& Arguments, const QString& ProgramFolder, QString& SettingsFile)
{
  QString Code, IniArg;
  bool Portable = false;
  // Options are handled in order, so a later /lang: or /ini: overrides an earlier one. /portable
  // fills IniArg only while it is empty, so an /ini: before it keeps its value and one after it
  // replaces ProgramFolder.
  for (const QString& Argument : Arguments) {
    QString Option;
    if (!SplitOptionArgument(Argument, Option))
      continue;
    QString Value = Option; // a failed StripOptionName leaves it alone
    if (StripOptionName(Value, QStringLiteral("lang"))) {
      // Only the first two characters are kept, so a value "de_DE" gives "de".
      Code = Value.left(2);
    } else if (StripOptionName(Value, QStringLiteral("ini"))) {
      IniArg = ExpandEnvVars(Value);
    } else if (MatchesOptionName(Option, QStringLiteral("portable"))) {
      Portable = true;
      if (IniArg.isEmpty())
        IniArg = ProgramFolder;
    }
  }

  if (!IniArg.isEmpty()) {
    // For example, IniArg "/srv/conf/" with SettingsFile "/home/u/.config/Keldra6/Tool.cfg" gives
    // "/srv/conf/Tool.cfg".
    if (IniArg.endsWith(u'/')) {
      SettingsFile = IniArg + NamePart(SettingsFile);
    } else {
      // With "/ini:my.ini /portable", the name becomes "my.cfg". Since "my.ini" holds no folder,
      // the folder is ProgramFolder alone.
      const QString Name =
          Portable ? ReplaceExtension(NamePart(IniArg), QStringLiteral("cfg")) : NamePart(SettingsFile);
      const bool HasFolder = IniArg.contains(u'/');
      QString Folder;
      if (HasDriveOrRoot(IniArg))
        Folder = FolderPart(IniArg);
      else if (Portable)
        Folder = ProgramFolder + FolderPart(IniArg);
      else if (!HasFolder)
        Folder = FolderPart(SettingsFile);
      else
        Folder = ExpandRelativePath(FolderPart(IniArg));
      SettingsFile = WithTrailingDelimiter(Folder) + Name;
    }
  }

  // The file is read only when no option gave a code, and only after any move, so a moved
  // configuration is the one read.
  if (Code.isEmpty() && !SettingsFile.isEmpty()) {
    try {
      const TMemIniFile Ini(SettingsFile);
      Code = Ini.ReadString(QStringLiteral("Language"), QStringLiteral("LangID"), QString()).left(2);
    } catch (const EKeldraError&) {
      // An unreadable configuration file gives no language.
    }
  }
  return Code;
}

QString ReadLanguageSetting()
{
  return ReadLanguageSetting(ProgramArguments(), ProgramPath, SettingsFileName);
}

QString SelectLanguageCode()
{
  QString Code = ReadLanguageSetting();
  if (Code.isEmpty())
    Code = UserLanguageCode();
  LanguageCode = Code;
  return Code;
}

void SetUpTranslation(const QString& SettingsFolder, const QString& SettingsFile, const QStringList& Domains)
{
  // An empty SettingsFile falls back to ProgramName + ".cfg".
  const QString Name = SettingsFile.isEmpty() ? ProgramName + QStringLiteral(".cfg") : SettingsFile;
  // A relative folder lies below AppDataPath: "Keldra6/" becomes "<AppDataPath>/Keldra6/". An
  // absolute "/srv/k" stays as it is and gets its '/' on the next line.
  const QString Folder =
      HasDriveOrRoot(SettingsFolder) ? SettingsFolder : WithTrailingDelimiter(AppDataPath()) + SettingsFolder;
  // This must come before SelectLanguageCode, since ReadLanguageSetting reads SettingsFileName and
  // may move it.
  SettingsFileName = WithTrailingDelimiter(Folder) + Name;
  for (const QString& Domain : Domains)
    AddTextDomain(Domain);
  // The domains are registered before UseLanguage is called with the chosen code.
  UseLanguage(SelectLanguageCode(), LocaleFolders());
}
