#include "dialogs/TKeldraDialog.h"

#include "common/BuConsts.h"
#include "common/AesLib.h"
#include "common/InitProg.h"
#include "common/StopSignals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <optional>

namespace {

constexpr const char* ModalResultProperty = "keldraModalResult";
constexpr const char* RadioGroupProperty = "keldraRadioGroup";

std::function<void(const QString&)>& NonInteractiveLog()
{
  static std::function<void(const QString&)> Log;
  return Log;
}

// An answer queued by a test: a modal result, or a password with mrOk.
struct TQueuedAnswer
{
  int Result = mrNone;
  std::optional<QString> Password;
};

std::deque<TQueuedAnswer>& QueuedAnswers()
{
  static std::deque<TQueuedAnswer> Answers;
  return Answers;
}

std::function<void(const QString&)>& QueuedAnswerLog()
{
  static std::function<void(const QString&)> Log;
  return Log;
}

// Takes the first queued answer for the dialog of Text.
TQueuedAnswer TakeAnswer(const QString& Text)
{
  TQueuedAnswer Answer = std::move(QueuedAnswers().front());
  QueuedAnswers().pop_front();
  if (const auto& Log = QueuedAnswerLog())
    Log(Text);
  return Answer;
}

// The unattended answer, with Text written to stderr and the log.
bool AnswerUnattended(const QString& Text, int UnattendedResult, int& Result)
{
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
  Widget->setAccessibleName(Translated(Widget->accessibleName(), Domain));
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

// The radio buttons that exclude each other together with Radio: its button
// group, else its auto-exclusive siblings.
QList<QAbstractButton*> ExclusiveGroupOf(QRadioButton* Radio)
{
  if (QButtonGroup* Group = Radio->group())
    return Group->exclusive() ? Group->buttons() : QList<QAbstractButton*>{Radio};
  if (!Radio->autoExclusive() || !Radio->parentWidget())
    return {Radio};
  QList<QAbstractButton*> Members;
  for (QRadioButton* Sibling : Radio->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
    if (Sibling->autoExclusive() && !Sibling->group())
      Members << Sibling;
  return Members;
}

// Only the checked member of Radio's group is a Tab stop; all are while none
// is checked. Every member stays reachable by click and by the arrow keys.
void UpdateRadioTabStops(QRadioButton* Radio)
{
  const QList<QAbstractButton*> Members = ExclusiveGroupOf(Radio);
  const bool AnyChecked = std::any_of(Members.begin(), Members.end(),
                                      [](const QAbstractButton* Member) { return Member->isChecked(); });
  for (QAbstractButton* Member : Members)
    Member->setFocusPolicy(!AnyChecked || Member->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

bool IsTabStop(const QWidget* Widget, const QWidget* Form)
{
  return Widget->isVisibleTo(Form) && Widget->isEnabled() && (Widget->focusPolicy() & Qt::TabFocus);
}

// The program's name for a dialog without a title.
QString ProgramTitle()
{
  return ProgramVersionInfo.InternalName.isEmpty() ? ProgramName : ProgramVersionInfo.InternalName;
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
  // The session ends, or the display went: nobody is left to answer.
  if (SessionEndSignal() != 0 || DisplayLost())
    return true;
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
  QueuedAnswers().push_back({Result, std::nullopt});
}

void SetNextPasswordAnswer(const QString& Password)
{
  QueuedAnswers().push_back({mrOk, Password});
}

int PendingAnswers()
{
  return int(QueuedAnswers().size());
}

void SetQueuedAnswerLog(std::function<void(const QString&)> Log)
{
  QueuedAnswerLog() = std::move(Log);
}

void ClearAnswers()
{
  for (TQueuedAnswer& Answer : QueuedAnswers())
    if (Answer.Password)
      Wipe(*Answer.Password);
  QueuedAnswers().clear();
}

QString UnattendedText(const QString& Title, const QString& Text)
{
  const QString Name = Title.isEmpty() ? ProgramTitle() : Title;
  return Name.isEmpty() ? Text : Name + QStringLiteral(": ") + Text;
}

bool AnswerWithoutDialog(const QString& Text, int UnattendedResult, int& Result)
{
  // A password is meant for a password question: a box that meets one is
  // not the dialog the test expected, and answers as if nobody had queued.
  const std::deque<TQueuedAnswer>& Answers = QueuedAnswers();
  if (!Answers.empty() && !Answers.front().Password) {
    Result = TakeAnswer(Text).Result;
    return true;
  }
  return AnswerUnattended(Text, UnattendedResult, Result);
}

bool AnswerPasswordWithoutDialog(const QString& Text, int& Result, QString& Password)
{
  if (!QueuedAnswers().empty()) {
    TQueuedAnswer Answer = TakeAnswer(Text);
    Result = Answer.Result;
    if (Answer.Password) {
      Password = *Answer.Password;
      Wipe(*Answer.Password);
    }
    return true;
  }
  return AnswerUnattended(Text, mrCancel, Result);
}

QWidget* DialogParent()
{
  return QApplication::activeWindow();
}

// --- TDialogText ---

TDialogText::TDialogText(QWidget* Parent) : QTextEdit(Parent)
{
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  // The window shows through, as behind a label.
  viewport()->setAutoFillBackground(false);
  document()->setDocumentMargin(0);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setTabChangesFocus(true);
  // Set after the interaction flags, which choose a policy of their own.
  setFocusPolicy(Qt::ClickFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TDialogText::SetText(const QString& Text)
{
  QString Lines = Text;
  Lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Lines.replace(u'\r', u'\n');
  setPlainText(Lines);
  UpdateScrollBar();
  updateGeometry();
}

void TDialogText::resizeEvent(QResizeEvent* Event)
{
  UpdateScrollBar();
  QTextEdit::resizeEvent(Event);
}

void TDialogText::UpdateScrollBar()
{
  // A bar shown while the widget was narrower would stay: the width it takes
  // wraps the text to one more line, which then needs the bar.
  setVerticalScrollBarPolicy(TextHeight(width()) <= height() ? Qt::ScrollBarAlwaysOff
                                                             : Qt::ScrollBarAsNeeded);
}

QString TDialogText::Text() const
{
  return toPlainText();
}

void TDialogText::SetLimits(int MinWidth, int MaxWidth, int MaxHeight)
{
  FMaxWidth = std::max(MaxWidth, 1);
  FMinWidth = std::min(MinWidth, FMaxWidth);
  FMaxHeight = std::max(MaxHeight, 1);
  updateGeometry();
}

int TDialogText::TextHeight(int Width) const
{
  QTextDocument Measure;
  Measure.setDefaultFont(font());
  Measure.setDocumentMargin(0);
  Measure.setDefaultTextOption(document()->defaultTextOption());
  Measure.setPlainText(toPlainText());
  Measure.setTextWidth(std::max(Width - 2 * frameWidth(), 1));
  return int(std::ceil(Measure.size().height())) + 2 * frameWidth();
}

QSize TDialogText::sizeHint() const
{
  QTextDocument Measure;
  Measure.setDefaultFont(font());
  Measure.setDocumentMargin(0);
  Measure.setPlainText(toPlainText());
  // Qt's ideal width leaves out the caret's pixel at the end of a line.
  const int Natural = int(std::ceil(Measure.idealWidth())) + 1 + 2 * frameWidth();
  int Width = std::clamp(Natural, FMinWidth, FMaxWidth);
  const int Height = TextHeight(Width);
  if (Height <= FMaxHeight)
    return {Width, Height};
  // Scrolled: the scroll bar goes beside the text while there is room.
  Width = std::min(Width + verticalScrollBar()->sizeHint().width(), FMaxWidth);
  return {Width, FMaxHeight};
}

QSize TDialogText::minimumSizeHint() const
{
  return {std::min(FMinWidth, FMaxWidth), std::min(fontMetrics().lineSpacing(), FMaxHeight)};
}

int TDialogText::heightForWidth(int Width) const
{
  return std::min(TextHeight(Width), FMaxHeight);
}

// --- TKeldraDialog ---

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
  FDefaultButton = Button;
  ShowAsDefault(Button);
}

void TKeldraDialog::ShowAsDefault(QPushButton* Button)
{
  // The buttons of this form, not those of forms it owns (a find dialog).
  for (QPushButton* Each : findChildren<QPushButton*>())
    if (Each != Button && Each->window() == this)
      Each->setDefault(false);
  if (Button)
    Button->setDefault(true);
}

void TKeldraDialog::SetCancelButton(QPushButton* Button)
{
  FCancelButton = Button;
}

void TKeldraDialog::MakeOkCancel(QPushButton*& Ok, QPushButton*& Cancel, const QString& OkText,
                                 const QString& CancelText, QWidget* Parent)
{
  QWidget* Owner = Parent ? Parent : this;
  Ok = new QPushButton(OkText, Owner);
  Ok->setObjectName(QStringLiteral("OKBtn"));
  Cancel = new QPushButton(CancelText, Owner);
  Cancel->setObjectName(QStringLiteral("CancelBtn"));
  SetModalResult(Ok, mrOk);
  SetModalResult(Cancel, mrCancel);
  SetDefaultButton(Ok);
  SetCancelButton(Cancel);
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
  SetReadOnlyTabStops(this, ScreenReaderFlag);
  FormShow();
  ConnectRadioGroups();
  FocusFirstControl();
  FitLayoutHeight();
  FitWorkArea();
  CenterFormAsPlaced(this, FDefaultMonitor);
  KeepFormOnMonitor(this);
  if (!FPreviewing) {
    qApp->installEventFilter(this);
    FPreviewing = true;
  }
}

void TKeldraDialog::FocusFirstControl()
{
  if (const QWidget* Focused = focusWidget(); Focused && IsTabStop(Focused, this))
    return;
  for (QWidget* Widget = nextInFocusChain(); Widget && Widget != this; Widget = Widget->nextInFocusChain())
    if (Widget->window() == this && IsTabStop(Widget, this) && !qobject_cast<QAbstractButton*>(Widget)) {
      Widget->setFocus(Qt::OtherFocusReason);
      return;
    }
  for (QPushButton* Button : {FDefaultButton.data(), FCancelButton.data()})
    if (Button && IsTabStop(Button, this)) {
      Button->setFocus(Qt::OtherFocusReason);
      return;
    }
  focusNextChild();
}

void TKeldraDialog::ConnectRadioGroups()
{
  for (QRadioButton* Radio : findChildren<QRadioButton*>()) {
    if (!Radio->property(RadioGroupProperty).isValid()) {
      Radio->setProperty(RadioGroupProperty, true);
      connect(Radio, &QRadioButton::toggled, this, [Radio] { UpdateRadioTabStops(Radio); });
    }
    UpdateRadioTabStops(Radio);
  }
}

void TKeldraDialog::FitLayoutHeight()
{
  // Qt keeps no minimum height for a window whose layout's height depends on
  // its width (a wrapped TDialogText); the style's polish may have changed
  // the size hints since the form measured itself.
  QLayout* Layout = layout();
  if (!Layout || !Layout->hasHeightForWidth())
    return;
  const int Needed = Layout->totalHeightForWidth(width());
  if (Needed <= height())
    return;
  if (minimumSize() == maximumSize())
    setFixedSize(width(), Needed);
  else
    resize(width(), Needed);
}

void TKeldraDialog::FitWorkArea()
{
  const QSize Fit = size().boundedTo(DialogSizeLimit(this, 100));
  if (Fit == size())
    return;
  if (minimumSize() == maximumSize())
    setFixedSize(Fit);
  else
    setMinimumSize(minimumSize().boundedTo(Fit));
  resize(Fit);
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
  // button is pressed from any other control. Decided from the focus, not
  // from the look: the focus may come back to a window while it is inactive
  // (a form of its own just closed, no window manager), and no focus event
  // then restores the look of the default button.
  const bool Enter = (Event->key() == Qt::Key_Return && Event->modifiers() == Qt::NoModifier) ||
                     (Event->key() == Qt::Key_Enter && Event->modifiers() == Qt::KeypadModifier);
  if (Enter) {
    auto* Target = qobject_cast<QPushButton*>(focusWidget());
    if (!Target || !Target->isEnabled())
      Target = FDefaultButton;
    if (Target && Target->isVisible() && Target->isEnabled())
      Target->click();
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}

bool TKeldraDialog::eventFilter(QObject* Watched, QEvent* Event)
{
  if (Watched->isWidgetType() && static_cast<QWidget*>(Watched)->window() == this) {
    if (Event->type() == QEvent::KeyPress)
      return PreviewKey(static_cast<QKeyEvent*>(Event));
    // Enter clicks the focused push button, so it is the one that looks
    // like the default.
    if (Event->type() == QEvent::FocusIn) {
      auto* Button = qobject_cast<QPushButton*>(Watched);
      ShowAsDefault(Button ? Button : FDefaultButton.data());
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> Buttons)
{
  auto* Row = new QHBoxLayout;
  Row->addStretch();
  for (QWidget* Button : Buttons)
    Row->addWidget(Button);
  return Row;
}

#include "moc_TKeldraDialog.cpp"
