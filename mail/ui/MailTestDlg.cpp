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
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int IconSize = 32;

QStyle::StandardPixmap IconOf(TMsgDlgType DlgType)
{
  switch (DlgType) {
  case mtWarning:
    return QStyle::SP_MessageBoxWarning;
  case mtError:
    return QStyle::SP_MessageBoxCritical;
  case mtConfirmation:
    return QStyle::SP_MessageBoxQuestion;
  case mtInformation:
  case mtCustom:
    break;
  }
  return QStyle::SP_MessageBoxInformation;
}

} // namespace

TMailTestDialog::TMailTestDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Mail delivery status"));

  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  imgIcon->setFixedSize(IconSize, IconSize);
  stInfo = new QLabel(this);
  stInfo->setObjectName(QStringLiteral("stInfo"));
  // Server replies and addresses are shown as they are, never as markup.
  stInfo->setTextFormat(Qt::PlainText);
  stInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  stInfo->setFocusPolicy(Qt::TabFocus);

  gbLog = new QGroupBox(QStringLiteral("SMTP communication log"), this);
  gbLog->setObjectName(QStringLiteral("gbLog"));
  btnShow = new QPushButton(QStringLiteral("&Show"), gbLog);
  btnShow->setObjectName(QStringLiteral("btnShow"));
  btnDelete = new QPushButton(QStringLiteral("&Delete"), gbLog);
  btnDelete->setObjectName(QStringLiteral("btnDelete"));
  auto* LogLayout = new QHBoxLayout(gbLog);
  LogLayout->addWidget(btnShow);
  LogLayout->addWidget(btnDelete);
  LogLayout->addStretch();

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  SetModalResult(OKBtn, mrOk);
  SetDefaultButton(OKBtn);
  SetCancelButton(OKBtn);

  auto* TextRow = new QHBoxLayout;
  TextRow->setSpacing(10);
  TextRow->addWidget(imgIcon, 0, Qt::AlignTop);
  TextRow->addWidget(stInfo, 1);
  auto* BottomRow = new QHBoxLayout;
  BottomRow->addWidget(gbLog);
  BottomRow->addStretch();
  BottomRow->addWidget(OKBtn, 0, Qt::AlignBottom);
  auto* FormLayout = new QVBoxLayout(this);
  FormLayout->setSizeConstraint(QLayout::SetFixedSize);
  FormLayout->addLayout(TextRow);
  FormLayout->addSpacing(6);
  FormLayout->addLayout(BottomRow);

  connect(btnShow, &QPushButton::clicked, this, &TMailTestDialog::btnShowClick);
  connect(btnDelete, &QPushButton::clicked, this, &TMailTestDialog::btnDeleteClick);
  TranslateWidgetTexts(this, "mail");
}

bool TMailTestDialog::Execute(const QString& ACaption, const QString& ALogFile, TMsgDlgType DlgType)
{
  PlaceFormAt(this, ScreenCenterPos, false);
  imgIcon->setVisible(DlgType != mtCustom);
  imgIcon->setPixmap(style()->standardIcon(IconOf(DlgType)).pixmap(IconSize, IconSize));

  // The text takes the width of its widest line and a tenth more, but never
  // more than most of the screen: longer lines wrap.
  const QString Text = QString(ACaption).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  const QScreen* Screen = screen() ? screen() : QGuiApplication::primaryScreen();
  const int Widest = MultiLineTextWidthOfFont(WithCrLf(ACaption), stInfo->font()) * 11 / 10;
  const int Limit = Screen ? Screen->availableGeometry().width() * 3 / 4 : 800;
  stInfo->setWordWrap(Widest > Limit);
  stInfo->setFixedWidth(std::min(Widest, Limit) + 1);
  stInfo->setText(Text);
  stInfo->setAccessibleName(Text);

  lfn = ALogFile;
  OKBtn->setFocus();
  exec();
  return true;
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
  if (ConfirmDialogAt(BottomRightPos(btnDelete), FormatSafe(MailText("Delete log file \"%s\"?"), {lfn}),
                      mbYes, dmActiveForm))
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
