#include "common/Translate.h"

// Until a language is loaded every text is its English message id.
QString TranslateText(const char* /*Domain*/, const char* MsgId)
{
  return QString::fromUtf8(MsgId);
}
