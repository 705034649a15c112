// Takes pictures of the text viewer in the light and the dark style and in
// German (a sample log with an error line selected, the code-page list open,
// the find dialog) and of pages 1 and 2 of a print, and writes them as PNG
// files into the folder given as the only argument. Run it through
// screenshots.sh, which provides a virtual display.

#include "common/Translate.h"
#include "dialogs/FindDlg.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMemoPrint.h"
#include "dialogs/StyleUtils.h"
#include "tests/dialogs/ShotSupport.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const char SampleLog[] = "Keldra - Backup \"Documents\" - 02.05.2024 20:15:03\r\n"
                         "  Source: /home/anna/Documents\r\n"
                         "  Destination: /media/anna/Backup/Documents\r\n"
                         "  copied: Letters/2024-04-30 Insurance.odt\r\n"
                         "  copied: Photos/Holidays 2023/IMG_2041.jpg\r\n"
                         "  *** Error: Photos/Holidays 2023/IMG_2042.jpg - Permission denied (0x0000000D)\r\n"
                         "  copied: Tax/2023/summary.pdf\r\n"
                         "  Files: 3 copied, 1 error, 0 skipped - 12.4 MB in 00:00:02\r\n"
                         "\r\n"
                         "Keldra - Backup \"Mail\" - 02.05.2024 20:16:41\r\n"
                         "  Source: /home/anna/.thunderbird/x8k2q1.default-release\r\n"
                         "  Destination: /media/anna/Backup/Mail/2024-05-02\r\n"
                         "  copied: Mail/Local Folders/Inbox\r\n"
                         "  copied: Mail/Local Folders/Sent\r\n"
                         "  *** Error: Mail/Local Folders/Archive - Disk full (0x0000001C)\r\n"
                         "  Files: 2 copied, 1 error, 0 skipped - 1.2 GB in 00:01:37\r\n";

// Lets the windows paint and the timers run for Ms milliseconds.
void Settle(int Ms = 300)
{
  QEventLoop Loop;
  QTimer::singleShot(Ms, &Loop, &QEventLoop::quit);
  Loop.exec();
}

// The screen around Windows, with a small margin.
bool GrabAround(std::initializer_list<const QWidget*> Windows, const QString& FileName)
{
  QRect Area;
  for (const QWidget* Window : Windows)
    if (Window && Window->isVisible())
      Area |= Window->frameGeometry();
  Area.adjust(-8, -8, 8, 8);
  QScreen* Screen = QGuiApplication::primaryScreen();
  Area &= Screen->geometry();
  return Screen->grabWindow(0, Area.x(), Area.y(), Area.width(), Area.height()).save(FileName);
}

// The viewer, its code-page list and its find dialog in the current style.
void ShotsOfStyle(TShots& Shots, const QString& Log)
{
  const auto Save = [&](std::initializer_list<const QWidget*> Windows, const char* Name) {
    const QString FileName = Shots.FileName(QLatin1String(Name));
    Shots.Report(GrabAround(Windows, FileName), FileName);
  };

  TPrinterSettings Printer;
  Printer.Init();
  ShowTextFile(u"Backup log"_s, Log, u"Previous run"_s, u"Next run"_s, u"Keldra -"_s, u"Previous error"_s,
               u"Next error"_s, u"  *** "_s, u"Logs|*.log|All files|*"_s, QPoint(60, 60), 1, stShow,
               AllShowDlgButtons, Printer, 0);
  TShowTextDialog* Viewer = TextViewer();
  Viewer->activateWindow();
  Settle();
  // The next error, then its whole line selected.
  Viewer->findChild<QToolButton*>(u"NextErrBtn"_s)->click();
  auto* Memo = Viewer->findChild<QPlainTextEdit*>(u"Memo"_s);
  QTextCursor Line = Memo->textCursor();
  Line.movePosition(QTextCursor::StartOfBlock);
  Line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  Memo->setTextCursor(Line);
  Settle();
  Save({Viewer}, "viewer");

  Viewer->findChild<QToolButton*>(u"EncBtn"_s)->click();
  Settle();
  Save({Viewer, Viewer->findChild<TListSelectDialog*>()}, "codepages");
  Viewer->findChild<TListSelectDialog*>()->hide();

  Viewer->findChild<QPushButton*>(u"SearchBtn"_s)->click();
  auto* Find = Viewer->findChild<TFindDialog*>();
  Find->findChild<QLineEdit*>(u"FindEdit"_s)->setText(u"Error"_s);
  Settle();
  Save({Viewer, Find}, "find");
  Find->hide();

  FreeTextViewer();
}

// Pages 1 and 2 of a print of 100 lines, as the printer would get them, on
// A4 at 100 dpi.
void PrintShots(TShots& Shots, const QString& Log)
{
  TPrinterSettings Settings;
  Settings.Init();
  QStringList Lines = QString::fromLatin1(SampleLog).split(u"\r\n"_s);
  Lines.removeLast();
  while (Lines.size() < 100)
    Lines << u"  copied: Photos/Holidays 2023/IMG_%1.jpg"_s.arg(2100 + Lines.size());
  Lines << u"  *** Error: "_s + QString(40, u'x') +
               u"/a/rather/long/path/that/does/not/fit/on/one/printed/line/"_s
               u"of/the/page/at/all.txt"_s;

  const int Dpi = 100;
  const QSize Pixels(int(210 / 25.4 * Dpi), int(297 / 25.4 * Dpi));
  const QSize PageSize(2100, 2970);
  QImage Probe(Pixels, QImage::Format_RGB32);
  Probe.setDotsPerMeterX(int(Dpi / 0.0254));
  Probe.setDotsPerMeterY(int(Dpi / 0.0254));
  const QFontMetricsF Metrics[2] = {QFontMetricsF(PrintFont(Settings, false), &Probe),
                                    QFontMetricsF(PrintFont(Settings, true), &Probe)};
  const TPrintLayout Layout = PaginateText(Lines, Settings, PageSize, u"Backup log"_s, Log,
                                           [&Metrics](const QString& Text, bool Header) {
                                             return int(std::ceil(Metrics[Header].horizontalAdvance(Text)));
                                           });
  for (int Page = 0; Page < 2 && Page < Layout.Pages.size(); ++Page) {
    QImage Image = Probe;
    Image.fill(Qt::white);
    QPainter Painter(&Image);
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setRenderHint(QPainter::TextAntialiasing);
    Painter.scale(Dpi / 254.0, Dpi / 254.0);
    RenderPrintPage(Painter, Layout.Pages[Page], Settings);
    Painter.end();
    const QString FileName = Shots.Folder.filePath(u"print-page%1.png"_s.arg(Page + 1));
    Shots.Report(Image.save(FileName), FileName);
  }
  if (Layout.Pages.size() < 2)
    ++Shots.Failures;
}

} // namespace

int main(int argc, char** argv)
{
  QApplication Application(argc, argv);
  TShots Shots;
  if (const int Code = Shots.Open(argc, argv))
    return Code;
  QTemporaryDir Temp;
  if (!Temp.isValid()) {
    std::fprintf(stderr, "cannot create a temporary folder\n");
    return 1;
  }
  const QString Log = Temp.filePath(u"Keldra.log"_s);
  QFile File(Log);
  if (!File.open(QIODevice::WriteOnly) || File.write(SampleLog) < 0)
    return 1;
  File.close();

  // The style every program starts with.
  ApplyStartStyle(false, QString());
  Shots.InBothStyles([&] { ShotsOfStyle(Shots, Log); });
  // The viewer's own texts in German, in the light style.
  UseLanguage(QStringLiteral("de"), {QStringLiteral(KELDRA_LOCALE_DIR)});
  ApplyDarkStyle(false);
  Shots.Variant = u"light-german"_s;
  ShotsOfStyle(Shots, Log);
  UseLanguage(QString(), {});
  PrintShots(Shots, Log);
  return Shots.ExitCode();
}
