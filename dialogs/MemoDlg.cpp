#include "dialogs/MemoDlg.h"

#include "dialogs/WinUtils.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int DesignWidth = 301;
constexpr int DesignHeight = 146;

bool IsBlank(QChar Ch)
{
  return Ch.unicode() <= u' ';
}

bool NeedsQuotes(const QString& Item)
{
  if (Item.isEmpty())
    return true;
  return std::any_of(Item.begin(), Item.end(),
                     [](QChar Ch) { return IsBlank(Ch) || Ch == u'"' || Ch == u','; });
}

} // namespace

QString CommaTextFromLines(const QStringList& Lines)
{
  QStringList Items;
  for (const QString& Line : Lines)
    Items << (NeedsQuotes(Line) ? u'"' + QString(Line).replace(u'"', QStringLiteral("\"\"")) + u'"' : Line);
  return Items.join(u',');
}

QStringList LinesFromCommaText(const QString& Text)
{
  QStringList Lines;
  const qsizetype Size = Text.size();
  qsizetype P = 0;
  const auto SkipBlanks = [&] {
    while (P < Size && IsBlank(Text[P]))
      ++P;
  };
  SkipBlanks();
  while (P < Size) {
    QString Item;
    if (Text[P] == u'"') {
      for (++P; P < Size; ++P) {
        if (Text[P] != u'"') {
          Item += Text[P];
        } else if (P + 1 < Size && Text[P + 1] == u'"') {
          Item += u'"';
          ++P;
        } else {
          ++P;
          break;
        }
      }
    } else {
      const qsizetype Start = P;
      while (P < Size && !IsBlank(Text[P]) && Text[P] != u',')
        ++P;
      Item = Text.mid(Start, P - Start);
    }
    Lines << Item;
    SkipBlanks();
    if (P < Size && Text[P] == u',') {
      if (P + 1 == Size)
        Lines << QString();
      ++P;
      SkipBlanks();
    }
  }
  return Lines;
}

int MemoDialogWidth(int ClientWidth, int LinesWidth, int WorkAreaWidth)
{
  const int Needed = MulDiv(LinesWidth, 110, 100);
  return ClientWidth < Needed ? std::min(Needed, WorkAreaWidth / 2) : ClientWidth;
}

TMemoDialog::TMemoDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  // Sizeable; the close box is Cancel.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(FormText("Dialog"));
  resize(DesignWidth, DesignHeight);

  Descriptor = new TDialogText(this);
  Descriptor->setObjectName(QStringLiteral("Descriptor"));

  Memo = new QPlainTextEdit(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setTabChangesFocus(true);

  // Enter breaks a line in the memo: Alt+O confirms from the keyboard.
  MakeOkCancel(OKBtn, CancelBtn, FormText("&OK"), FormText("&Cancel"));

  auto* Buttons = ButtonRow({OKBtn, CancelBtn});
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(5, 5, 5, 5);
  Layout->addWidget(Descriptor);
  Layout->addWidget(Memo, 1);
  Layout->addLayout(Buttons);

  TranslateForm();
}

bool TMemoDialog::Execute(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText,
                          bool UseCommaText)
{
  PlaceFormAt(this, APos, false);
  setWindowTitle(Titel);
  Descriptor->SetText(Desc);

  QStringList Lines;
  if (UseCommaText) {
    Lines = LinesFromCommaText(AText);
  } else {
    QString Text = AText;
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(u'\r', u'\n');
    Lines = Text.split(u'\n');
  }
  // Measured before wrapping: the dialog widens to the longest line, within
  // limits, and wraps what is longer still.
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setPlainText(Lines.join(u'\n'));
  const int LinesWidth = StringsWidthOfFont(Lines, Memo->font());
  Memo->setToolTip(Desc);
  Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo->moveCursor(QTextCursor::End);

  const QScreen* Monitor = QGuiApplication::screenAt(pos());
  if (!Monitor)
    Monitor = screen();
  const int WorkAreaWidth = Monitor ? Monitor->availableGeometry().width() : 2 * width();
  const int Width = MemoDialogWidth(width(), LinesWidth, WorkAreaWidth);
  // A long description wraps, and scrolls beyond a third of the room.
  const QSize Limit = DialogSizeLimit(this);
  const QMargins Margins = layout()->contentsMargins();
  Descriptor->SetLimits(0, Width - Margins.left() - Margins.right(), Limit.height() / 3);
  resize(Width, std::min(std::max(height(), layout()->totalHeightForWidth(Width)), Limit.height()));

  Memo->setFocus();
  const QPointer<TMemoDialog> Guard(this);
  if (exec() != mrOk || !Guard)
    return false;
  // The memo's lines: a break at the very end starts no line of its own.
  QString Text = Memo->toPlainText();
  if (Text.endsWith(u'\n'))
    Text.chop(1);
  const QStringList Edited = Text.isEmpty() ? QStringList() : Text.split(u'\n');
  AText = UseCommaText ? CommaTextFromLines(Edited) : Edited.join(QStringLiteral("\r\n"));
  return true;
}

bool EditMemoText(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText)
{
  int Result = mrCancel;
  if (AnswerWithoutDialog(UnattendedText(Titel, Desc), mrCancel, Result))
    return Result == mrOk;
  const QPointer<TMemoDialog> Dialog = new TMemoDialog(DialogParent());
  const bool Confirmed = Dialog->Execute(APos, Titel, Desc, AText, false);
  delete Dialog.data();
  return Confirmed;
}

#include "moc_MemoDlg.cpp"
