#pragma once

// Driving modal dialogs from Qt tests: the test arranges what to do with the
// next dialog, then calls the code that opens it.

#include "dialogs/TKeldraDialog.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QTest>

#include <functional>
#include <memory>

// Runs Act on the next modal dialog once it is shown, from inside its event
// loop; the dialogs open when it is called do not count, so Act may arrange
// for a dialog it opens in turn. A dialog still open 10 s later is closed
// with -99, so that a fault fails the test instead of hanging it.
inline void WhenDialogOpens(std::function<void(QDialog*)> Act)
{
  QList<QPointer<QWidget>> Before;
  for (QWidget* Window : QApplication::topLevelWidgets())
    if (Window->isVisible())
      Before << Window;
  // Looks for the dialog every 10 ms for up to 3 s; the pending timer holds
  // the look-up, which holds itself only weakly.
  using TTry = std::function<void(int)>;
  auto Try = std::make_shared<TTry>();
  *Try = [Act = std::move(Act), Before, Weak = std::weak_ptr<TTry>(Try)](int Left) {
    QPointer<QDialog> Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!Dialog || Before.contains(QPointer<QWidget>(Dialog.data()))) {
      if (Left <= 0)
        QFAIL("no dialog opened");
      else if (auto Self = Weak.lock())
        QTimer::singleShot(10, [Self, Left] { (*Self)(Left - 1); });
      return;
    }
    QTimer::singleShot(10000, Dialog, [Dialog] {
      if (Dialog)
        Dialog->done(-99);
    });
    QVERIFY(QTest::qWaitForWindowExposed(Dialog));
    Act(Dialog);
  };
  QTimer::singleShot(0, [Try] { (*Try)(300); });
}

// The text of the message box Box; fails the test when Box shows none.
inline QString MessageBoxText(const QDialog* Box)
{
  const auto* Info = Box->findChild<const TDialogText*>(QStringLiteral("stInfo"));
  if (!Info) {
    QTest::qFail("not a message box", __FILE__, __LINE__);
    return {};
  }
  return Info->Text();
}
