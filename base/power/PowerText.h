#pragma once

#include <QString>

// The reasons the power requests give themselves (a bus that cannot be
// reached or does not answer, a stop) are English message ids of the core
// library's domain "Units", marked PowerText. Until a translation is set
// they stay English; the core library sets its own with its language.
void SetPowerTextTranslation(QString (*Translate)(const char* MsgId));

// MsgId as the user reads it.
QString PowerText(const char* MsgId);
