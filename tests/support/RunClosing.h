#pragma once

// What closing a program's main window does while a run is under way, the
// same in every program that runs work from its window: the close asks;
// No keeps the window and the run; Yes ends the run (stopped, or waited for
// where the program cannot stop it) and closes the window once it has
// ended. Each program's window test starts a run of its own and checks the
// answers here while the run is under way, then what the end of the run
// leaves (the run stopped, or done; the window closed).

#include "dialogs/TKeldraDialog.h"
#include "tests/support/DialogWatch.h"

#include <QString>
#include <QTest>
#include <QWidget>

#include <functional>

// Closes Window while Running answers true: answered No, then Yes, then once
// more while the close waits. Every close leaves the window open; the two
// answers are taken by Question and nothing else is asked.
inline void CloseDuringRun(QWidget* Window, const std::function<bool()>& Running, const QString& Question,
                           TDialogWatch& Watch)
{
  const qsizetype Asked = Watch.Answered.size();
  QVERIFY(Running());
  SetNextAnswer(mrNo);
  QVERIFY2(!Window->close(), "No keeps the window");
  QCOMPARE(Watch.Answered.size(), Asked + 1);
  QVERIFY2(Watch.Answered.last().contains(Question), qPrintable(Watch.Answered.last()));
  QVERIFY(Window->isVisible());
  QVERIFY2(Running(), "No lets the run go on");

  SetNextAnswer(mrYes);
  QVERIFY2(!Window->close(), "the window closes when the run has ended");
  QCOMPARE(Watch.Answered.size(), Asked + 2);
  QVERIFY2(Watch.Answered.last().contains(Question), qPrintable(Watch.Answered.last()));
  QVERIFY(Window->isVisible());
  // A close while one waits asks nothing more.
  QVERIFY(!Window->close());
  QCOMPARE(Watch.Answered.size(), Asked + 2);
  QCOMPARE(PendingAnswers(), 0);
}
