#pragma once

#include <QString>

// Translated text of MsgId in a text domain; the English MsgId itself when no
// catalog of the chosen language holds it. MsgId is UTF-8.
QString TranslateText(const char* Domain, const char* MsgId);

// The texts of the shared non-visual units live in the domain "Units".
inline QString UnitsText(const char* MsgId)
{
  return TranslateText("Units", MsgId);
}
