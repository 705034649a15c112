#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// The choice of the interface language at program start and the switch of
// every translated text to it.

// The chosen language code: at most two characters ('de'); set by
// SelectLanguageCode.
extern QString LanguageCode;

// The two-letter code of a Windows language id (its primary language, LangId
// AND 0x3FF); "en" for every id the suite has no code for.
QString LangIdToIsoCode(std::uint16_t LangId);

// The language of the user's locale: the first of the variables LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG that is set and not empty decides. Its leading
// letters ('de' of 'de_DE.UTF-8', of 'de:en') are the language; "C" and
// "POSIX" name none. A language of two letters, lower-cased, is the code when
// it is one of the codes of LangIdToIsoCode ("sr" and "bs" count as "hr",
// "nb" and "nn" as "no"); "en" in every other case.
QString UserLanguageCode();

// Text with every NAME enclosed in percent signs replaced by the value of the
// environment variable NAME (empty when it is not set; "%%" gives nothing).
// The text is searched from the start for a "%" and its partner; the name
// found between them is replaced everywhere in the result, then the search
// goes on after the partner. A "%" without a partner ends the expansion.
// Variable names are case-sensitive, as the system's are.
QString ExpandEnvVars(const QString& Text);

// The language code given by the start-up options or the configuration file;
// the options may move the configuration file SettingsFile.
//
// Arguments are the program's arguments without the program name; options are
// recognised as IsOptionArgument does. Of the options:
// - /lang:xx gives the code, the first two characters of its value (an empty
//   value gives none); a later /lang: wins;
// - /ini:A names the configuration file (A passed through ExpandEnvVars); a
//   later /ini: wins;
// - /portable (any leading part of the word) keeps it beside the program:
//   ProgramFolder stands in for A when no /ini: came before.
// With a non-empty A, SettingsFile moves:
// - A ending with '/': A + the name part of SettingsFile;
// - otherwise the name is the name part of SettingsFile, or with /portable the
//   name part of A with its extension changed to ".cfg"; the folder is the
//   folder part of A when A is absolute; else with /portable ProgramFolder
//   followed by the folder part of A; else the folder of SettingsFile when A
//   holds no '/', or the folder part of A resolved against the current folder.
// Without a code from the options, the code is the first two characters of
// [Language] LangID of SettingsFile (empty when missing or unreadable).
QString ReadLanguageSetting(const QStringList& Arguments, const QString& ProgramFolder,
                            QString& SettingsFile);

// ReadLanguageSetting of the program's own arguments, ProgramPath and
// SettingsFileName.
QString ReadLanguageSetting();

// ReadLanguageSetting, else UserLanguageCode; stored in LanguageCode.
QString SelectLanguageCode();

// Start-up of the translation, before any window exists:
// 1. SettingsFileName := SettingsFolder (below AppDataPath unless absolute),
//    '/' and SettingsFile (ProgramName + ".cfg" when SettingsFile is empty);
// 2. each of Domains is registered as a text domain (AddTextDomain);
// 3. SelectLanguageCode, and every text switches to that language. The
//    catalogs <language>/LC_MESSAGES/<domain>.mo are looked for in the folder
//    "locale" in the program's folder, then in <program folder>/../locale
//    (the build tree), then in <program folder>/../share/locale (an
//    installation: the program in <prefix>/bin); never in the current folder.
void SetUpTranslation(const QString& SettingsFolder, const QString& SettingsFile, const QStringList& Domains);
