#include "mail/ui/MailTestDlg.h"

#include "common/BuConsts.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/WinUtils.h"
#include "mail/core/SmtpClient.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int IconSize = 32;

} // namespace

TMailTestDialog::TMailTestDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(FormText("Mail delivery status"));

  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  imgIcon->setFixedSize(IconSize, IconSize);
  // Server replies and addresses are shown as they are, never as markup; a
  // long report wraps and scrolls.
  stInfo = new TDialogText(this);
  stInfo->setObjectName(QStringLiteral("stInfo"));

  gbLog = new QGroupBox(FormText("SMTP communication log"), this);
  gbLog->setObjectName(QStringLiteral("gbLog"));
  btnShow = new QPushButton(FormText("&Show"), gbLog);
  btnShow->setObjectName(QStringLiteral("btnShow"));
  btnDelete = new QPushButton(FormText("&Delete"), gbLog);
  btnDelete->setObjectName(QStringLiteral("btnDelete"));
  auto* LogLayout = new QHBoxLayout(gbLog);
  LogLayout->addWidget(btnShow);
  LogLayout->addWidget(btnDelete);
  LogLayout->addStretch();

  OKBtn = new QPushButton(FormText("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  SetModalResult(OKBtn, mrOk);
  SetDefaultButton(OKBtn);
  SetCancelButton(OKBtn);

  TextRow = new QHBoxLayout;
  TextRow->setSpacing(10);
  TextRow->addWidget(imgIcon, 0, Qt::AlignTop);
  TextRow->addWidget(stInfo, 1);
  BottomRow = new QHBoxLayout;
  BottomRow->addWidget(gbLog);
  BottomRow->addStretch();
  BottomRow->addWidget(OKBtn, 0, Qt::AlignBottom);
  auto* FormLayout = new QVBoxLayout(this);
  FormLayout->setSizeConstraint(QLayout::SetFixedSize);
  FormLayout->setSpacing(FormLayout->spacing() + 6);
  FormLayout->addLayout(TextRow);
  FormLayout->addLayout(BottomRow);

  connect(btnShow, &QPushButton::clicked, this, &TMailTestDialog::btnShowClick);
  connect(btnDelete, &QPushButton::clicked, this, &TMailTestDialog::btnDeleteClick);
  TranslateWidgetTexts(this, "mail");
}

bool TMailTestDialog::Execute(const QString& ACaption, const QString& ALogFile, TMsgDlgType DlgType)
{
  PlaceFormAt(this, ScreenCenterPos, false);
  ShowMsgDlgTypeIcon(imgIcon, DlgType, IconSize);

  stInfo->SetText(ACaption);

  lfn = ALogFile;
  OKBtn->setFocus();
  exec();
  return true;
}

void TMailTestDialog::FormShow()
{
  // The text takes the width of its widest line and a tenth more, within the
  // width a dialog may take, and scrolls beyond the height the log and OK
  // rows leave.
  const QSize Limit = DialogSizeLimit(this);
  const QMargins Margins = layout()->contentsMargins();
  const int IconRoom = imgIcon->isHidden() ? 0 : IconSize + TextRow->spacing();
  const int Others = Margins.top() + Margins.bottom() + layout()->spacing() + BottomRow->sizeHint().height();
  const int MaxWidth = Limit.width() - Margins.left() - Margins.right() - IconRoom;
  const int Widest = MultiLineTextWidthOfFont(WithCrLf(stInfo->Text()), stInfo->font()) * 11 / 10;
  // The form is used again: a scroll bar that the last text needed would
  // narrow the new text, which may then wrap into a line more and keep the
  // bar. It comes back once the text has its room, if it still needs it.
  stInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  stInfo->SetLimits(std::min(Widest, MaxWidth), MaxWidth, std::max(Limit.height() - Others, IconSize));
  layout()->activate();
  stInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TMailTestDialog::btnShowClick()
{
  ShowTextFileSimple(windowTitle(), lfn, CenterPos, stModal,
                     ShowDlgButtons({sbOpen, sbErase, sbPrint, sbSearch}), KeldraSettings.PrinterSettings,
                     true, 0);
}

void TMailTestDialog::btnDeleteClick()
{
  if (!QFileInfo::exists(lfn))
    return;
  if (ConfirmDialogAt(BottomRightPos(btnDelete), FormatSafe(MailText("Delete log file \"%s\"?"), {lfn}), mbNo,
                      dmActiveForm))
    QFile::remove(lfn);
}

void ShowMailTestResult(const QString& ACaption, const QString& ALogFile, TMsgDlgType DlgType)
{
  int Result = mrOk;
  if (AnswerWithoutDialog(UnattendedText(MailText("Mail delivery status"), ACaption), mrOk, Result))
    return;
  static QPointer<TMailTestDialog> Dialog;
  if (!Dialog) {
    Dialog = new TMailTestDialog();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, Dialog.data(), &QObject::deleteLater);
  }
  Dialog->Execute(ACaption, ALogFile, DlgType);
}

#include "moc_MailTestDlg.cpp"
