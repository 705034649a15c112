#pragma once

#include "common/Translate.h"

#include <QString>

// A text of KeldraMail, translated in its own text domain.
inline QString KeldraMailText(const char* MsgId)
{
  return TranslateText("KeldraMail", MsgId);
}
