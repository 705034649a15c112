#pragma once

#include "dialogs/TKeldraDialog.h"

#include <QStringList>
#include <QTest>

// Collects the texts of the dialogs that took a queued answer, and of those
// answered unattended because no answer was queued for them, while it lives.
class TDialogWatch
{
public:
  TDialogWatch()
  {
    ClearAnswers();
    SetQueuedAnswerLog([this](const QString& Text) { Answered << Text; });
    SetNonInteractiveLog([this](const QString& Text) { Unexpected << Text; });
  }
  ~TDialogWatch()
  {
    SetQueuedAnswerLog(nullptr);
    SetNonInteractiveLog(nullptr);
    ClearAnswers();
  }
  TDialogWatch(const TDialogWatch&) = delete;
  TDialogWatch& operator=(const TDialogWatch&) = delete;

  QStringList Answered;
  QStringList Unexpected;
};

// Fails the current test when a dialog came that nobody expected, or an
// answer was queued for a dialog that never came.
#define VERIFY_DIALOGS(Watch)                                                                                \
  do {                                                                                                       \
    QVERIFY2((Watch).Unexpected.isEmpty(),                                                                   \
             qPrintable(QStringLiteral("unexpected dialogs: ") + (Watch).Unexpected.join(QStringLiteral(" | ")))); \
    QCOMPARE(PendingAnswers(), 0);                                                                           \
  } while (false)
