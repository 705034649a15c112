#include "dialogs/StatWind.h"

#include "common/PathUtils.h"
#include "dialogs/Prgrss.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/WinUtils.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>

#include <algorithm>

namespace {

// The layout at 96 dpi with the designed font; a taller font moves the lines,
// the bar and Cancel down, and Cancel grows to its caption.
constexpr int DesignWidth = 441;
constexpr int DesignHeight = 106;
constexpr int TextLeft = 10;
constexpr int StatusTop = 10;
constexpr int InfoTop = 28;
constexpr int BarTop = 45;
constexpr int BarHeight = 11;
constexpr int CancelTop = 70;
constexpr int CancelWidth = 96;
constexpr int CancelHeight = 31;
constexpr int CancelBottomMargin = 5;

} // namespace

QString ShortenPathToWidth(const QString& Path, int MaxWidth,
                           const std::function<int(const QString&)>& TextWidth)
{
  if (TextWidth(Path) <= MaxWidth)
    return Path;
  const QString Shown =
      HideMiddleFolders(Path, [&](const QString& Text) { return TextWidth(Text) <= MaxWidth; });
  if (!Shown.isEmpty())
    return Shown;
  // A delimiter at the very end does not start the last component.
  const qsizetype Last = Path.size() >= 2 ? Path.lastIndexOf(u'/', Path.size() - 2) : -1;
  return Last > 0 ? QStringLiteral("...") + Path.mid(Last) : Path;
}

void ShowPathInWidth(QLabel* Label, const QString& Path, int Width)
{
  // Folders give way first; a last component that is still too long loses
  // its end. The whole text stays readable in the tool tip.
  const QFontMetrics Metrics(Label->font());
  const QString Shown = ShortenPathToWidth(
      Path, Width, [&Metrics](const QString& Text) { return Metrics.horizontalAdvance(Text); });
  ShowShortenedText(Label, Path, ShortenTextToWidth(Shown, Metrics, Width));
}

TStatusWindow::TStatusWindow(QWidget* Parent) : TKeldraDialog(Parent)
{
  setObjectName(QStringLiteral("StatusWindow"));
  // The close box is Cancel; the program itself closes the window.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(FormText("Status"));
  resize(DesignWidth, DesignHeight);

  // Plain text: the lines show file names, which must never be read as
  // markup.
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  StatusLabel->setTextFormat(Qt::PlainText);
  ProgLabel = new QLabel(this);
  ProgLabel->setObjectName(QStringLiteral("ProgLabel"));
  ProgLabel->setTextFormat(Qt::PlainText);

  FProgressBar = new TNewProgressBar(this);
  FProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  FProgressBar->SetBackColor(clBtnHighlight);
  FProgressBar->SetBarWidth(50);
  FProgressBar->SetBorder(0);
  FProgressBar->SetInterval(10);
  FProgressBar->SetTransparent(false);

  btnCancel = new QPushButton(FormText("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setIcon(ButtonGlyph(QStyle::SP_DialogCancelButton, btnCancel));
  SetCancelButton(btnCancel);
  connect(btnCancel, &QPushButton::clicked, this, [this] { FStopped = true; });

  TranslateForm();
  ArrangeControls(DesignWidth);
}

void TStatusWindow::ShowStatus(const QPoint& APos, const QString& Titel, const QString& Stat, bool AllowBreak,
                               int AInterval)
{
  const bool WasHidden = !isVisible();
  FStopped = false;
  if (AllowBreak) {
    resize(width(), btnCancel->y() + btnCancel->height() + CancelBottomMargin);
    btnCancel->show();
  } else {
    resize(width(), btnCancel->y());
    btnCancel->hide();
  }
  if (WasHidden || !Titel.isEmpty())
    setWindowTitle(Titel);
  ProgLabel->clear();
  ProgLabel->setToolTip(QString());
  ShowShortenedText(StatusLabel, Stat,
                    ShortenTextToWidth(Stat, StatusLabel->fontMetrics(), StatusLabel->width()));

  if (WasHidden) {
    if (AInterval > 0) {
      FProgressBar->SetInterval(AInterval);
      FProgressBar->SetStyle(npsContinuous);
      FProgressBar->show();
    } else if (AInterval < 0) {
      FProgressBar->SetStyle(npsNormal);
      FProgressBar->SetPosition(0);
      FProgressBar->show();
    } else {
      FProgressBar->hide();
    }
    PlaceFormAt(this, APos, false);
    btnCancel->move((width() - btnCancel->width()) / 2, btnCancel->y());
    show();
  } else {
    repaint();
  }
}

void TStatusWindow::SetBreakCaption(const QString& Caption)
{
  btnCancel->setText(Caption);
  ArrangeControls(width());
}

void TStatusWindow::SetStatus(const QString& Value)
{
  SetPathText(StatusLabel, Value);
}

void TStatusWindow::SetInfo(const QString& Value)
{
  SetPathText(ProgLabel, Value);
}

void TStatusWindow::SetProgress(std::int64_t Value)
{
  FProgressBar->SetPosition(std::max(FProgressBar->Min(), std::min(Value, FProgressBar->Max())));
}

void TStatusWindow::SetPathText(QLabel* Label, const QString& Value)
{
  ShowPathInWidth(Label, Value, FProgressBar->width());
}

void TStatusWindow::closeEvent(QCloseEvent* Event)
{
  // The user's close box asks to break off, as Cancel does; the program
  // hides the window when the work has ended.
  if (Event->spontaneous()) {
    Event->ignore();
    if (btnCancel->isVisible())
      btnCancel->click();
    return;
  }
  TKeldraDialog::closeEvent(Event);
}

void TStatusWindow::resizeEvent(QResizeEvent* Event)
{
  TKeldraDialog::resizeEvent(Event);
  ArrangeControls(Event->size().width());
}

void TStatusWindow::ArrangeControls(int Width)
{
  // The bar and the lines keep their margins; Cancel stays centred.
  const int LineHeight = QFontMetrics(StatusLabel->font()).height();
  const int InfoY = std::max(InfoTop, StatusTop + LineHeight + 1);
  const int BarY = std::max(BarTop, InfoY + LineHeight);
  const QSize Hint = btnCancel->sizeHint();
  StatusLabel->setGeometry(TextLeft, StatusTop, Width - 2 * TextLeft, LineHeight);
  ProgLabel->setGeometry(TextLeft, InfoY, Width - 2 * TextLeft, LineHeight);
  FProgressBar->setGeometry(TextLeft, BarY, Width - 2 * TextLeft, BarHeight);
  btnCancel->setGeometry(0, BarY + CancelTop - BarTop, std::max(CancelWidth, Hint.width()),
                         std::max(CancelHeight, Hint.height()));
  btnCancel->move((Width - btnCancel->width()) / 2, btnCancel->y());
}

#include "moc_StatWind.cpp"
