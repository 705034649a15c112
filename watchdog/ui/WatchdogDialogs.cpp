/*
 * Builds and runs KeldraWatchdog's small windows: the status window of the tray icon, the modeless
 * hint, the start screen, the item chooser and the read-only filter view. The entry points of all
 * but the start screen first call AnswerWithoutDialog. When it yields an answer, that answer is
 * returned and no window appears. The status window and the hint window are reached through
 * file-wide guarded pointers. OpenInfoDialog is set only while ShowInfoDialogBox's exec runs, so
 * UpdateInfoDialogStatus can refresh it from outside. TheHintWindow is made once and reused.
 * KeepInside and PlaceFormAt keep the windows on a screen's work area.
 */
#include "watchdog/ui/WatchdogDialogs.h"

#include "dialogs/FormControls.h"
#include "dialogs/ListSelectDlg.h"
#include "dialogs/WinUtils.h"
#include "engine/TextFilter.h"
#include "watchdog/core/MonTask.h"
#include "watchdog/core/WatchdogRules.h"
#include "watchdog/ui/WatchdogGlyphs.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using namespace Qt::StringLiterals;

// Set by ShowInfoDialogBox only for the time its exec runs, so UpdateInfoDialogStatus and
// InfoDialog find the status window only while it is open. As a QPointer it also turns null if the
// dialog is destroyed.
QPointer<TShowInfoDialog> OpenInfoDialog;
// The one hint window, made by the first ShowHintWindow call. Being a QPointer, it turns null if
// the window is destroyed, and the next call then makes a new one.
QPointer<TfrmShowHint> TheHintWindow;

// Moves Window so that its frame lies inside the work area of its screen.
void KeepInside(QWidget* Window, QPoint TopLeft)
{
  // The screen is taken at the wanted top-left corner. When that point lies off every screen, the
  // primary screen is used instead.
  const QScreen* Screen = QGuiApplication::screenAt(TopLeft);
  if (!Screen)
    Screen = QGuiApplication::primaryScreen();
  const QRect Area = Screen->availableGeometry();
  // The larger of the frame size and sizeHint in each dimension, so a window whose frame is still
  // smaller than its layout is still kept whole inside.
  const QSize Size = Window->frameGeometry().size().expandedTo(Window->sizeHint());
  // The upper bound puts the window's right edge on the area's right edge, since QRect::right is
  // left + width - 1. The max keeps that bound no lower than the left edge, as std::clamp needs,
  // so a window wider than the area sits at the left. Example: area 0..1919, window 400 wide: x
  // 1700 becomes 1520.
  TopLeft.setX(std::clamp(TopLeft.x(), Area.left(), std::max(Area.left(), Area.right() - Size.width() + 1)));
  // The same for y: a window taller than the area is placed at the area's top.
  TopLeft.setY(std::clamp(TopLeft.y(), Area.top(), std::max(Area.top(), Area.bottom() - Size.height() + 1)));
  Window->move(TopLeft);
}

} // namespace

// --- The status window ---

QPoint StatusWindowCorner(const QRect& WorkArea, const QRect& Tray, const QSize& Window, int Offset)
{
  // An empty Tray skips both edge tests and gives the bottom-right corner.
  if (!Tray.isEmpty()) {
    // A tray that ends in the left quarter and starts below the top quarter counts as a left-edge
    // tray. Example: work area 0,0 1920×1040, tray right 39 and top 600, window 360 wide, Offset
    // 10: the corner is (370, 1029), so the window's left edge is 10 from the area's left edge.
    if (Tray.right() < WorkArea.left() + WorkArea.width() / 4 &&
        Tray.top() > WorkArea.top() + WorkArea.height() / 4)
      return WorkArea.bottomLeft() + QPoint(Offset + Window.width(), -Offset);
    // A tray ending in the top quarter counts as a top-edge tray. The corner then lies Offset plus
    // the window height below the top, so the window's top edge is Offset below the area's top.
    if (Tray.bottom() < WorkArea.top() + WorkArea.height() / 4)
      return WorkArea.topRight() + QPoint(-Offset, Offset + Window.height());
  }
  return WorkArea.bottomRight() + QPoint(-Offset, -Offset);
}

TShowInfoDialog::TShowInfoDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setObjectName(u"TShowInfoDialog"_s);
  auto* Layout = new QVBoxLayout(this);
  auto* Upper = new QWidget(this);
  Upper->setObjectName(u"paUpper"_s);
  // The upper panel is filled with the Base colour, and its labels below use the Text role, which
  // is the foreground meant for that background.
  Upper->setAutoFillBackground(true);
  Upper->setBackgroundRole(QPalette::Base);
  auto* UpperLayout = new QHBoxLayout(Upper);
  auto* Icon = new QLabel(Upper);
  Icon->setObjectName(u"imgInfo"_s);
  Icon->setPixmap(WatchdogIcon().pixmap(32, 32));
  Icon->setAlignment(Qt::AlignTop);
  UpperLayout->addWidget(Icon);
  auto* Texts = new QVBoxLayout;
  laInfo = MakeWrappedLabel(Upper, "laInfo");
  laInfo->setForegroundRole(QPalette::Text);
  laInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  laStatus = MakeWrappedLabel(Upper, "laStatus");
  laStatus->setForegroundRole(QPalette::Text);
  laFiles = MakeWrappedLabel(Upper, "laFiles");
  laFiles->setForegroundRole(QPalette::Text);
  Texts->addWidget(laInfo);
  Texts->addWidget(laStatus);
  Texts->addWidget(laFiles);
  Texts->addStretch();
  UpperLayout->addLayout(Texts, 1);
  Layout->addWidget(Upper, 1);
  auto* Buttons = new QHBoxLayout;
  btFiles = new QPushButton(this);
  btFiles->setObjectName(u"btFiles"_s);
  btFiles->setToolTip(WatchdogText("Show files"));
  SetWatchdogGlyph(btFiles, wgFiles);
  btStart = new QPushButton(this);
  btStart->setObjectName(u"btStart"_s);
  btStart->setToolTip(WatchdogText("Start immediate backup"));
  SetWatchdogGlyph(btStart, wgStart);
  btOpen = new QPushButton(this);
  btOpen->setObjectName(u"btOpen"_s);
  auto* btClose = new QPushButton(WatchdogText("Close"), this);
  btClose->setObjectName(u"btClose"_s);
  Buttons->addWidget(btFiles);
  Buttons->addWidget(btStart);
  Buttons->addStretch();
  Buttons->addWidget(btOpen);
  Buttons->addWidget(btClose);
  Layout->addLayout(Buttons);
  // Each button ends exec with a result that Execute maps: Close to irClose, Open to irOpen, Start
  // to irBackup. Close is also the default and the cancel button.
  SetModalResult(btClose, mrCancel);
  SetModalResult(btOpen, mrYes);
  SetModalResult(btStart, mrRetry);
  SetDefaultButton(btClose);
  SetCancelButton(btClose);
  FileListDlg = new TListSelectDialog(this);
  FileListDlg->setObjectName(u"FileListDlg"_s);
  // Unsorted, so the lines appear in the order FGetFileList returns them.
  FileListDlg->SetSorted(false);
  connect(btFiles, &QPushButton::clicked, this, [this] {
    // The list is read afresh from FGetFileList at every click, so it shows the files of that
    // moment, not of the time the window opened.
    if (!FGetFileList)
      return;
    FileListDlg->Clear();
    for (const QString& Line : FGetFileList())
      FileListDlg->Add(Line);
    // Placed beside the top-right of btFiles, moved by 5 and -15 pixels scaled to the form's DPI.
    FileListDlg->ShowList(TopRightPosOffset(btFiles, QPoint(ScaleToFormDpi(5, this), ScaleToFormDpi(-15, this))),
                          0);
  });
}

TShowInfoDialog::~TShowInfoDialog() = default;

TInfoResult TShowInfoDialog::Execute(const QString& Title, const QString& InfoText, const QString& ButtonText,
                                     const QPoint& Corner, bool ShowStatusLines, TGetStrings GetFileList)
{
  setWindowTitle(Title);
  laInfo->setText(QString(InfoText).replace(u"\r\n"_s, u"\n"_s));
  laStatus->setVisible(ShowStatusLines);
  laFiles->setVisible(ShowStatusLines);
  btOpen->setText(ButtonText);
  // An empty ButtonText hides the open button, so irOpen cannot be returned.
  btOpen->setVisible(!ButtonText.isEmpty());
  FGetFileList = std::move(GetFileList);
  // The show-files and start buttons both depend on a file-list source, so without one irBackup
  // cannot be returned either.
  btFiles->setVisible(bool(FGetFileList));
  btStart->setVisible(bool(FGetFileList));
  setMinimumWidth(ScaleToFormDpi(360, this));
  // adjustSize runs before the placement, because the corner arithmetic below uses the resulting
  // frame size.
  adjustSize();
  // A null Corner, (0,0), centres the window. Otherwise its top-left is Corner minus the frame
  // size, clamped into the work area by KeepInside.
  if (Corner.isNull())
    PlaceFormAt(this, ScreenCenterPos, false);
  else
    KeepInside(this, Corner - QPoint(frameGeometry().width(), frameGeometry().height()));
  const int Result = exec();
  // mrYes maps to irOpen and mrRetry to irBackup; every other result is irClose.
  return Result == mrYes ? irOpen : Result == mrRetry ? irBackup : irClose;
}

void TShowInfoDialog::ShowStatus(const QString& TimeStatus, const QString& FileStatus)
{
  laStatus->setText(TimeStatus);
  laFiles->setText(FileStatus);
}

TInfoResult ShowInfoDialogBox(const QString& Title, const QString& InfoText, const QString& ButtonText,
                              const QPoint& Corner, bool ShowStatus, TGetStrings GetFileList)
{
  int Answer = 0;
  // A queued answer is mapped the same way as Execute's result and returned at once, without
  // making a window.
  if (AnswerWithoutDialog(InfoText, mrCancel, Answer))
    return Answer == mrYes ? irOpen : Answer == mrRetry ? irBackup : irClose;
  // The dialog lives on this stack frame, so the pointer is set only just before exec and cleared
  // as soon as exec has returned.
  TShowInfoDialog Dialog;
  OpenInfoDialog = &Dialog;
  const TInfoResult Result =
      Dialog.Execute(Title, InfoText, ButtonText, Corner, ShowStatus, std::move(GetFileList));
  OpenInfoDialog = nullptr;
  return Result;
}

void UpdateInfoDialogStatus(const QString& TimeStatus, const QString& FileStatus)
{
  // Does nothing while no status window is open.
  if (OpenInfoDialog)
    OpenInfoDialog->ShowStatus(TimeStatus, FileStatus);
}

TShowInfoDialog* InfoDialog()
{
  return OpenInfoDialog.data();
}

// --- The hint window ---

TfrmShowHint::TfrmShowHint(QWidget* Parent) : TKeldraDialog(Parent)
{
  setObjectName(u"TfrmShowHint"_s);
  setWindowTitle(WatchdogText("Show text"));
  auto* Layout = new QGridLayout(this);
  imgIcon = new QLabel(this);
  imgIcon->setObjectName(u"imgIcon"_s);
  imgIcon->setAlignment(Qt::AlignTop);
  stInfo = MakeWrappedLabel(this, "stInfo");
  stInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  btClose = new QPushButton(WatchdogText("Close"), this);
  btClose->setObjectName(u"btClose"_s);
  Layout->addWidget(imgIcon, 0, 0);
  Layout->addWidget(stInfo, 0, 1);
  Layout->addWidget(btClose, 1, 0, 1, 2, Qt::AlignRight);
  Layout->setColumnStretch(1, 1);
  SetModalResult(btClose, mrCancel);
  SetDefaultButton(btClose);
  SetCancelButton(btClose);
  FTimer = new QTimer(this);
  FTimer->setSingleShot(true);
  connect(FTimer, &QTimer::timeout, this, &QDialog::reject);
}

void TfrmShowHint::Execute(const QPoint& APos, int HintType, const QString& ATitle, const QString& AHint,
                           int Delay)
{
  // An empty hint shows nothing and leaves an already open hint window as it was.
  if (AHint.isEmpty())
    return;
  setWindowTitle(ATitle);
  // Type 4 hides the icon. For the others, 1 shows a warning, 2 a critical icon, and any other
  // value an information icon.
  imgIcon->setVisible(HintType != 4);
  const QStyle::StandardPixmap Kind = HintType == 1   ? QStyle::SP_MessageBoxWarning
                                      : HintType == 2 ? QStyle::SP_MessageBoxCritical
                                                      : QStyle::SP_MessageBoxInformation;
  imgIcon->setPixmap(style()->standardIcon(Kind).pixmap(32, 32));
  stInfo->setText(QString(AHint).replace(u"\r\n"_s, u"\n"_s));
  // The minimum width is the width of the first line, measured up to the first \r (the whole text
  // when there is none), plus 8 pixels. It is capped at 560 scaled; longer lines wrap.
  stInfo->setMinimumWidth(
      std::min(fontMetrics().horizontalAdvance(AHint.section(u'\r', 0, 0)) + 8, ScaleToFormDpi(560, this)));
  adjustSize();
  PlaceFormAt(this, APos, false);
  // A timer still running from an earlier hint is stopped, so it cannot close this one early. A
  // Delay of 0 or less leaves the window open until it is closed.
  FTimer->stop();
  if (Delay > 0)
    FTimer->start(Delay * 1000);
  // show rather than exec: the hint is modeless, and Execute returns at once.
  show();
  raise();
}

void ShowHintWindow(const QPoint& APos, int HintType, const QString& ATitle, const QString& AHint, int Delay)
{
  int Answer = 0;
  // With a queued answer, no hint window is made or shown.
  if (AnswerWithoutDialog(AHint, mrCancel, Answer))
    return;
  // Made on first use, or again after an earlier window was destroyed, with DialogParent() as its
  // parent.
  if (!TheHintWindow)
    TheHintWindow = new TfrmShowHint(DialogParent());
  TheHintWindow->Execute(APos, HintType, ATitle, AHint, Delay);
}

TfrmShowHint* HintWindow()
{
  return TheHintWindow.data();
}

// --- The start screen ---

TStartScreen::TStartScreen(QWidget* Parent) : QWidget(Parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
  setObjectName(u"TStartScreen"_s);
  // A fixed size in pixels, not scaled to DPI. paintEvent and laVersion's geometry use the same
  // coordinates.
  setFixedSize(414, 176);
  laVersion = new QLabel(this);
  laVersion->setObjectName(u"laVersion"_s);
  QFont Bold = font();
  Bold.setBold(true);
  Bold.setPointSizeF(Bold.pointSizeF() * 1.2);
  laVersion->setFont(Bold);
  laVersion->setAlignment(Qt::AlignCenter);
  QPalette Colors = laVersion->palette();
  Colors.setColor(QPalette::WindowText, QColor(20, 40, 90));
  laVersion->setPalette(Colors);
  // The version line spans the full width, below the title and subtitle that paintEvent draws.
  laVersion->setGeometry(0, 120, 414, 40);
}

void TStartScreen::ShowMsg(const QString& VersInfo)
{
  laVersion->setText(VersInfo);
  if (const QScreen* Screen = QGuiApplication::primaryScreen())
    move(Screen->geometry().center() - rect().center());
  show();
  raise();
}

void TStartScreen::paintEvent(QPaintEvent*)
{
  QPainter P(this);
  P.setRenderHint(QPainter::Antialiasing);
  QLinearGradient Sky(0, 0, 0, height());
  Sky.setColorAt(0, QColor(235, 243, 252));
  Sky.setColorAt(1, QColor(200, 220, 245));
  P.fillRect(rect(), Sky);
  P.setPen(QPen(QColor(70, 110, 170), 2));
  // Inset by one pixel so that the 2-pixel pen lies wholly inside the window.
  P.drawRect(rect().adjusted(1, 1, -2, -2));
  P.drawPixmap(24, 28, WatchdogIcon().pixmap(72, 72));
  QFont Title = font();
  Title.setBold(true);
  Title.setPixelSize(30);
  P.setFont(Title);
  P.setPen(QColor(20, 40, 90));
  // Title and subtitle both start at x 110, right of the 72-pixel icon at x 24, and end at x 400,
  // inside the 414-pixel width.
  P.drawText(QRect(110, 30, 290, 44), Qt::AlignLeft | Qt::AlignVCenter, u"KeldraWatchdog"_s);
  QFont Sub = font();
  Sub.setPixelSize(14);
  P.setFont(Sub);
  P.drawText(QRect(110, 72, 290, 44), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
             WatchdogText("File change monitoring with direct backup"));
}

// --- Choosing an item ---

TSelectListItemDialog::TSelectListItemDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setObjectName(u"TSelectListItemDialog"_s);
  setWindowTitle(WatchdogText("Select item from list"));
  auto* Layout = new QVBoxLayout(this);
  laDesc = MakeWrappedLabel(this, "laDesc");
  lbItems = new QListWidget(this);
  lbItems->setObjectName(u"lbItems"_s);
  laDesc->setBuddy(lbItems);
  Layout->addWidget(laDesc);
  Layout->addWidget(lbItems, 1);
  auto* Buttons = new QHBoxLayout;
  auto* btOk = new QPushButton(WatchdogText("OK"), this);
  btOk->setObjectName(u"btOk"_s);
  auto* btCancel = new QPushButton(WatchdogText("Cancel"), this);
  btCancel->setObjectName(u"btCancel"_s);
  Buttons->addStretch();
  Buttons->addWidget(btOk);
  Buttons->addWidget(btCancel);
  Layout->addLayout(Buttons);
  SetModalResult(btOk, mrOk);
  SetModalResult(btCancel, mrCancel);
  SetDefaultButton(btOk);
  SetCancelButton(btCancel);
  // A double-click acts as OK, so the clicked row, now current, is returned.
  connect(lbItems, &QListWidget::itemDoubleClicked, btOk, &QPushButton::click);
}

int TSelectListItemDialog::Execute(const QPoint& APos, const QString& Titel, const QString& Desc,
                                   const QStringList& Items)
{
  int Answer = 0;
  if (AnswerWithoutDialog(Desc, mrCancel, Answer))
    return Answer >= 100 ? Answer - 100 : -1; // a test answers 100 + index
  setWindowTitle(Titel);
  laDesc->setText(Desc);
  lbItems->clear();
  lbItems->addItems(Items);
  // The first row is made current, so pressing OK alone returns 0.
  if (!Items.isEmpty())
    lbItems->setCurrentRow(0);
  // The width is at least 360, or the widest item plus 40 when that is more, capped at 800. The
  // height is fixed at 260. All values are scaled to the form's DPI.
  const int Width =
      std::max(ScaleToFormDpi(360, this), lbItems->sizeHintForColumn(0) + ScaleToFormDpi(40, this));
  resize(std::min(Width, ScaleToFormDpi(800, this)), ScaleToFormDpi(260, this));
  PlaceFormAt(this, APos, false);
  // An empty list gives -1 even when OK is pressed.
  return exec() == mrOk && lbItems->currentRow() >= 0 ? lbItems->currentRow() : -1;
}

// --- The filter view ---

QStringList FileFilterLines(const TMonFilter& Filter)
{
  const TTextFilter& F = *Filter.FileFilter;
  // A filter that is off gives the single line "All files".
  if (F.Mode() == fmOff)
    return {WatchdogText("All files")};
  // The header is the mode text with ":" in place of %s. Example: include mode with filter
  // "*.doc||*.xls" gives "only :", "*.doc", "*.xls"; the empty entry between the bars is dropped.
  QStringList Lines{
      FormatSafe(F.Mode() == fmInclude ? WatchdogText("only %s") : WatchdogText("all except %s"), {u":"_s})};
  Lines += F.Filter().split(u'|', Qt::SkipEmptyParts);
  return Lines;
}

TShowFilterDialog::TShowFilterDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setObjectName(u"TShowFilterDialog"_s);
  setWindowTitle(WatchdogText("Selection for subdirectories and files"));
  auto* Layout = new QVBoxLayout(this);
  // Every list is read-only (no selection) and at least 70 pixels high, scaled.
  const auto List = [this](const char* Name) {
    auto* Box = new QListWidget(this);
    Box->setObjectName(QString::fromLatin1(Name));
    Box->setSelectionMode(QAbstractItemView::NoSelection);
    Box->setMinimumHeight(ScaleToFormDpi(70, this));
    return Box;
  };
  auto* gbDirs = new QGroupBox(WatchdogText("Monitor all subdirectories"), this);
  gbDirs->setObjectName(u"gbDirs"_s);
  auto* DirLayout = new QGridLayout(gbDirs);
  laSubDirs = MakeWrappedLabel(gbDirs, "laSubDirs");
  laDirFilt = MakeWrappedLabel(gbDirs, "laDirFilt");
  lbSubDirs = List("lbSubDirs");
  lbDirFilt = List("lbDirFilt");
  DirLayout->addWidget(laSubDirs, 0, 0);
  DirLayout->addWidget(laDirFilt, 0, 1);
  DirLayout->addWidget(lbSubDirs, 1, 0);
  DirLayout->addWidget(lbDirFilt, 1, 1);
  auto* gbFiles = new QGroupBox(WatchdogText("Monitor all files"), this);
  gbFiles->setObjectName(u"gbFiles"_s);
  auto* FileLayout = new QGridLayout(gbFiles);
  laRegular = MakeWrappedLabel(gbFiles, "laRegular");
  laRegular->setText(WatchdogText("Use filter as regular expression"));
  laFileFilt = MakeWrappedLabel(gbFiles, "laFileFilt");
  laFileFilt->setText(WatchdogText("matching these filter conditions"));
  laFileExt = MakeWrappedLabel(gbFiles, "laFileExt");
  lbFileFilt = List("lbFileFilt");
  lbFileExt = List("lbFileExt");
  FileLayout->addWidget(laRegular, 0, 0, 1, 2);
  FileLayout->addWidget(laFileFilt, 1, 0);
  FileLayout->addWidget(laFileExt, 1, 1);
  FileLayout->addWidget(lbFileFilt, 2, 0);
  FileLayout->addWidget(lbFileExt, 2, 1);
  Layout->addWidget(gbDirs);
  Layout->addWidget(gbFiles);
  auto* btClose = new QPushButton(WatchdogText("Close"), this);
  btClose->setObjectName(u"btClose"_s);
  Layout->addWidget(btClose, 0, Qt::AlignRight);
  SetModalResult(btClose, mrCancel);
  SetDefaultButton(btClose);
  SetCancelButton(btClose);
}

void TShowFilterDialog::Execute(const TMonFilter& Filter)
{
  int Answer = 0;
  // With a queued answer, the view closes before anything is filled in.
  if (AnswerWithoutDialog(windowTitle(), mrCancel, Answer))
    return;
  // The label texts follow IncludeSubDirs: the listed subdirectories and those matching the
  // directory filter are shown as either included or not included.
  laSubDirs->setText(Filter.IncludeSubDirs ? WatchdogText("included in this list")
                                           : WatchdogText("not included in this list"));
  laDirFilt->setText(Filter.IncludeSubDirs ? WatchdogText("matching these filter conditions")
                                           : WatchdogText("not matching these filter conditions"));
  lbSubDirs->clear();
  lbSubDirs->addItems(Filter.SubDirList.Items());
  lbDirFilt->clear();
  // The directory-filter list stays empty while that filter is off; otherwise it shows the
  // filter's '|'-separated entries.
  if (Filter.SubDirFilter->Mode() != fmOff)
    lbDirFilt->addItems(Filter.SubDirFilter->Filter().split(u'|', Qt::SkipEmptyParts));
  laFileExt->setText(Filter.IncludeExts ? WatchdogText("matching these file types")
                                        : WatchdogText("not matching these file types"));
  lbFileExt->clear();
  lbFileExt->addItems(Filter.ExtList.Items());
  // The regular-expression line is shown only when the file filter is a regular expression.
  laRegular->setVisible(Filter.FileFilter->Regular());
  lbFileFilt->clear();
  lbFileFilt->addItems(FileFilterLines(Filter));
  // The width is fixed at 520 scaled, and the height comes from the filled layout's size hint.
  resize(ScaleToFormDpi(520, this), sizeHint().height());
  PlaceFormAt(this, CenterPos, false);
  exec();
}

#include "moc_WatchdogDialogs.cpp"
