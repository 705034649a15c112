/*
 * PowerText passes each message id through the translation function set last, or returns it as
 * UTF-8 when none is set.
 */
#include "base/power/PowerText.h"

#include <atomic>

namespace {

std::atomic<QString (*)(const char*)> PowerTranslation = nullptr;

} // namespace

void SetPowerTextTranslation(QString (*Translate)(const char* MsgId))
{
  PowerTranslation = Translate;
}

QString PowerText(const char* MsgId)
{
  // The function is loaded once, so a concurrent set cannot change it between the test and the
  // call.
  QString (*const Translate)(const char*) = PowerTranslation;
  return Translate ? Translate(MsgId) : QString::fromUtf8(MsgId);
}
