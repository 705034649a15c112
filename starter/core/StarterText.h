#pragma once

#include "common/Translate.h"

#include <QString>

// A text of KeldraStarter, translated in its own text domain.
inline QString StarterText(const char* MsgId)
{
  return TranslateText("KeldraStarter", MsgId);
}
