/*
 * Shows a question with a set of choice buttons, a closing cancel button and an optional check
 * box, and encodes the answer as one int: the chosen button's index, -1 for cancel (0 when there
 * are no choices), plus SelectOptionBit when the box is ticked. SelectDialogLayout is a pure
 * function of measured metrics. FormShow creates the buttons, runs the layout once with a
 * one-pixel text to learn how much room the text may take, limits the text to that, measures it
 * and runs the layout again. Execute stores the question's parts, runs the dialog modally and
 * builds the result from FResult, which the clicked button sets. RunSelectDialog answers
 * unattended runs without a form; otherwise it makes, runs and deletes a dialog.
 */
#include "dialogs/SelectDlg.h"

#include "dialogs/WinUtils.h"

#include <QAccessible>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <cstdlib>

namespace {

constexpr int DesignWidth = 385;
constexpr int DesignHeight = 145;
constexpr int IconSize = 32;
constexpr int DefaultButtonWidth = 105;
// Columns of buttons are this far apart at any dpi.
constexpr int ButtonGap = 5;

// mtCustom has no title of its own, so an empty ATitle then gives an empty window title.
QString KindTitle(TMsgDlgType DlgType)
{
  switch (DlgType) {
  case mtWarning:
    return DialogsText("Warning");
  case mtError:
    return DialogsText("Error");
  case mtInformation:
    return DialogsText("Information");
  case mtConfirmation:
    return DialogsText("Confirm");
  case mtCustom:
    break;
  }
  return {};
}

QStyle::StandardPixmap KindIcon(TMsgDlgType DlgType)
{
  switch (DlgType) {
  case mtWarning:
    return QStyle::SP_MessageBoxWarning;
  case mtError:
    return QStyle::SP_MessageBoxCritical;
  case mtInformation:
    return QStyle::SP_MessageBoxInformation;
  case mtConfirmation:
  case mtCustom:
    break;
  }
  return QStyle::SP_MessageBoxQuestion;
}

} // namespace

// mtCustom shows no icon and hides the label; mtConfirmation gets the question icon.
void ShowMsgDlgTypeIcon(QLabel* Image, TMsgDlgType DlgType, int Size)
{
  Image->setVisible(DlgType != mtCustom);
  if (DlgType != mtCustom)
    Image->setPixmap(Image->style()->standardIcon(KindIcon(DlgType)).pixmap(Size, Size));
}

// With 3 captions, buttons 0..2 give 0..2 and the cancel button (index 3) gives -1; with no
// captions the lone button gives 0, so it counts as a choice.
int SelectButtonValue(int Index, int Captions)
{
  if (Index < Captions)
    return Index;
  return Captions == 0 ? 0 : -1;
}

int SelectDialogResult(int ButtonValue, bool OptionTicked)
{
  // Cancel (-1) never carries the option bit, whatever the box shows.
  return ButtonValue >= 0 && OptionTicked ? ButtonValue + SelectOptionBit : ButtonValue;
}

TSelectPreSelection DecodePreSelection(int PreSelection, int Captions)
{
  // Zero or a negative value is used as the focus index as it stands; only a positive one carries
  // the option bit, and only its low byte is kept as the index.
  TSelectPreSelection Result{PreSelection, false};
  if (PreSelection > 0) {
    Result.OptionTicked = (PreSelection & SelectOptionBit) != 0;
    Result.FocusIndex = PreSelection & 0xFF;
  }
  // An index out of range focuses the cancel button: with 3 captions, 5 or -1 becomes 3.
  if (Result.FocusIndex < 0 || Result.FocusIndex > Captions)
    Result.FocusIndex = Captions;
  return Result;
}

TSelectDialogLayout SelectDialogLayout(const TSelectDialogMetrics& Metrics)
{
  // Design values are pixels at 96 dpi; at 144 dpi, S(50) is 75.
  const auto S = [&Metrics](int Value) { return MulDiv(Value, Metrics.Dpi, 96); };
  const int BW =
      std::max(S(Metrics.ButtonWidth == 0 ? DefaultButtonWidth : Metrics.ButtonWidth), Metrics.ButtonHint);
  // Room for three button columns: at 96 dpi with the default width, 70 + 3 * 105 = 385, the
  // design width.
  int W = S(70) + 3 * BW;
  const int L = S(50);
  const int M = S(10);
  const int G = S(5);

  TSelectDialogLayout Layout;
  int TW = Metrics.Bold ? MulDiv(Metrics.TextWidth, 5, 4) : Metrics.TextWidth;
  // The text takes at least the width left after the icon column and the margin (385 - 50 - 10 =
  // 325 at 96 dpi); a wider text widens the form instead.
  if (TW < W - L - M)
    TW = W - L - M;
  else
    W = L + TW + M;
  const int TH =
      Metrics.TextHeight > 0 ? Metrics.TextHeight : Metrics.Lines * MulDiv(Metrics.FontHeight, 12, 10);
  Layout.Caption = {L, M, TW, TH + M};

  int Y = Layout.Caption.y() + Layout.Caption.height() + 2 * M;
  const int BH = std::max(MulDiv(Metrics.FontHeight, 24, 10), Metrics.ButtonHeight);
  // The row pitch leaves a gap of 4/26 of a button's height: 26-pixel buttons give rows 30 pixels
  // apart.
  const int RS = MulDiv(BH, 30, 26);
  if (Metrics.HasOption) {
    Layout.Option = {L, Y - M / 2, W - L - M, Metrics.OptionHeight};
    Y += Metrics.OptionHeight;
  }

  const int N = Metrics.Captions;
  // The columns are placed back from the form's right edge, so a wider text moves them right.
  const int X0 = W - 3 * BW - 4 * G;
  const auto Place = [&](int Column) { Layout.Buttons.append({X0 + Column * (BW + ButtonGap), Y, BW, BH}); };
  const int InFullRows = 3 * (N / 3);
  for (int I = 0; I < InFullRows; ++I) {
    Place(I % 3);
    if (I % 3 == 2)
      Y += RS;
  }
  // The rest and the cancel button, which takes the third column.
  const int Rest = N - InFullRows;
  // The last, partial row ends next to cancel: with 4 captions the fourth button goes in column 1
  // and cancel in column 2; with 3, cancel stands alone in a new row.
  for (int J = 0; J < Rest; ++J)
    Place(2 - Rest + J);
  // The rectangles in Buttons follow FButtons' order, choices first and cancel last.
  Place(2);

  Layout.Client = {W, Y + RS + G};
  return Layout;
}

TSelectDialog::TSelectDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::WindowStaysOnTopHint);
  resize(DesignWidth, DesignHeight);

  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  imgIcon->setGeometry(5, 15, IconSize, IconSize);

  // Plain text: the text may quote names from outside, which must never be
  // read as markup.
  stCaption = new TDialogText(this);
  stCaption->setObjectName(QStringLiteral("stCaption"));

  cbOption = new QCheckBox(this);
  cbOption->setObjectName(QStringLiteral("cbOption"));

  // Screen-reader users reach the text with Tab.
  FScreenReader = QAccessible::isActive();

  TranslateForm();
}

int TSelectDialog::Execute(const QPoint& APos, const QString& ATitle, const QString& ACaption,
                           TMsgDlgType DlgType, TFontStyles ACaptionFormat, const TButtonArray& AButtons,
                           const QString& AOption, int ButtonWidth, int PreSelection,
                           const QString& DefaultButton)
{
  setWindowTitle(ATitle.isEmpty() ? KindTitle(DlgType) : ATitle);
  FText = WithCrLf(ACaption);
  cbOption->setText(AOption);
  FCancelCaption = DefaultButton.isEmpty() ? DialogsText("Cancel") : DefaultButton;
  FCaptions = AButtons;
  FButtonWidth = ButtonWidth;
  FPreSelection = PreSelection;
  QFont Font = font();
  Font.setBold(ACaptionFormat.Contains(fsBold));
  Font.setItalic(ACaptionFormat.Contains(fsItalic));
  Font.setUnderline(ACaptionFormat.Contains(fsUnderline));
  Font.setStrikeOut(ACaptionFormat.Contains(fsStrikeOut));
  stCaption->setFont(Font);

  ShowMsgDlgTypeIcon(imgIcon, DlgType, IconSize);

  PlaceFormAt(this, APos, false);
  // The dialog may be destroyed while exec() runs; then none of its members may be touched, and
  // the answer is -1.
  const QPointer<TSelectDialog> Guard(this);
  exec();
  if (!Guard)
    return -1;
  const int Result = SelectDialogResult(FResult, !cbOption->isHidden() && cbOption->isChecked());
  qDeleteAll(FButtons);
  FButtons.clear();
  return Result;
}

void TSelectDialog::FormShow()
{
  const bool WithOption = !cbOption->text().isEmpty();
  const int Captions = int(FCaptions.size());

  // Buttons from an earlier showing are deleted first, so buttons and their click connections
  // never pile up.
  qDeleteAll(FButtons);
  FButtons.clear();
  int ButtonHint = 0;
  int ButtonHeight = 0;
  for (int I = 0; I <= Captions; ++I) {
    auto* Button = new QPushButton(I < Captions ? FCaptions[I] : FCancelCaption, this);
    Button->setObjectName(I < Captions ? QStringLiteral("btChoice%1").arg(I) : QStringLiteral("btCancel"));
    Button->setAutoDefault(false);
    // The widest and tallest size hints let SelectDialogLayout make every button large enough for
    // the longest caption.
    ButtonHint = std::max(ButtonHint, Button->sizeHint().width());
    ButtonHeight = std::max(ButtonHeight, Button->sizeHint().height());
    FButtons.append(Button);
  }

  TSelectDialogMetrics Metrics;
  Metrics.Dpi = MonitorPixelsPerInch(screen());
  Metrics.ButtonWidth = FButtonWidth;
  Metrics.FontHeight = std::abs(QFontInfo(stCaption->font()).pixelSize());
  Metrics.Lines = CountTextLines(FText);
  Metrics.Captions = Captions;
  Metrics.HasOption = WithOption;
  Metrics.OptionHeight = cbOption->sizeHint().height();
  Metrics.ButtonHint = ButtonHint;
  Metrics.ButtonHeight = ButtonHeight;
  // The text wraps within the width a dialog may take and scrolls beyond the
  // height the buttons leave it: the layout of a one-pixel text tells how
  // much that is.
  const QSize Limit = DialogSizeLimit(this);
  // A one-pixel text gives the layout's height without the text, so the text may take the limit's
  // height minus that, with the one pixel added back.
  Metrics.TextHeight = 1;
  const TSelectDialogLayout Bare = SelectDialogLayout(Metrics);
  stCaption->SetText(FText);
  stCaption->SetLimits(0, Limit.width() - Bare.Caption.x() - MulDiv(10, Metrics.Dpi, 96),
                       Limit.height() - Bare.Client.height() + 1);
  const QSize Text = stCaption->sizeHint();
  Metrics.TextWidth = Text.width();
  Metrics.TextHeight = Text.height();
  const TSelectDialogLayout Layout = SelectDialogLayout(Metrics);

  stCaption->setGeometry(Layout.Caption);
  stCaption->setFocusPolicy(FScreenReader ? Qt::StrongFocus : Qt::ClickFocus);

  const TSelectPreSelection Start = DecodePreSelection(FPreSelection, Captions);
  // Unticked first, so a box that is hidden this time never keeps an earlier tick.
  cbOption->setChecked(false);
  if (WithOption) {
    cbOption->setGeometry(Layout.Option);
    cbOption->setChecked(Start.OptionTicked);
    cbOption->show();
  } else {
    cbOption->hide();
  }

  for (int I = 0; I <= Captions; ++I) {
    QPushButton* Button = FButtons[I];
    Button->setGeometry(Layout.Buttons[I]);
    const int Value = SelectButtonValue(I, Captions);
    // The value first: the modal result ends the dialog.
    connect(Button, &QPushButton::clicked, this, [this, Value] { FResult = Value; });
    // Every button, cancel included, ends the dialog with mrOk; FResult tells them apart.
    SetModalResult(Button, mrOk);
    Button->show();
  }
  SetCancelButton(FButtons.last());
  setFixedSize(Layout.Client);
  // Closing without a click leaves the answer at -1.
  FResult = -1;

  // Tab order: the text (with a screen reader), the option box first with a
  // screen reader and last without one, the buttons in order.
  QList<QWidget*> Order;
  if (FScreenReader)
    Order << stCaption;
  if (WithOption && FScreenReader)
    Order << cbOption;
  for (QPushButton* Button : FButtons)
    Order << Button;
  if (WithOption && !FScreenReader)
    Order << cbOption;
  for (qsizetype I = 1; I < Order.size(); ++I)
    setTabOrder(Order[I - 1], Order[I]);

  if (FScreenReader)
    stCaption->setFocus();
  else
    FButtons[Start.FocusIndex]->setFocus();
}

int RunSelectDialog(const QString& ATitle, const QString& ACaption, TMsgDlgType DlgType,
                    TFontStyles ACaptionFormat, const TButtonArray& AButtons, const QString& AOption,
                    int ButtonWidth, int PreSelection, const QString& DefaultButton)
{
  const int Captions = int(AButtons.size());
  // The option counts as ticked only when there is an option to tick.
  const bool Ticked = !AOption.isEmpty() && DecodePreSelection(PreSelection, Captions).OptionTicked;
  QString Text = ACaption;
  if (!AButtons.isEmpty())
    Text += QStringLiteral(" [") + AButtons.join(QStringLiteral(" | ")) + u']';
  Text = UnattendedText(ATitle.isEmpty() ? KindTitle(DlgType) : ATitle, Text);
  int Result = -1;
  // Unattended, the answer is the cancel button's value with the preselected tick: -1, or with no
  // captions 0 plus the option bit when ticked.
  if (AnswerWithoutDialog(Text, SelectDialogResult(SelectButtonValue(Captions, Captions), Ticked), Result))
    return Result;
  // The QPointer becomes null if the dialog is destroyed during Execute, and deleting null does
  // nothing.
  const QPointer<TSelectDialog> Dialog = new TSelectDialog(DialogParent());
  Result = Dialog->Execute(CenterPos, ATitle, ACaption, DlgType, ACaptionFormat, AButtons, AOption,
                           ButtonWidth, PreSelection, DefaultButton);
  delete Dialog.data();
  return Result;
}

#include "moc_SelectDlg.cpp"
