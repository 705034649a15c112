#include "dialogs/InputString.h"

#include "dialogs/WinUtils.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace {

// The layout at 96 dpi; the edit field and the buttons keep their distance
// to the right edge.
constexpr int DesignWidth = 311;
constexpr int DesignHeight = 106;
constexpr int Margin = 10;
constexpr int EditTop = 30;
constexpr int ButtonTop = 68;
constexpr int ButtonWidth = 80;
constexpr int ButtonHeight = 28;
constexpr int ButtonGap = 6;

} // namespace

TInputStringDialog::TInputStringDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Edit text"));

  Descriptor = new QLabel(this);
  Descriptor->setObjectName(QStringLiteral("Descriptor"));
  Descriptor->setTextFormat(Qt::PlainText);
  Descriptor->move(Margin, Margin);

  TextFeld = new QLineEdit(this);
  TextFeld->setObjectName(QStringLiteral("TextFeld"));

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  SetModalResult(OKBtn, mrOk);
  SetModalResult(CancelBtn, mrCancel);
  SetDefaultButton(OKBtn);
  SetCancelButton(CancelBtn);

  FMinWidth = DesignWidth;
  SetClientWidth(DesignWidth);
  TranslateForm();
}

bool TInputStringDialog::Execute(const QPoint& APos, const QString& Titel, const QString& Desc,
                                 QString& AText)
{
  PlaceFormAt(this, APos, false);
  if (!Titel.isEmpty())
    setWindowTitle(Titel);
  Descriptor->setText(Desc);
  Descriptor->adjustSize();

  TextFeld->setText(AText);
  // The hint serves F11 only; it is not shown as a tool tip.
  TextFeld->setWhatsThis(Desc);
  TextFeld->setFocus();
  SetClientWidth(std::max(TextWidthOfFont(AText, TextFeld->font()) + ScaleToFormDpi(20, this), FMinWidth));

  const QPointer<TInputStringDialog> Guard(this);
  if (exec() != mrOk || !Guard)
    return false;
  AText = TextFeld->text();
  return true;
}

void TInputStringDialog::SetClientWidth(int Width)
{
  setFixedSize(Width, DesignHeight);
  TextFeld->setGeometry(Margin, EditTop, Width - 2 * Margin, TextFeld->sizeHint().height());
  CancelBtn->setGeometry(Width - Margin - ButtonWidth, ButtonTop, ButtonWidth, ButtonHeight);
  OKBtn->setGeometry(CancelBtn->x() - ButtonGap - ButtonWidth, ButtonTop, ButtonWidth, ButtonHeight);
}

bool EditString(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText)
{
  int Result = mrCancel;
  if (AnswerWithoutDialog(UnattendedText(Titel, Desc), mrCancel, Result))
    return Result == mrOk;
  const QPointer<TInputStringDialog> Dialog = new TInputStringDialog(DialogParent());
  const bool Confirmed = Dialog->Execute(APos, Titel, Desc, AText);
  delete Dialog.data();
  return Confirmed;
}
