#pragma once

// Helpers for Qt tests that drive the suite's modal forms.

#include "dialogs/TKeldraDialog.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QTest>

#include <functional>

// Runs Act on the next modal form once it is shown, from inside its event
// loop; a form still open 5 s later is closed with -99, together with any box
// it opened on top, so that a fault fails the test instead of hanging it.
inline void WhenFormOpens(std::function<void(TKeldraDialog*)> Act)
{
  QTimer::singleShot(0, [Act = std::move(Act)] {
    QPointer<TKeldraDialog> Form = qobject_cast<TKeldraDialog*>(QApplication::activeModalWidget());
    if (!Form) {
      QFAIL("no form opened");
      return;
    }
    QTimer::singleShot(5000, Form, [Form] {
      while (auto* Top = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        Top->done(-99);
        if (Top == Form)
          break;
      }
    });
    QVERIFY(QTest::qWaitForWindowExposed(Form));
    Act(Form);
  });
}
