#include "dialogs/InputString.h"

#include "dialogs/WinUtils.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The designed client size at 96 dpi: the least the form takes.
constexpr int DesignWidth = 311;
constexpr int DesignHeight = 106;
constexpr int Margin = 10;

} // namespace

TInputStringDialog::TInputStringDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(FormText("Edit text"));

  Descriptor = new TDialogText(this);
  Descriptor->setObjectName(QStringLiteral("Descriptor"));

  TextFeld = new QLineEdit(this);
  TextFeld->setObjectName(QStringLiteral("TextFeld"));

  MakeOkCancel(OKBtn, CancelBtn, FormText("&OK"), FormText("&Cancel"));

  auto* Buttons = ButtonRow({OKBtn, CancelBtn});
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(Margin, Margin, Margin, Margin);
  Layout->addWidget(Descriptor);
  Layout->addWidget(TextFeld);
  Layout->addStretch();
  Layout->addLayout(Buttons);

  FMinWidth = DesignWidth;
  TranslateForm();
}

bool TInputStringDialog::Execute(const QPoint& APos, const QString& Titel, const QString& Desc,
                                 QString& AText)
{
  PlaceFormAt(this, APos, false);
  if (!Titel.isEmpty())
    setWindowTitle(Titel);
  Descriptor->SetText(Desc);

  TextFeld->setText(AText);
  // The hint serves F11 only; it is not shown as a tool tip.
  TextFeld->setWhatsThis(Desc);
  TextFeld->setFocus();

  // As wide as the text or the description needs, within the width a dialog
  // may take, and never narrower than designed while the screen has room; a
  // longer description wraps, a longer text scrolls in its field.
  const QSize Limit = DialogSizeLimit(this);
  Descriptor->SetLimits(0, Limit.width() - 2 * Margin, Limit.height() / 2);
  const int Needed = std::max(TextWidthOfFont(AText, TextFeld->font()) + ScaleToFormDpi(20, this),
                              Descriptor->sizeHint().width() + 2 * Margin);
  const int Width =
      std::min(std::max(FMinWidth, std::min(Needed, Limit.width())), DialogSizeLimit(this, 100).width());
  setFixedSize(Width, std::max(DesignHeight, layout()->totalHeightForWidth(Width)));

  const QPointer<TInputStringDialog> Guard(this);
  if (exec() != mrOk || !Guard)
    return false;
  AText = TextFeld->text();
  return true;
}

bool EditString(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText)
{
  int Result = mrCancel;
  if (AnswerWithoutDialog(UnattendedText(Titel.isEmpty() ? DialogsText("Edit text") : Titel, Desc), mrCancel,
                          Result))
    return Result == mrOk;
  const QPointer<TInputStringDialog> Dialog = new TInputStringDialog(DialogParent());
  const bool Confirmed = Dialog->Execute(APos, Titel, Desc, AText);
  delete Dialog.data();
  return Confirmed;
}

#include "moc_InputString.cpp"
