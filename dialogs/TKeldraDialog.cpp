#include "dialogs/TKeldraDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <cstdio>
#include <optional>

namespace {

constexpr const char* ModalResultProperty = "keldraModalResult";

std::function<void(const QString&)>& NonInteractiveLog()
{
  static std::function<void(const QString&)> Log;
  return Log;
}

std::optional<int>& NextAnswer()
{
  static std::optional<int> Answer;
  return Answer;
}

QString Translated(const QString& Text, const char* Domain)
{
  return Text.isEmpty() ? Text : TranslateText(Domain, Text.toUtf8().constData());
}

void TranslateOne(QWidget* Widget, const char* Domain)
{
  if (Widget->isWindow())
    Widget->setWindowTitle(Translated(Widget->windowTitle(), Domain));
  Widget->setToolTip(Translated(Widget->toolTip(), Domain));
  Widget->setWhatsThis(Translated(Widget->whatsThis(), Domain));
  if (auto* Label = qobject_cast<QLabel*>(Widget))
    Label->setText(Translated(Label->text(), Domain));
  else if (auto* Button = qobject_cast<QAbstractButton*>(Widget))
    Button->setText(Translated(Button->text(), Domain));
  else if (auto* Group = qobject_cast<QGroupBox*>(Widget))
    Group->setTitle(Translated(Group->title(), Domain));
  else if (auto* Edit = qobject_cast<QLineEdit*>(Widget))
    Edit->setPlaceholderText(Translated(Edit->placeholderText(), Domain));
  else if (auto* Tabs = qobject_cast<QTabWidget*>(Widget))
    for (int I = 0; I < Tabs->count(); ++I) {
      Tabs->setTabText(I, Translated(Tabs->tabText(I), Domain));
      Tabs->setTabToolTip(I, Translated(Tabs->tabToolTip(I), Domain));
    }
}

} // namespace

void TranslateWidgetTexts(QWidget* Root, const char* Domain)
{
  TranslateOne(Root, Domain);
  for (QWidget* Child : Root->findChildren<QWidget*>())
    TranslateOne(Child, Domain);
}

bool IsNonInteractive()
{
  const QByteArray Flag = qgetenv("KELDRA_NONINTERACTIVE");
  if (!Flag.isEmpty() && Flag != "0")
    return true;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    return true;
  const QString Platform = QGuiApplication::platformName();
  if (Platform == u"offscreen" || Platform == u"minimal")
    return false;
  return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void SetNonInteractiveLog(std::function<void(const QString&)> Log)
{
  NonInteractiveLog() = std::move(Log);
}

void SetNextAnswer(int Result)
{
  NextAnswer() = Result;
}

QString UnattendedText(const QString& Title, const QString& Text)
{
  return Title.isEmpty() ? Text : Title + QStringLiteral(": ") + Text;
}

bool AnswerWithoutDialog(const QString& Text, int UnattendedResult, int& Result)
{
  if (NextAnswer()) {
    Result = *NextAnswer();
    NextAnswer().reset();
    return true;
  }
  if (!IsNonInteractive())
    return false;
  QString Line = Text;
  Line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  std::fprintf(stderr, "%s\n", Line.toUtf8().constData());
  std::fflush(stderr);
  if (const auto& Log = NonInteractiveLog())
    Log(Text);
  Result = UnattendedResult;
  return true;
}

QWidget* DialogParent()
{
  return QApplication::activeWindow();
}

TKeldraDialog::TKeldraDialog(QWidget* Parent) : QDialog(Parent) {}

void TKeldraDialog::SetModalResult(QAbstractButton* Button, int Result)
{
  const bool Bound = Button->property(ModalResultProperty).isValid();
  Button->setProperty(ModalResultProperty, Result);
  if (Bound)
    return;
  connect(Button, &QAbstractButton::clicked, this, [this, Button] {
    const int ButtonResult = Button->property(ModalResultProperty).toInt();
    if (ButtonResult != mrNone)
      done(ButtonResult);
  });
}

void TKeldraDialog::SetDefaultButton(QPushButton* Button)
{
  for (QPushButton* Each : findChildren<QPushButton*>())
    if (Each != Button)
      Each->setDefault(false);
  if (Button)
    Button->setDefault(true);
}

void TKeldraDialog::SetCancelButton(QPushButton* Button)
{
  FCancelButton = Button;
}

void TKeldraDialog::reject()
{
  done(mrCancel);
}

void TKeldraDialog::TranslateForm()
{
  TranslateWidgetTexts(this, "dialogs");
}

bool TKeldraDialog::PreviewKey(QKeyEvent* Event)
{
  if (Event->key() != Qt::Key_F11)
    return false;
  ShowFocusedHint();
  return true;
}

void TKeldraDialog::ShowFocusedHint()
{
  const QWidget* Focused = focusWidget();
  if (!Focused)
    return;
  const QString Hint = Focused->toolTip().isEmpty() ? Focused->whatsThis() : Focused->toolTip();
  if (!Hint.isEmpty())
    ShowHintMessage(Hint);
}

void TKeldraDialog::showEvent(QShowEvent* Event)
{
  QDialog::showEvent(Event);
  if (Event->spontaneous())
    return;
  // A push button that took the default on getting the focus would make Enter
  // press whatever button the user tabbed to.
  for (QPushButton* Button : findChildren<QPushButton*>())
    Button->setAutoDefault(false);
  FormShow();
  CenterFormAsPlaced(this, FDefaultMonitor);
  KeepFormOnMonitor(this);
  if (!FPreviewing) {
    qApp->installEventFilter(this);
    FPreviewing = true;
  }
}

void TKeldraDialog::hideEvent(QHideEvent* Event)
{
  if (FPreviewing) {
    qApp->removeEventFilter(this);
    FPreviewing = false;
  }
  QDialog::hideEvent(Event);
}

void TKeldraDialog::keyPressEvent(QKeyEvent* Event)
{
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    if (FCancelButton && FCancelButton->isVisible() && FCancelButton->isEnabled())
      FCancelButton->click();
    Event->accept();
    return;
  }
  // Enter on a focused push button presses that button, as the default
  // button would be pressed from any other control.
  const bool Enter = (Event->key() == Qt::Key_Return && Event->modifiers() == Qt::NoModifier) ||
                     (Event->key() == Qt::Key_Enter && Event->modifiers() == Qt::KeypadModifier);
  if (Enter)
    if (auto* Focused = qobject_cast<QPushButton*>(focusWidget()); Focused && Focused->isEnabled()) {
      Focused->click();
      Event->accept();
      return;
    }
  QDialog::keyPressEvent(Event);
}

bool TKeldraDialog::eventFilter(QObject* Watched, QEvent* Event)
{
  if (Event->type() == QEvent::KeyPress && Watched->isWidgetType() &&
      static_cast<QWidget*>(Watched)->window() == this)
    return PreviewKey(static_cast<QKeyEvent*>(Event));
  return QDialog::eventFilter(Watched, Event);
}
