#include "common/LangUtils.h"

#include "common/InitProg.h"
#include "common/PathUtils.h"
#include "common/Translate.h"
#include "base/power/TPowerBackend.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The start-up state comes back when a test ends: English texts, no
// configuration file, no language code.
struct TStartUpStateAfterwards
{
  ~TStartUpStateAfterwards()
  {
    UseLanguage(QString(), {});
    SettingsFileName.clear();
    LanguageCode.clear();
  }
};

void WriteLangId(const QString& FileName, const char* LangId)
{
  QDir().mkpath(FileName.left(FileName.lastIndexOf(u'/')));
  WriteFileBytes(FileName,
                 Utf16LeBytes(QStringLiteral("[Language]\r\nLangID=") + QString::fromLatin1(LangId)));
}

} // namespace

TEST(LangUtils, ReadLanguageSettingAppliesTheOptions)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Root = Dir.path();
  const QString Settings = Root + QStringLiteral("/settings/Keldra.cfg");
  const QString Program = Root + QStringLiteral("/prog/");
  WriteLangId(Settings, "nl");
  WriteLangId(Root + QStringLiteral("/cfg/Keldra.cfg"), "es");
  WriteLangId(Program + QStringLiteral("Keldra.cfg"), "pt-BR");
  TEnvironment Env;
  Env.Set("TEMP", Root.toLocal8Bit().constData());

  const QString Cwd = QDir::currentPath();
  struct TCase
  {
    QStringList Arguments;
    const char* Code;
    QString SettingsFile;
  } const Cases[] = {
      {{}, "nl", Settings},
      {{QStringLiteral("/LANG:fr-FR")}, "fr", Settings},
      {{QStringLiteral("-l:it")}, "it", Settings},
      {{QStringLiteral("/lang:de"), QStringLiteral("/lang:fr")}, "fr", Settings},
      {{QStringLiteral("/lang:")}, "nl", Settings},
      // Names are not options: neither a file nor "/" is /portable.
      {{QStringLiteral("/"), Root}, "nl", Settings},
      {{QStringLiteral("/ini:") + Root + QStringLiteral("/cfg/KeldraMail.ini")},
       "es",
       Root + QStringLiteral("/cfg/Keldra.cfg")},
      {{QStringLiteral("/ini:") + Root + QStringLiteral("/cfg/")},
       "es",
       Root + QStringLiteral("/cfg/Keldra.cfg")},
      {{QStringLiteral("/ini:%TEMP%/cfg/x.ini")}, "es", Root + QStringLiteral("/cfg/Keldra.cfg")},
      {{QStringLiteral("/LANG:fr"), QStringLiteral("/ini:") + Root + QStringLiteral("/cfg/")},
       "fr",
       Root + QStringLiteral("/cfg/Keldra.cfg")},
      {{QStringLiteral("/ini:x.ini")}, "nl", Settings},
      {{QStringLiteral("/ini:rel/x.ini")}, "", Cwd + QStringLiteral("/rel/Keldra.cfg")},
      {{QStringLiteral("/portable")}, "pt", Program + QStringLiteral("Keldra.cfg")},
      {{QStringLiteral("/portable"), QStringLiteral("/ini:Sub/My.ini")},
       "",
       Program + QStringLiteral("Sub/My.cfg")},
      {{QStringLiteral("/ini:Sub/My.ini"), QStringLiteral("-p")}, "", Program + QStringLiteral("Sub/My.cfg")},
      {{QStringLiteral("/port"), QStringLiteral("/ini:My.ini")}, "", Program + QStringLiteral("My.cfg")},
  };
  for (const TCase& Case : Cases) {
    QString SettingsFile = Settings;
    EXPECT_EQ(ReadLanguageSetting(Case.Arguments, Program, SettingsFile), QLatin1String(Case.Code))
        << Case.Arguments.join(u' ').toStdString();
    EXPECT_EQ(SettingsFile, Case.SettingsFile) << Case.Arguments.join(u' ').toStdString();
  }
}

TEST(LangUtils, ExpandEnvVars)
{
  TEnvironment Env;
  Env.Set("KELDRA_A", "x");
  Env.Set("KELDRA_B", "%KELDRA_A%");
  Env.Set("UNDEFINED_VAR", nullptr);
  struct TCase
  {
    const char* Text;
    const char* Expanded;
  } const Cases[] = {
      {"a%b", "a%b"},
      {"%UNDEFINED_VAR%/x", "/x"},
      {"%%", ""},
      {"%KELDRA_A%/%KELDRA_A%", "x/x"},
      {"%KELDRA_A%%KELDRA_A%", "xx"},
      {"a%KELDRA_A%b%", "axb%"},
      {"%keldra_a%", ""},
      // The value of a name is not searched again, the rest of the text is.
      {"%KELDRA_B%", "%KELDRA_A%"},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(ExpandEnvVars(QString::fromUtf8(Case.Text)), QString::fromUtf8(Case.Expanded)) << Case.Text;
}

TEST(LangUtils, UserLanguageCodeFromTheLocale)
{
  struct TCase
  {
    const char* Language;
    const char* All;
    const char* Messages;
    const char* Lang;
    const char* Code;
  } const Cases[] = {
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", "de"}, {"", "", nullptr, "de_DE.UTF-8", "de"},
      {"fr:de", nullptr, nullptr, "de_DE.UTF-8", "fr"}, {nullptr, "POSIX", nullptr, "de_DE.UTF-8", "en"},
      {nullptr, nullptr, nullptr, "C.UTF-8", "en"},     {nullptr, nullptr, "sr_RS@latin", "de_DE", "hr"},
      {nullptr, nullptr, nullptr, "he_IL.UTF-8", "en"}, {nullptr, nullptr, nullptr, "fil_PH", "en"},
      {nullptr, nullptr, nullptr, nullptr, "en"},
  };
  for (const TCase& Case : Cases) {
    TEnvironment Env;
    Env.Set("LANGUAGE", Case.Language);
    Env.Set("LC_ALL", Case.All);
    Env.Set("LC_MESSAGES", Case.Messages);
    Env.Set("LANG", Case.Lang);
    EXPECT_EQ(UserLanguageCode(), QLatin1String(Case.Code)) << Case.Code;
  }
}

TEST(LangUtils, LangIdToIsoCode)
{
  struct TCase
  {
    std::uint16_t LangId;
    const char* Code;
  } const Cases[] = {
      {0x0407, "de"}, {0x0807, "de"}, {0x0409, "en"}, {0x040D, "en"}, {0x081A, "hr"},
      {0x0001, "ar"}, {146, "ku"},    {0x0000, "en"}, {0xFFFF, "en"},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(LangIdToIsoCode(Case.LangId), QLatin1String(Case.Code)) << Case.LangId;
}

TEST(LangUtils, TranslationFollowsTheChosenLanguage)
{
  TStartUpStateAfterwards Restore;
  AddTextDomain(QStringLiteral("Units"));
  const QStringList Folders = {QDir::temp().filePath(QStringLiteral("no-such-locale")),
                               QStringLiteral(KELDRA_LOCALE_DIR)};

  UseLanguage(QStringLiteral("de"), Folders);
  EXPECT_EQ(UnitsText("Error writing to \"%1\"").arg(QStringLiteral("a.ini")),
            QStringLiteral("Fehler beim Schreiben in \"a.ini\""));
  EXPECT_EQ(UnitsText("Cannot open file \"%1\". %2"),
            QString::fromUtf8("Die Datei \"%1\" kann nicht ge\xC3\xB6"
                              "ffnet werden. %2"));
  // A domain without a catalog finds the text through the registered domains.
  EXPECT_EQ(TranslateText("KeldraRestore", "Error code"), QStringLiteral("Fehlercode"));
  EXPECT_EQ(UnitsText("A text nobody translated"), QStringLiteral("A text nobody translated"));
  // The power layer below gives its own reasons in the same language.
  TEnvironment Setting;
  Setting.Set("KELDRA_POWER_BACKEND", nullptr);
  Setting.Set("DBUS_SYSTEM_BUS_ADDRESS", "tcp:host=localhost,port=1");
  EXPECT_EQ(CreatePowerBackend()->Suspend().ErrorText,
            QStringLiteral("Keine verwendbare Adresse des Busses: \"tcp:host=localhost,port=1\""));

  struct TCase
  {
    const char* Language;
    const char* Text;
  } const Cases[] = {
      {"DE", "Fehlercode"}, {"en", "Error code"}, {"", "Error code"},
      {"fr", "Error code"}, {"..", "Error code"}, {"de/../de", "Error code"},
  };
  for (const TCase& Case : Cases) {
    UseLanguage(QLatin1String(Case.Language), Folders);
    EXPECT_EQ(UnitsText("Error code"), QLatin1String(Case.Text)) << Case.Language;
  }
}

TEST(LangUtils, SetUpTranslationNamesTheConfigurationFile)
{
  TStartUpStateAfterwards Restore;
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString AppData = WithTrailingDelimiter(AppDataPath());
  struct TCase
  {
    QString Folder;
    QString File;
    QString SettingsFile;
  } const Cases[] = {
      {Dir.path(), QStringLiteral("Keldra.cfg"), Dir.path() + QStringLiteral("/Keldra.cfg")},
      {QStringLiteral("Keldra6/"), QStringLiteral("Keldra.cfg"),
       AppData + QStringLiteral("Keldra6/Keldra.cfg")},
      {Dir.path() + u'/', QString(), Dir.path() + u'/' + ProgramName + QStringLiteral(".cfg")},
  };
  for (const TCase& Case : Cases) {
    WriteLangId(Case.SettingsFile, "it");
    SetUpTranslation(Case.Folder, Case.File, {QStringLiteral("Units")});
    EXPECT_EQ(SettingsFileName, Case.SettingsFile);
    EXPECT_EQ(LanguageCode, QStringLiteral("it")) << Case.SettingsFile.toStdString();
  }
}
