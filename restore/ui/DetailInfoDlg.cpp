/*
 * Builds and runs a message dialog with an icon, wrapped text, a Details button and a list of
 * detail lines below. Execute fills the widgets and fixes the top panel's width from the text, the
 * buttons and the widest detail line. ApplyDetails then fixes the dialog to that panel, with or
 * without the list, and DetailsClick toggles FShowDetails and calls ApplyDetails again. When the
 * run answers without a dialog, the title, text and details are written instead and nothing is
 * shown.
 */
#include "restore/ui/DetailInfoDlg.h"

#include "dialogs/WinUtils.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The icon is 32 pixels square at 96 dpi.
constexpr int IconSize = 32;
// The least width of the text at 96 dpi.
constexpr int InfoWidth = 320;

// What an unattended run writes in place of the dialog.
QString UnattendedDetailText(const QString& Title, const QString& Info, const QStringList& Details)
{
  // Each detail goes on a line of its own after Info; with no details, Info stands alone.
  return UnattendedText(Title, Details.isEmpty() ? Info : Info + u'\n' + Details.join(u'\n'));
}

} // namespace

int DetailClientHeight(int TopHeight, bool ShowDetails)
{
  // For example, a top part 120 high gives 120, or 120 + 94 = 214 with the list shown.
  return ShowDetails ? TopHeight + DetailListHeight : TopHeight;
}

TDetailInfoDialog::TDetailInfoDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  // A title bar without buttons: the dialog closes with OK (or Escape).
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(FormText("Information"));

  pnTop = new QWidget(this);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  imIcon = new QLabel(pnTop);
  imIcon->setObjectName(QStringLiteral("imIcon"));
  imIcon->setFixedSize(IconSize, IconSize);
  laInfo = new QLabel(pnTop);
  laInfo->setObjectName(QStringLiteral("laInfo"));
  laInfo->setTextFormat(Qt::PlainText);
  laInfo->setWordWrap(true);
  laInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The least width of 320 is scaled to the form's dpi.
  laInfo->setMinimumWidth(ScaleToFormDpi(InfoWidth, this));
  btDetails = new QPushButton(FormText("Details"), pnTop);
  btDetails->setObjectName(QStringLiteral("btDetails"));
  OKBtn = new QPushButton(FormText("OK"), pnTop);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  // OK is both the default and the cancel button, so Enter and Escape both close with mrOk.
  SetModalResult(OKBtn, mrOk);
  SetDefaultButton(OKBtn);
  SetCancelButton(OKBtn);

  auto* Top = new QGridLayout(pnTop);
  Top->addWidget(imIcon, 0, 0, Qt::AlignTop);
  Top->addWidget(laInfo, 0, 1);
  auto* Buttons = new QHBoxLayout;
  Buttons->addWidget(btDetails);
  Buttons->addStretch();
  Buttons->addWidget(OKBtn);
  Top->addLayout(Buttons, 1, 0, 1, 2);
  Top->setColumnStretch(1, 1);

  lbDetails = new QListWidget(this);
  lbDetails->setObjectName(QStringLiteral("lbDetails"));
  // A fixed height lets DetailClientHeight add exactly DetailListHeight when the list is shown.
  lbDetails->setFixedHeight(DetailListHeight);

  auto* Form = new QVBoxLayout(this);
  // With no margins or spacing, the dialog's height is exactly the top panel plus the list.
  Form->setContentsMargins(0, 0, 0, 0);
  Form->setSpacing(0);
  Form->addWidget(pnTop);
  Form->addWidget(lbDetails);

  connect(btDetails, &QPushButton::clicked, this, &TDetailInfoDialog::DetailsClick);

  TranslateForm();
}

void TDetailInfoDialog::Execute(const QPoint& Apos, const QString& Title, const QString& Info,
                                TInfoIcon InfoIcon, const QStringList& Details)
{
  int Answer = mrOk;
  // An unattended answer returns before any widget is touched.
  if (AnswerWithoutDialog(UnattendedDetailText(Title, Info, Details), mrOk, Answer))
    return;

  const QStyle::StandardPixmap Icon =
      InfoIcon == iiError ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxInformation;
  imIcon->setPixmap(style()->standardIcon(Icon).pixmap(IconSize, IconSize));
  // Each call opens with the list hidden, whatever the previous call left.
  FShowDetails = false;
  if (!Title.isEmpty())
    setWindowTitle(Title);
  // CR LF line breaks become LF for the label.
  laInfo->setText(QString(Info).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  lbDetails->clear();
  lbDetails->addItems(Details);

  // As wide as the text and the buttons need, wider for the detail lines up
  // to three quarters of the monitor; the height follows from the width.
  int Width = std::max(pnTop->sizeHint().width(), pnTop->minimumSizeHint().width());
  // The widest detail line plus the list's frame on both sides, a vertical scroll bar and a margin
  // of 12 scaled to the dpi.
  const int LinesWidth = StringsWidthOfFont(Details, lbDetails->font()) + 2 * lbDetails->frameWidth() +
                         style()->pixelMetric(QStyle::PM_ScrollBarExtent) + ScaleToFormDpi(12, this);
  // Uses the monitor at Apos, else the dialog's own screen. With neither, the detail width is not
  // capped.
  const QScreen* Monitor = QGuiApplication::screenAt(Apos);
  if (!Monitor)
    Monitor = screen();
  // For example, a top that needs 400, detail lines that need 1500 and a monitor 1600 wide cap the
  // lines at 1200, so Width becomes 1200.
  Width = std::max(Width,
                   Monitor ? std::min(LinesWidth, Monitor->availableGeometry().width() * 3 / 4) : LinesWidth);
  // The height is what the layout needs at that width, so the wrapped text gets all its lines.
  pnTop->setFixedSize(Width, pnTop->layout()->totalHeightForWidth(Width));
  // Has to follow the panel's fixed size, because ApplyDetails sizes the dialog from the panel's
  // width and height.
  ApplyDetails();
  PlaceFormAt(this, Apos, false);
  OKBtn->setFocus();
  exec();
}

void TDetailInfoDialog::DetailsClick()
{
  FShowDetails = !FShowDetails;
  ApplyDetails();
}

void TDetailInfoDialog::ApplyDetails()
{
  // The arrow points where the list goes on the next click.
  btDetails->setIcon(style()->standardIcon(FShowDetails ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown));
  lbDetails->setVisible(FShowDetails);
  // The dialog is exactly as wide as the panel; only the height changes with the list.
  setFixedSize(pnTop->width(), DetailClientHeight(pnTop->height(), FShowDetails));
}

void ShowDetailInfo(const QPoint& Apos, const QString& Title, const QString& Info, TInfoIcon InfoIcon,
                    const QStringList& Details)
{
  int Answer = mrOk;
  // Checked here as well, so that no dialog is created for an unattended answer.
  if (AnswerWithoutDialog(UnattendedDetailText(Title, Info, Details), mrOk, Answer))
    return;
  // The QPointer turns null if the dialog is destroyed during exec, and deleting null does
  // nothing.
  QPointer<TDetailInfoDialog> Dialog = new TDetailInfoDialog(DialogParent());
  Dialog->Execute(Apos, Title, Info, InfoIcon, Details);
  delete Dialog;
}

#include "moc_DetailInfoDlg.cpp"
