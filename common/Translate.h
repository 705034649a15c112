#pragma once

#include <QString>
#include <QStringList>

// Translated text of MsgId in a text domain; the English MsgId itself when no
// catalog of the chosen language holds it. MsgId is UTF-8. The catalog of
// Domain is searched first, then those of the registered text domains in the
// order they were registered. Safe to call from any thread.
QString TranslateText(const char* Domain, const char* MsgId);

// Marks MsgId for the translation templates where it is kept untranslated,
// in a table, and translated where it is shown; the value is MsgId itself.
constexpr const char* TextId(const char* MsgId)
{
  return MsgId;
}

// The texts of the shared non-visual units live in the domain "Units".
inline QString UnitsText(const char* MsgId)
{
  return TranslateText("Units", MsgId);
}

// Registers Domain as a text domain searched for every text after the text's
// own domain. A name already registered is not added again.
void AddTextDomain(const QString& Domain);

// Switches every text to Language. The catalogs are the files <domain>.mo in
// <folder>/<language>/LC_MESSAGES of each of LocaleFolders, <language> being
// Language in lower case; for a domain found in several folders the earlier
// folder wins. An empty Language, or one that is not made of ASCII letters
// alone (it names a folder), loads nothing: every text is then English.
// Meant to be called at start-up; texts being translated meanwhile on other
// threads see either the old or the new language.
void UseLanguage(const QString& Language, const QStringList& LocaleFolders);
