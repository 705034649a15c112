/*
 * Unit tests for the dialog logic that can run without showing a window: placing and sizing
 * windows in a work area, building message boxes, answering dialogs unattended or from a queue,
 * and choosing readable colours. Most tests feed a table of cases to one function and compare its
 * result. The unattended tests share global state with the dialogs: a callback set by
 * SetNonInteractiveLog or SetQueuedAnswerLog, and a queue of answers filled by SetNextAnswer and
 * SetNextPasswordAnswer. Each test that installs a callback resets it to empty before it returns,
 * and queued answers are taken in the order the dialogs ask.
 */
#include "common/InitProg.h"
#include "dialogs/InputString.h"
#include "dialogs/MemoDlg.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/TKeldraDialog.h"
#include "dialogs/WinUtils.h"

#include <QDBusVariant>
#include <QFile>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <ostream>
#include <string>

using namespace Qt::StringLiterals;

// gtest prints a failed expectation's values through a PrintTo overload it finds for their type;
// without these, Qt values would appear as a byte dump instead of readable text.
[[maybe_unused]] static void PrintTo(const QString& Text, std::ostream* Out)
{
  *Out << '"' << Text.toStdString() << '"';
}

// Prints a point as "(x, y)".
[[maybe_unused]] static void PrintTo(const QPoint& Point, std::ostream* Out)
{
  *Out << '(' << Point.x() << ", " << Point.y() << ')';
}

// Prints a size as "widthxheight".
[[maybe_unused]] static void PrintTo(const QSize& Size, std::ostream* Out)
{
  *Out << Size.width() << 'x' << Size.height();
}

// Prints a rectangle as "(x, y, widthxheight)".
[[maybe_unused]] static void PrintTo(const QRect& Rect, std::ostream* Out)
{
  *Out << '(' << Rect.x() << ", " << Rect.y() << ", " << Rect.width() << 'x' << Rect.height() << ')';
}

// --- Placement arithmetic ---

TEST(WinUtils, MulDivRoundsHalvesAwayFromZero)
{
  // Each row is Number * Numerator / Denominator and its expected result. 30 * 120 / 96 is 37.5
  // and gives 38, and -37.5 gives -38, so halves round away from zero. A zero denominator gives
  // -1, and so does a result beyond int. INT_MAX * 2 / 2 still gives INT_MAX, so the product must
  // not overflow before the division.
  struct TCase
  {
    int Number, Numerator, Denominator, Expected;
  } const Cases[] = {
      {100, 115, 96, 120}, // 119.8: a 115-dpi monitor reaches the 120 % threshold
      {100, 110, 96, 115}, {20, 144, 96, 30},   {30, 120, 96, 38}, // 37.5
      {-30, 120, 96, -38}, {30, -120, 96, -38}, {1, 1, 2, 1},
      {5, 1, 0, -1},       {INT_MAX, 2, 1, -1}, {INT_MAX, 2, 2, INT_MAX},
  };
  // The streamed text names the failing case, since the table rows have no names.
  for (const TCase& Case : Cases)
    EXPECT_EQ(MulDiv(Case.Number, Case.Numerator, Case.Denominator), Case.Expected)
        << Case.Number << " * " << Case.Numerator << " / " << Case.Denominator;
}

// The cases show the margins: 20 pixels at 96 dpi on the left, top and right, and 30 at the
// bottom, each scaled by MulDiv. At 144 dpi the right margin is MulDiv(20, 144, 96) = 30, so 1920
// - 800 - 30 = 1090. At 120 dpi the bottom one is 38, so 1040 - 300 - 38 = 702. A form that only
// touches the right edge stays put. When a form is larger than the area, the top or left margin
// wins.
TEST(WinUtils, KeepInsideWorkAreaKeepsScaledMargins)
{
  const QRect FullHd(0, 0, 1920, 1040);
  // A second monitor to the right of the first; its left margin is counted from x = 1920, which
  // gives 1940.
  const QRect RightMonitor(1920, 0, 1280, 1024);
  struct TCase
  {
    const char* Name;
    QRect Form;
    QRect Area;
    int Dpi;
    QPoint Expected;
  } const Cases[] = {
      {"inside, touching the right edge", {1120, 10, 800, 600}, FullHd, 96, {1120, 10}},
      {"crossing the right edge", {1800, 100, 800, 600}, FullHd, 96, {1100, 100}},
      {"crossing the right edge at 144 dpi", {1800, 100, 800, 600}, FullHd, 144, {1090, 100}},
      {"crossing the bottom", {100, 900, 400, 300}, FullHd, 96, {100, 710}},
      {"crossing the bottom at 120 dpi", {100, 900, 400, 300}, FullHd, 120, {100, 702}},
      {"above the top", {100, -50, 400, 300}, FullHd, 96, {100, 20}},
      {"left of the area", {-10, 100, 400, 300}, FullHd, 96, {20, 100}},
      {"taller than the area", {100, 0, 400, 2000}, FullHd, 96, {100, 20}},
      {"wider than the area", {0, 0, 3000, 100}, FullHd, 96, {20, 0}},
      {"left of a second monitor", {1900, 10, 300, 200}, RightMonitor, 96, {1940, 10}},
  };
  for (const TCase& Case : Cases) {
    int X = Case.Form.x();
    int Y = Case.Form.y();
    // X and Y are read back afterwards, so the function moves the form through them.
    KeepInsideWorkArea(X, Y, Case.Form.width(), Case.Form.height(), Case.Area, Case.Dpi);
    EXPECT_EQ(QPoint(X, Y), Case.Expected) << Case.Name;
  }
}

// FormPositionOf maps the sentinel points CenterPos and ScreenCenterPos to centred positions, and
// any other point to fpDesigned. Only fpDesigned points go through PlacedFormPos. A negative
// coordinate keeps that edge of the frame. With AAbove the form ends just above the point: 500 -
// 200 = 300. At 100 - 200 = -100 it is then pushed down to the top margin of 20.
TEST(WinUtils, PlaceFormAtPoints)
{
  const QRect Area(0, 0, 1920, 1040);
  struct TCase
  {
    const char* Name;
    QPoint APos;
    bool AAbove;
    QRect Frame;
    TFormPosition Position;
    QPoint Expected; // for fpDesigned only
  } const Cases[] = {
      {"CenterPos", CenterPos, false, {250, 40, 400, 200}, fpMainFormCenter, {}},
      {"ScreenCenterPos", ScreenCenterPos, false, {250, 40, 400, 200}, fpScreenCenter, {}},
      {"NoRestorePos is a point", NoRestorePos, false, {250, 40, 400, 200}, fpDesigned, {0, 40}},
      {"negative X keeps the left edge", {-5, 300}, false, {250, 40, 400, 200}, fpDesigned, {250, 300}},
      {"negative Y keeps the top edge", {300, -1}, false, {250, 40, 400, 200}, fpDesigned, {300, 40}},
      {"kept inside", {1800, 100}, false, {0, 0, 800, 600}, fpDesigned, {1100, 100}},
      {"above the point", {100, 500}, true, {0, 0, 400, 200}, fpDesigned, {100, 300}},
      {"above, then inside", {100, 100}, true, {0, 0, 400, 200}, fpDesigned, {100, 20}},
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(FormPositionOf(Case.APos), Case.Position) << Case.Name;
    if (Case.Position == fpDesigned) {
      EXPECT_EQ(PlacedFormPos(Case.APos, Case.AAbove, Case.Frame, Area, 96), Case.Expected) << Case.Name;
    }
  }
  // The form is centred in the given area: (1920 - 400) / 2 = 760 and (1040 - 200) / 2 = 420. On
  // the second monitor, 1920 + (1280 - 400) / 2 = 2360.
  EXPECT_EQ(CenteredFormPos({400, 200}, {0, 0, 1920, 1040}), QPoint(760, 420));
  EXPECT_EQ(CenteredFormPos({400, 200}, {1920, 0, 1280, 1024}), QPoint(2360, 412));
}

// A program's first window: two thirds of the work area, more where its
// content asks more, never beyond the work area less its frame.
TEST(WinUtils, FirstWindowSizeFollowsContentAndWorkArea)
{
  // Two thirds of the work area is truncated: 1366 * 2 / 3 = 910.67 gives 910, and 1024 * 2 / 3 =
  // 682.67 gives 682. A larger content hint wins, up to the area less the frame, for example 1366
  // - 2 = 1364 and 740 - 30 = 710. At twice the scale, 700 x 480 exceeds 640 x 360, so the content
  // size is taken as is.
  struct TCase
  {
    const char* Name;
    QSize ContentHint;
    QRect WorkArea;
    // The frame's extra width and height. It only lowers the upper limit and is not added to the
    // result.
    QSize Frame;
    QSize Expected;
  } const Cases[] = {
      {"small content", {638, 403}, {0, 0, 1920, 1080}, {0, 30}, {1280, 720}},
      {"laptop", {638, 403}, {0, 0, 1366, 740}, {2, 30}, {910, 493}},
      {"wide content", {1100, 300}, {0, 0, 1366, 740}, {2, 30}, {1100, 493}},
      {"content larger than the screen", {1500, 900}, {0, 0, 1366, 740}, {2, 30}, {1364, 710}},
      {"twice the scale", {700, 480}, {0, 0, 960, 540}, {0, 30}, {700, 480}},
      {"twice the scale, tall content", {700, 600}, {0, 0, 960, 540}, {0, 30}, {700, 510}},
      {"second monitor", {638, 403}, {1920, 0, 1280, 1024}, {0, 30}, {853, 682}},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(FirstWindowSize(Case.ContentHint, Case.WorkArea, Case.Frame), Case.Expected) << Case.Name;
}

// A window's frame as it was when it closed, fitted into the work area it
// comes back to: moved as little as needed, and no larger than the area, so
// that its title bar and edges can be reached.
TEST(WinUtils, ARestoredFrameLiesWhollyInTheWorkArea)
{
  // Unlike KeepInsideWorkArea there is no margin: a frame is moved just to the area's edges. A
  // frame crossing the right and bottom goes to 1366 - 800 = 566 and 740 - 500 = 240. A frame
  // larger than the area becomes the area itself.
  struct TCase
  {
    const char* Name;
    QRect Frame;
    QRect WorkArea;
    QRect Expected;
  } const Cases[] = {
      {"inside", {100, 80, 800, 500}, {0, 0, 1366, 740}, {100, 80, 800, 500}},
      {"title bar above the top", {100, -40, 800, 500}, {0, 0, 1366, 740}, {100, 0, 800, 500}},
      {"below a top panel", {100, 10, 800, 500}, {0, 28, 1366, 740}, {100, 28, 800, 500}},
      {"beyond the right and bottom", {900, 500, 800, 500}, {0, 0, 1366, 740}, {566, 240, 800, 500}},
      {"larger than the area at twice the scale", {-20, -60, 1200, 700}, {0, 0, 960, 540}, {0, 0, 960, 540}},
      {"on a second monitor", {1800, 100, 800, 500}, {1920, 0, 1280, 1024}, {1920, 100, 800, 500}},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(FitFrameIntoWorkArea(Case.Frame, Case.WorkArea), Case.Expected) << Case.Name;
}

// Only CR LF pairs count as line breaks, and empty text is one line. A lone LF or CR does not
// break a line, so "a\nb\rc" counts 1 and "\r\n\r\n" counts 3.
TEST(WinUtils, CountTextLinesCountsCrLfPairs)
{
  struct TCase
  {
    QString Text;
    int Expected;
  } const Cases[] = {
      {u""_s, 1}, {u"a\r\n"_s, 2}, {u"ab\r\nc\r\nd"_s, 3}, {u"\r\n\r\n"_s, 3}, {u"a\nb\rc"_s, 1},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(CountTextLines(Case.Text), Case.Expected) << Case.Text.toStdString();
}

TEST(WinUtils, ShutdownRequestsGoToThePowerBackend)
{
  // The test main records power requests in this file instead of sending them.
  const QString Record = QString::fromLocal8Bit(qgetenv("KELDRA_POWER_BACKEND")).mid(7);
  // Every case reads that file, so the test stops here if no path is given.
  ASSERT_FALSE(Record.isEmpty());
  // Each row is a call, its return value, and the single line it should leave in the record file.
  // EWX_SHUTDOWN and EWX_POWEROFF both record "power-off". A call with a question and nobody to
  // answer returns false and records nothing.
  struct TCase
  {
    const char* Name;
    std::function<bool()> Call;
    bool Expected;
    QString Line;
  } const Cases[] = {
      {"log off", [] { return ExitWindowsWithPrompt({}, EWX_LOGOFF | EWX_FORCEIFHUNG, 0x80000000); }, true,
       u"log-off"_s},
      {"restart", [] { return ExitWindowsWithPrompt({}, EWX_REBOOT, 0); }, true, u"reboot"_s},
      {"power off", [] { return ExitWindowsWithPrompt({}, EWX_POWEROFF, 0); }, true, u"power-off"_s},
      {"shut down", [] { return ExitWindowsWithPrompt({}, EWX_SHUTDOWN | EWX_FORCE, 0); }, true,
       u"power-off"_s},
      {"shutdown", [] { return ShutdownWithPrompt({}, false, 0x80000000); }, true, u"power-off"_s},
      {"shutdown and restart", [] { return ShutdownWithPrompt({}, true, 0x80000000); }, true, u"reboot"_s},
      // Nobody can answer an unattended question: it counts as No.
      {"asked, unattended", [] { return ShutdownWithPrompt(u"Shut down now?"_s, false, 0); }, false, u""_s},
      {"asked, unattended (log off)", [] { return ExitWindowsWithPrompt(u"Log off?"_s, EWX_LOGOFF, 0); },
       false, u""_s},
  };
  // No callback collects the unattended questions in this test; only the return value and the
  // record file are checked.
  SetNonInteractiveLog({});
  for (const TCase& Case : Cases) {
    // Removing the file first lets a case that records nothing read an empty string rather than an
    // earlier case's line.
    QFile::remove(Record);
    EXPECT_EQ(Case.Call(), Case.Expected) << Case.Name;
    QFile File(Record);
    const QString Recorded =
        File.open(QIODevice::ReadOnly) ? QString::fromUtf8(File.readAll()).trimmed() : QString();
    EXPECT_EQ(Recorded, Case.Line) << Case.Name;
  }
  // Removes the last record, so the file does not outlive the test.
  QFile::remove(Record);
}

// --- Message box ---

TEST(ShowMessageDlg, KindTable)
{
  // For each dialog type and named default button, a row gives the icon, the default title, the
  // button captions joined by '|', their modal results, the default button's index and the result
  // of cancelling. DefaultIndex is -1 when the named button is not one of the kind's buttons. The
  // kinds with one button default to it whatever is named. mdtCustom has no buttons at all.
  struct TCase
  {
    TMsgDialogType DlgType;
    TMsgDlgBtn DefaultButton;
    TMsgIcon Icon;
    const char* Title;
    const char* Captions;
    QList<int> Results;
    int DefaultIndex;
    int CancelResult;
  } const Cases[] = {
      // One button: the default whatever the caller names.
      {mdtInformation, mbNo, miInformation, "Information", "&Close", {mrCancel}, 0, mrCancel},
      {mdtWarning, mbCancel, miWarning, "Warning", "&Close", {mrCancel}, 0, mrCancel},
      {mdtError, mbYes, miError, "Error", "&Close", {mrCancel}, 0, mrCancel},
      {mdtConfirm, mbYes, miQuestion, "Confirm", "&Yes|&No", {mrYes, mrNo}, 0, mrNo},
      {mdtConfirm, mbNo, miQuestion, "Confirm", "&Yes|&No", {mrYes, mrNo}, 1, mrNo},
      {mdtConfirm, mbCancel, miQuestion, "Confirm", "&Yes|&No", {mrYes, mrNo}, -1, mrNo},
      // "&Yes" answers mrOk here.
      {mdtConfirmError, mbYes, miError, "Error", "&Yes|Cancel", {mrOk, mrCancel}, 0, mrCancel},
      // What RetryDialog asks for: mbYes names no button of this kind.
      {mdtConfirmRetry, mbYes, miError, "Error", "&Retry|Cancel", {mrRetry, mrCancel}, -1, mrCancel},
      {mdtConfirmRetry, mbRetry, miError, "Error", "&Retry|Cancel", {mrRetry, mrCancel}, 0, mrCancel},
      {mdtConfirmCancel, mbNo, miQuestion, "Confirm", "&Yes|Cancel", {mrYes, mrCancel}, -1, mrCancel},
      {mdtConfirmYesNo, mbNo, miQuestion, "Confirm", "&Yes|&No|Cancel", {mrYes, mrNo, mrCancel}, 1, mrCancel},
      {mdtConfirmYesNo,
       mbYes,
       miQuestion,
       "Confirm",
       "&Yes|&No|Cancel",
       {mrYes, mrNo, mrCancel},
       0,
       mrCancel},
      {mdtCustom, mbYes, miNone, "", "", {}, -1, mrCancel},
  };
  for (const TCase& Case : Cases) {
    const TMsgDialogKind Kind = MsgDialogKind(Case.DlgType, Case.DefaultButton);
    QStringList Captions;
    QList<int> Results;
    for (const TMsgButton& Button : Kind.Buttons) {
      Captions << QString::fromUtf8(Button.Caption);
      Results << Button.Result;
    }
    // The enums are printed as numbers to name the failing row.
    const std::string Name = std::to_string(Case.DlgType) + "/" + std::to_string(Case.DefaultButton);
    EXPECT_EQ(Kind.Icon, Case.Icon) << Name;
    EXPECT_STREQ(Kind.DefaultTitle, Case.Title) << Name;
    EXPECT_EQ(Captions.join(u'|'), QString::fromUtf8(Case.Captions)) << Name;
    EXPECT_EQ(Results, Case.Results) << Name;
    EXPECT_EQ(Kind.DefaultIndex, Case.DefaultIndex) << Name;
    EXPECT_EQ(Kind.CancelResult, Case.CancelResult) << Name;
  }
}

// SplitMessageHint splits at the first '|' only, so "a|b|c" gives "a" and "b|c". Text without a
// bar is all message. An empty title takes the type's default, as "|Done" gives "Warning", and
// mdtCustom's default is empty.
TEST(ShowMessageDlg, TitleAndMessage)
{
  struct TCase
  {
    QString AHint;
    TMsgDialogType DlgType;
    QString Title, Message;
  } const Cases[] = {
      {u"Backup|Done"_s, mdtInformation, u"Backup"_s, u"Done"_s},
      {u"Done"_s, mdtInformation, u"Information"_s, u"Done"_s},
      {u"|Done"_s, mdtWarning, u"Warning"_s, u"Done"_s},
      {u"a|b|c"_s, mdtError, u"a"_s, u"b|c"_s},
      {u"Hint"_s, mdtCustom, u""_s, u"Hint"_s},
      {u"Key|Hint"_s, mdtCustom, u"Key"_s, u"Hint"_s},
  };
  for (const TCase& Case : Cases) {
    QString Title, Message;
    SplitMessageHint(Case.AHint, Title, Message);
    EXPECT_EQ(MsgDialogTitle(Title, Case.DlgType), Case.Title) << Case.AHint.toStdString();
    EXPECT_EQ(Message, Case.Message) << Case.AHint.toStdString();
  }
}

TEST(ShowMessageDlg, AutoCloseInterval)
{
  // Custom hints without a positive delay stay 2000 ms plus 120 ms per character: "ab" gives 2240.
  // A positive delay is seconds, so 3 gives 3000. Other types close by themselves only with a
  // positive delay. INT_MAX seconds gives INT_MAX ms instead of an overflowed product.
  struct TCase
  {
    TMsgDialogType DlgType;
    int Delay;
    QString Message;
    int Expected;
  } const Cases[] = {
      {mdtCustom, 0, QString(50, u'x'), 8000}, // 2000 + 50 x 120
      {mdtCustom, 0, u""_s, 2000},
      {mdtCustom, 3, QString(50, u'x'), 3000},
      {mdtCustom, -1, u"ab"_s, 2240},
      {mdtError, 5, u"Disk full"_s, 5000},
      {mdtError, 0, u"Disk full"_s, 0},
      {mdtInformation, -4, u"Done"_s, 0},
      {mdtError, INT_MAX, u"x"_s, INT_MAX},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(AutoCloseInterval(Case.DlgType, Case.Delay, Case.Message), Case.Expected)
        << Case.DlgType << " delay " << Case.Delay;
}

TEST(ShowMessageDlg, GeometryFollowsTheText)
{
  // Text is the measured text size; the rest is the expected layout. Worked numbers for "short":
  // the info area starts at 45 (15 without the icon) and is at least 47 high. The buttons are 32
  // high and lie 15 below it, 15 + 47 + 15 = 77. The client height is 77 + 32 + 15 = 124. Taller
  // text, 48, moves them to 78 and the client to 125.
  struct TCase
  {
    const char* Name;
    TMsgDialogType DlgType;
    QSize Text;
    QSize Client;
    QRect Info;
    QRect Close;
  } const Cases[] = {
      // A short text: as wide as the two right buttons and as high as the icon, plus margins.
      {"short", mdtInformation, {10, 13}, {274, 124}, {45, 15, 220, 47}, {158, 77, 112, 32}},
      {"short with three buttons",
       mdtConfirmYesNo,
       {10, 13},
       {361, 124},
       {45, 15, 307, 47},
       {245, 77, 112, 32}},
      // A hint has neither icon nor buttons, and no room for them.
      {"short without icon", mdtCustom, {10, 13}, {244, 60}, {15, 15, 220, 30}, {128, 13, 112, 32}},
      {"three long lines", mdtConfirm, {400, 48}, {475, 125}, {45, 15, 421, 48}, {359, 78, 112, 32}},
  };
  for (const TCase& Case : Cases) {
    const TMsgDialogGeometry Geometry = MsgDialogGeometry(Case.DlgType, Case.Text);
    EXPECT_EQ(Geometry.Client, Case.Client) << Case.Name;
    EXPECT_EQ(Geometry.Info, Case.Info) << Case.Name;
    EXPECT_EQ(Geometry.Close, Case.Close) << Case.Name;
    // Every case checks that the three buttons run from Left to Center to Close with 3 pixels
    // between each pair.
    EXPECT_EQ(Geometry.Center.right() + 1 + 3, Geometry.Close.x()) << Case.Name;
    EXPECT_EQ(Geometry.Left.right() + 1 + 3, Geometry.Center.x()) << Case.Name;
  }
}

TEST(ShowMessageDlg, UnattendedBoxesAnswerWithTheirCancelButton)
{
  // No application object: there is nothing to show, so every box is answered
  // at once, the way a run without a display is.
  QStringList Logged;
  // Every unattended box passes its "Title: message" line to this callback.
  SetNonInteractiveLog([&Logged](const QString& Text) { Logged << Text; });
  // Each box returns its kind's cancel result: mrNo for a Yes/No confirmation, so ConfirmDialog
  // returns false and RetryDialog does too. Empty text shows nothing, logs nothing and returns
  // mrNone.
  struct TCase
  {
    const char* Name;
    std::function<int()> Call;
    int Expected;
    QString Logged;
  } const Cases[] = {
      {"error", [] { return ErrorDialog(u"Disk full"_s, 5); }, mrCancel, u"Error: Disk full"_s},
      {"titled info", [] { return InfoDialog(u"Backup|Done\r\n3 files"_s); }, mrCancel,
       u"Backup: Done\r\n3 files"_s},
      // Without a title of its own the box is named by the program.
      {"custom", [] { return MessageDialog(u"A hint"_s, mdtCustom); }, mrCancel, ProgramName + u": A hint"_s},
      {"confirm", [] { return int(ConfirmDialog(u"Delete?"_s)); }, 0, u"Confirm: Delete?"_s},
      {"confirm box",
       [] { return ShowMessageDialog(CenterPos, u"Delete?"_s, 0, mdtConfirm, mbYes, dmPrimary); }, mrNo,
       u"Confirm: Delete?"_s},
      {"retry", [] { return int(RetryDialog(u"|Insert medium"_s)); }, 0, u"Error: Insert medium"_s},
      {"yes/no/cancel",
       [] {
         return ShowMessageDialog({10, 10}, u"Save?"_s, 0, mdtConfirmYesNo, mbYes, dmPrimary);
       },
       mrCancel, u"Confirm: Save?"_s},
      {"empty", [] { return ErrorDialog(u""_s); }, mrNone, u""_s},
  };
  for (const TCase& Case : Cases) {
    Logged.clear();
    EXPECT_EQ(Case.Call(), Case.Expected) << Case.Name;
    EXPECT_EQ(Logged.join(u'\n'), Case.Logged) << Case.Name;
  }

  // An answer set beforehand takes the place of the user, once.
  Logged.clear();
  // The box answered from SetNextAnswer logs nothing. The next one, with no answer left, is
  // unattended again and returns false.
  SetNextAnswer(mrYes);
  EXPECT_TRUE(ConfirmDialog(u"Delete?"_s));
  EXPECT_TRUE(Logged.isEmpty());
  EXPECT_FALSE(ConfirmDialog(u"Delete?"_s));
  SetNextAnswer(mrRetry);
  EXPECT_TRUE(RetryDialog(u"Insert medium"_s));
  // The callback refers to the local list, so it is removed before the list goes out of scope.
  SetNonInteractiveLog({});
}

// Answers queue up in the order the dialogs ask; a password answer is taken
// only by a password question, and a box that meets one answers as nobody
// had queued, so the test sees it.
TEST(TKeldraDialog, QueuedAnswersAndPasswords)
{
  // Logged gets boxes answered as unattended, Answered gets those that took a queued answer.
  QStringList Logged, Answered;
  SetNonInteractiveLog([&Logged](const QString& Text) { Logged << Text; });
  SetQueuedAnswerLog([&Answered](const QString& Text) { Answered << Text; });
  QString Pwd;
  // AskPassword writes an encryption mode here as well; this test does not check it.
  std::int32_t EncMode = 0;

  SetNextAnswer(mrYes);
  SetNextPasswordAnswer(u"secret"_s);
  SetNextAnswer(mrCancel);
  // Plain answers and password answers share one queue and one count.
  EXPECT_EQ(PendingAnswers(), 3);
  EXPECT_TRUE(ConfirmDialog(u"Create?"_s));
  EXPECT_EQ(AskPassword(CenterPos, u"Restore"_s, u"Password for a.gze"_s, false, false, Pwd, EncMode),
            int(mrOk));
  EXPECT_EQ(Pwd, u"secret"_s);
  EXPECT_EQ(InfoDialog(u"Done"_s), int(mrCancel));
  // The queued answers are used in the order they were set, each logging "Title: message" to
  // Answered and nothing to Logged.
  EXPECT_EQ(Answered,
            (QStringList{u"Confirm: Create?"_s, u"Restore: Password for a.gze"_s, u"Information: Done"_s}));
  EXPECT_TRUE(Logged.isEmpty());

  // A plain answer for a password question is its modal result; a box
  // leaves a password answer where it is.
  Pwd.clear();
  SetNextAnswer(mrYes);
  // A plain answer ends the password question with that result and leaves Pwd as it was.
  EXPECT_EQ(AskPassword(CenterPos, u"Restore"_s, u"P"_s, true, false, Pwd, EncMode), int(mrYes));
  EXPECT_TRUE(Pwd.isEmpty());
  SetNextPasswordAnswer(u"secret"_s);
  // A password answer at the head of the queue does not fit a box, so the box answers as
  // unattended and the answer stays queued, as the count of 1 shows.
  EXPECT_FALSE(ConfirmDialog(u"Create?"_s));
  EXPECT_EQ(Logged, QStringList{u"Confirm: Create?"_s});
  EXPECT_EQ(PendingAnswers(), 1);
  // Empties the queue, so no answer is left for a later test.
  ClearAnswers();
  EXPECT_EQ(PendingAnswers(), 0);
  SetQueuedAnswerLog({});
  SetNonInteractiveLog({});
}

TEST(TKeldraDialog, EveryWrapperNamesItsDialogUnattended)
{
  // "Title: text"; a dialog without a title is named by the program.
  QStringList Logged;
  SetNonInteractiveLog([&Logged](const QString& Text) { Logged << Text; });
  QString Text;
  QString Pwd;
  QByteArray Bytes;
  std::int32_t EncMode = 0;
  // Each call only logs its line, so results are ignored. The lambdas capture the local buffers by
  // reference. An input box without a title uses "Edit text", and a memo or password question uses
  // ProgramName. A custom choice lists its choices in brackets.
  struct TCase
  {
    const char* Name;
    std::function<void()> Call;
    QString Logged;
  } const Cases[] = {
      {"input box without a title: its own caption",
       [&] { EditString(CenterPos, u""_s, u"The name:"_s, Text); }, u"Edit text: The name:"_s},
      {"input box", [&] { EditString(CenterPos, u"Rename"_s, u"The name:"_s, Text); },
       u"Rename: The name:"_s},
      {"memo without a title", [&] { EditMemoText(CenterPos, u""_s, u"Notes:"_s, Text); },
       ProgramName + u": Notes:"_s},
      {"password without a title",
       [&] { AskPassword(CenterPos, u""_s, u"Password for a.gze"_s, false, false, Pwd, EncMode); },
       ProgramName + u": Password for a.gze"_s},
      {"new password", [&] { NewPassword(CenterPos, u"Mail account"_s, Bytes, true, false, 8); },
       u"Mail account: Enter password:"_s},
      {"choice of the custom kind, without a title",
       [&] {
         RunSelectDialog(u""_s, u"Go?"_s, mtCustom, {}, {u"Yes"_s, u"No"_s}, u""_s, 0, 0, u""_s);
       },
       ProgramName + u": Go? [Yes | No]"_s},
      {"choice", [&] { RunSelectDialog(u""_s, u"Go?"_s, mtWarning, {}, {}, u""_s, 0, 0, u""_s); },
       u"Warning: Go?"_s},
  };
  for (const TCase& Case : Cases) {
    Logged.clear();
    Case.Call();
    EXPECT_EQ(Logged.join(u'\n'), Case.Logged) << Case.Name;
  }
  SetNonInteractiveLog({});
}

// --- Styles ---

TEST(StyleUtils, ContrastRatio)
{
  // The ratio is the same in either order: 21 for black and white, 1 for equal colours.
  EXPECT_DOUBLE_EQ(ContrastRatio(Qt::black, Qt::white), 21.0);
  EXPECT_DOUBLE_EQ(ContrastRatio(Qt::white, Qt::black), 21.0);
  EXPECT_DOUBLE_EQ(ContrastRatio(QColor(43, 43, 43), QColor(43, 43, 43)), 1.0);
  // The dark window against the shade Fusion outlines on it: about 1.2:1.
  EXPECT_NEAR(ContrastRatio(QColor(43, 43, 43), QColor(43, 43, 43).darker(140)), 1.17, 0.01);

  // ReadableColor returns Fore unchanged when it already reaches Ratio. Otherwise, up to 21, the
  // most any pair can reach, it returns a colour that reaches it; above 21 it returns black or
  // white.
  struct TCase
  {
    QColor Fore, Back;
    double Ratio;
  } const Cases[] = {
      {Qt::black, Qt::white, 4.5},                          // reaches it already
      {QColor(127, 127, 127), Qt::white, 4.5},              // darkened
      {QColor(30, 30, 30), QColor(43, 43, 43), 3.0},        // lightened on a dark background
      {QColor(255, 255, 255), QColor(255, 255, 0), 4.5},    // white on yellow becomes dark
      {QColor(128, 128, 128), QColor(128, 128, 128), 30.0}, // never reached: as far as black or white
  };
  for (const TCase& Case : Cases) {
    const QColor Readable = ReadableColor(Case.Fore, Case.Back, Case.Ratio);
    if (ContrastRatio(Case.Fore, Case.Back) >= Case.Ratio)
      EXPECT_EQ(Readable, Case.Fore);
    else if (Case.Ratio <= 21)
      EXPECT_GE(ContrastRatio(Readable, Case.Back), Case.Ratio) << Case.Fore.name().toStdString();
    else
      EXPECT_TRUE(Readable == QColor(Qt::black) || Readable == QColor(Qt::white));
  }
}

TEST(StyleUtils, ColorDistance)
{
  // The cases fit a rounded root mean square of the channel differences: 255 for black and white,
  // 1 for 0x808080 and 0x818181. A system colour lies 255 from black and from white, and two
  // system colours are compared by their low bytes. Checking both orders shows the distance is
  // symmetric.
  struct TCase
  {
    TColor A, B;
    int Expected;
  } const Cases[] = {
      {0x000000, 0xFFFFFF, 255}, {0x000000, 0x0000FF, 147}, // pure red: sqrt(65025 / 3) = 147.2
      {0x123456, 0x123456, 0},   {0x000000, clBtnFace, 255}, {clBtnFace, 0xFFFFFF, 255},
      {clBtnFace, clBtnFace, 0}, {clBtnFace, clWindow, 6}, // two system colours: their low bytes 15 and 5
      {0x808080, 0x818181, 1},
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(ColorDistance(Case.A, Case.B), Case.Expected) << std::hex << Case.A << " " << Case.B;
    EXPECT_EQ(ColorDistance(Case.B, Case.A), Case.Expected) << std::hex << Case.B << " " << Case.A;
  }
}

TEST(StyleUtils, PortalColorScheme)
{
  // Per the Settings portal's color-scheme, 1 means prefer dark. Only an unsigned 32-bit 1 counts,
  // bare or wrapped in one or two QDBusVariant levels. A signed or 64-bit 1, text or an empty
  // value count as not dark.
  struct TCase
  {
    const char* Name;
    QVariant Value;
    bool Expected;
  } const Cases[] = {
      {"prefer dark", QVariant::fromValue(1u), true},
      {"no preference", QVariant::fromValue(0u), false},
      {"prefer light", QVariant::fromValue(2u), false},
      {"ReadOne reply", QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u))), true},
      {"Read reply",
       QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u))))), true},
      {"signed number", QVariant::fromValue(1), false},
      {"64-bit number", QVariant::fromValue(quint64(1)), false},
      {"text", QVariant::fromValue(u"1"_s), false},
      {"nothing", QVariant(), false},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(ColorSchemeIsDark(Case.Value), Case.Expected) << Case.Name;
}

TEST(StyleUtils, DarkOption)
{
  // As the cases show, an option begins with '/' or '-' and is a case-insensitive prefix of
  // "dark", optionally followed by ":" and a value. Any argument may give it. "/darker" and "/dir"
  // are not prefixes. Words without the sign, paths, and a bare sign do not count.
  struct TCase
  {
    QStringList Arguments;
    bool Expected;
  } const Cases[] = {
      {{u"/dark"_s}, true},         {{u"-d"_s}, true},
      {{u"/DA:1"_s}, true},         {{u"/lang:de"_s, u"/dark"_s}, true},
      {{u"/darker"_s}, false},      {{u"/dir"_s}, false},
      {{u"dark"_s}, false},         // a name
      {{u"/home/u/dark"_s}, false}, // a path
      {{u"-"_s, u"/"_s}, false},    {{}, false},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(DarkOptionGiven(Case.Arguments), Case.Expected) << Case.Arguments.join(u' ').toStdString();
}
