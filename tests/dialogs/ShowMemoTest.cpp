// The text viewer on the offscreen platform, in the non-interactive mode:
// message boxes are answered by SetNextAnswer or go to the log as text.

#include "common/WinShell.h"
#include "dialogs/CodePages.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMemoPrint.h"
#include "dialogs/ShowMessageDlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file reads as empty content
// and PdfPageCount then counts 0 pages.
QByteArray ReadAll(const QString& Name)
{
  QFile File(Name);
  return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

void WriteAll(const QString& Name, const QByteArray& Data)
{
  QFile File(Name);
  // Truncate matters when a test rewrites a file with shorter content, as codePageFromTheList does
  // with utf8.log: otherwise the tail of the old bytes would remain.
  QVERIFY(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(File.write(Data), Data.size());
}

QByteArray Utf16Le(const QString& Text)
{
  // The byte-order mark is followed by each UTF-16 code unit, low byte first; for example 'A'
  // (0x0041) becomes 41 00.
  QByteArray Bytes("\xFF\xFE");
  for (const QChar Ch : Text)
    Bytes.append(char(Ch.unicode() & 0xFF)).append(char(Ch.unicode() >> 8));
  return Bytes;
}

// The page objects of a PDF file.
int PdfPageCount(const QByteArray& Pdf)
{
  // The negative lookahead keeps "/Type /Pages", the page tree node, out of the count, so only the
  // single page objects match. fromLatin1 maps each byte to one character, so binary streams
  // cannot break the text the pattern runs over.
  static const QRegularExpression Page(u"/Type\\s*/Page(?![a-zA-Z])"_s);
  int Count = 0;
  for (auto It = Page.globalMatch(QString::fromLatin1(Pdf)); It.hasNext(); It.next())
    ++Count;
  return Count;
}

TPrinterSettings DefaultPrinterSettings()
{
  // Init fills in the defaults. Each call gives a fresh object, so a test's change, like
  // Huge.FontSize below, stays in that test.
  TPrinterSettings Settings;
  Settings.Init();
  return Settings;
}

QPlainTextEdit* MemoOf(TShowTextDialog* Viewer)
{
  return Viewer->findChild<QPlainTextEdit*>(u"Memo"_s);
}

// Panel is the object name of a status label, such as "pnLine" or "pnJump".
QString StatusOf(TShowTextDialog* Viewer, const char* Panel)
{
  return Viewer->findChild<QLabel*>(QString::fromLatin1(Panel))->text();
}

void SelectLines(QPlainTextEdit* Memo, int First, int Last)
{
  // The anchor is the start of line First and the selection ends at the start of line Last + 1, so
  // Last's line break is included. For example, (1, 1) on "l1\nl2\nl3\n" selects "l2\n" and a
  // deletion removes the whole line.
  QTextCursor Cursor(Memo->document()->findBlockByNumber(First));
  Cursor.setPosition(Memo->document()->findBlockByNumber(Last + 1).position(), QTextCursor::KeepAnchor);
  Memo->setTextCursor(Cursor);
}

// Shows Name modelessly with every button and the log markers.
TShowTextDialog* ShowLog(const QString& Name, int Line = 0, int CodePage = 0)
{
  // The markers "Keldra -" and "  *** " are what the section and error buttons search for in
  // navigationButtons. ShowTextFile returns no handle, so the viewer is fetched through
  // TextViewer().
  ShowTextFile(u"Log"_s, Name, u"Previous run"_s, u"Next run"_s, u"Keldra -"_s, u"Previous error"_s,
               u"Next error"_s, u"  *** "_s, u"Logs|*.log"_s, CenterPos, Line, stShow, AllShowDlgButtons,
               DefaultPrinterSettings(), CodePage);
  return TextViewer();
}

} // namespace

// QtTest runs each private slot as a test, with initTestCase once before all of them and init and
// cleanup around each one.
class TShowMemoTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void init();
  void cleanup();
  void pdfPrintHasTwoPages();
  void printActionWritesPdf();
  void modelessViewerIsReused();
  void missingFileShowsTheBox();
  void caretAtStartOrEnd();
  void navigationButtons();
  void deleteKeyAndButtonSaveAlike();
  void grownFileIsReloadedNotOverwritten();
  void failedLoadIsNeverWrittenBack();
  void codePageFromTheList();
  void viewSettingsRoundTrip();
  void modalViewerClosesAfterDeleteFileQuestion();

private:
  // One temporary folder serves the whole run and is removed with the object, so each test uses
  // its own file names.
  QTemporaryDir FFolder;
  // Collects the texts that the non-interactive mode logs in place of message boxes; init clears
  // it before each test.
  QStringList FLog;
};

void TShowMemoTest::initTestCase()
{
  // If this check fails in initTestCase, QtTest runs none of the tests, since each of them relies
  // on answers given by SetNextAnswer instead of a user.
  QVERIFY(IsNonInteractive());
  SetNonInteractiveLog([this](const QString& Text) { FLog << Text; });
}

void TShowMemoTest::init()
{
  FLog.clear();
  // Called before every test, so the settings file that viewSettingsRoundTrip loads is not used by
  // the tests after it.
  LoadPrinterSettings(QString(), QString());
}

void TShowMemoTest::cleanup()
{
  FreeTextViewer();
  // Every test ends with no viewer, so the next call to ShowTextFile builds a fresh one.
  QVERIFY(!TextViewer());
}

void TShowMemoTest::pdfPrintHasTwoPages()
{
  QStringList Lines;
  for (int I = 1; I <= 100; ++I)
    Lines << u"Line %1\tof the log"_s.arg(I);
  const QString Pdf = FFolder.filePath(u"print.pdf"_s);
  QPrinter Printer(QPrinter::HighResolution);
  Printer.setOutputFormat(QPrinter::PdfFormat);
  Printer.setOutputFileName(Pdf);
  Printer.setPageSize(QPageSize(QPageSize::A4));
  QCOMPARE(PrintTextLines(Printer, Lines, DefaultPrinterSettings(), u"Backup log"_s, u"/tmp/Keldra.log"_s),
           QString());
  // 100 short lines in the default font on A4 must fill exactly two pages; the tab in each line
  // goes through the same layout.
  QCOMPARE(PdfPageCount(ReadAll(Pdf)), 2);

  // Refused layouts print nothing, and say why.
  TPrinterSettings Huge = DefaultPrinterSettings();
  // A font this large gives a layout that PrintTextLines refuses, so it returns a non-empty
  // reason.
  Huge.FontSize = 400;
  const QString None = FFolder.filePath(u"none.pdf"_s);
  Printer.setOutputFileName(None);
  QVERIFY(!PrintTextLines(Printer, Lines, Huge, u"Backup log"_s, u"/tmp/Keldra.log"_s).isEmpty());
  // A refused print leaves no file at all, not even an empty PDF.
  QVERIFY(!QFile::exists(None));
}

void TShowMemoTest::printActionWritesPdf()
{
  if (!QPrinterInfo::availablePrinterNames().isEmpty())
    QSKIP("a print queue exists: the viewer would print on paper");
  // The viewer writes its PDF into DocumentsFolder under the dialog title, here "Log.pdf", so the
  // folder must exist.
  QVERIFY(QDir().mkpath(DocumentsFolder()));
  const QString Name = FFolder.filePath(u"print.log"_s);
  QByteArray Text;
  for (int I = 1; I <= 100; ++I)
    Text += "Line " + QByteArray::number(I) + "\r\n";
  WriteAll(Name, Text);
  TShowTextDialog* Viewer = ShowLog(Name);
  // Unattended the print dialog counts as Cancel.
  Viewer->findChild<QPushButton*>(u"PrintBtn"_s)->click();
  const QString Pdf = QDir(DocumentsFolder()).filePath(u"Log.pdf"_s);
  QVERIFY(!QFile::exists(Pdf));
  // Answers the next print dialog with OK, so the second click writes the file.
  SetNextAnswer(mrOk);
  Viewer->findChild<QPushButton*>(u"PrintBtn"_s)->click();
  QCOMPARE(PdfPageCount(ReadAll(Pdf)), 2);
  // The file lies outside FFolder, so it is removed by hand.
  QFile::remove(Pdf);
}

void TShowMemoTest::modelessViewerIsReused()
{
  const QString First = FFolder.filePath(u"first.log"_s);
  const QString Second = FFolder.filePath(u"second.log"_s);
  WriteAll(First, "a1\r\na2\r\n");
  WriteAll(Second, "b1\r\n");
  TShowTextDialog* Viewer = ShowLog(First);
  QVERIFY(Viewer && Viewer->isVisible());
  // The caption is the title followed by the file name in brackets.
  QCOMPARE(Viewer->windowTitle(), u"Log [%1]"_s.arg(First));
  QCOMPARE(MemoOf(Viewer)->toPlainText(), u"a1\na2\n"_s);

  ShowTextFile(u"Other"_s, Second, u"x"_s, u"x"_s, u"x"_s, u"x"_s, u"x"_s, u"x"_s, u""_s, CenterPos, 1,
               stShow, ShowDlgButtons({sbOpen}), DefaultPrinterSettings(), 0);
  QCOMPARE(TextViewer(), Viewer);
  QVERIFY(Viewer->isVisible());
  // The caption names the file now shown; title, buttons and markers stay.
  QCOMPARE(Viewer->windowTitle(), u"Log [%1]"_s.arg(Second));
  QCOMPARE(MemoOf(Viewer)->toPlainText(), u"b1\n"_s);
  QCOMPARE(Viewer->findChild<QToolButton*>(u"NextSectBtn"_s)->toolTip(), u"Next run"_s);
  // The print button stays visible even though this call asked for sbOpen only.
  QVERIFY(!Viewer->findChild<QPushButton*>(u"PrintBtn"_s)->isHidden());
  QCOMPARE(Viewer->ViewedFile().FileName, Second);

  // Closed, it is shown again by the next call, with the new title.
  Viewer->findChild<QPushButton*>(u"EndeBtn"_s)->click();
  QVERIFY(!Viewer->isVisible());
  // Once the viewer has been closed, the buttons follow the call as well: with sbOpen only, the
  // print button is hidden.
  ShowTextFileSimple(u"Other"_s, First, CenterPos, stShow, ShowDlgButtons({sbOpen}), DefaultPrinterSettings(),
                     false, 0);
  QCOMPARE(TextViewer(), Viewer);
  QCOMPARE(Viewer->windowTitle(), u"Other [%1]"_s.arg(First));
  QVERIFY(Viewer->findChild<QPushButton*>(u"PrintBtn"_s)->isHidden());
}

void TShowMemoTest::missingFileShowsTheBox()
{
  const QString Missing = FFolder.filePath(u"missing.log"_s);
  for (const TShowDlgType Type : {stShow, stModal}) {
    FLog.clear();
    ShowTextFileSimple(u"Log"_s, Missing, CenterPos, Type, AllShowDlgButtons, DefaultPrinterSettings(), true,
                       0);
    // Each mode logs exactly one message, the not-found text for the file.
    QCOMPARE(FLog.size(), 1);
    QVERIFY2(FLog[0].endsWith(u"File: \"%1\" not found!"_s.arg(Missing)), qPrintable(FLog[0]));
    QVERIFY(!TextViewer() || !TextViewer()->isVisible());
  }
  // A modal viewer is gone after its call.
  QVERIFY(!TextViewer());
}

void TShowMemoTest::caretAtStartOrEnd()
{
  const QString Name = FFolder.filePath(u"three.log"_s);
  WriteAll(Name, "one\ntwo\nthree\n");
  struct TCase
  {
    bool AtEnd;
    int Line;
    const char* Status;
  } const Cases[] = {{true, 3, " Line: 4 of 4"}, {false, 0, " Line: 1 of 4"}};
  for (const TCase& Case : Cases) {
    ShowTextFileSimple(u"Log"_s, Name, CenterPos, stShow, AllShowDlgButtons, DefaultPrinterSettings(),
                       Case.AtEnd, 0);
    TShowTextDialog* Viewer = TextViewer();
    QCOMPARE(MemoOf(Viewer)->textCursor().blockNumber(), Case.Line);
    QCOMPARE(StatusOf(Viewer, "pnLine"), QString::fromLatin1(Case.Status));
    FreeTextViewer();
  }
}

void TShowMemoTest::navigationButtons()
{
  const QString Name = FFolder.filePath(u"runs.log"_s);
  // Four CRLF lines give 5 blocks, counting the empty last one. The run markers are in blocks 0
  // and 2, and the error marker is in block 1.
  WriteAll(Name, "Keldra - run 1\r\n  *** Error: a\r\nKeldra - run 2\r\nok\r\n");
  TShowTextDialog* Viewer = ShowLog(Name);
  QPlainTextEdit* Memo = MemoOf(Viewer);
  const auto Click = [Viewer](const char* Button) {
    Viewer->findChild<QToolButton*>(QString::fromLatin1(Button))->click();
  };
  Click("PrevSectBtn");
  // From where the viewer starts, going back finds the marker in block 2 and selects the marker
  // text itself.
  QCOMPARE(Memo->textCursor().selectedText(), u"Keldra -"_s);
  QCOMPARE(Memo->textCursor().blockNumber(), 2);
  QCOMPARE(StatusOf(Viewer, "pnLine"), u" Line: 3 of 5"_s);
  Click("PrevErrBtn");
  QCOMPARE(Memo->textCursor().blockNumber(), 1);
  // A jump that finds something leaves the jump panel empty.
  QCOMPARE(StatusOf(Viewer, "pnJump"), u""_s);
  Click("PrevErrBtn");
  QCOMPARE(StatusOf(Viewer, "pnJump"), u"No further errors!"_s);
  // A search with no match moves the caret to the start of the text.
  QCOMPARE(Memo->textCursor().position(), 0);
  Click("NextSectBtn");
  Click("NextSectBtn");
  Click("NextSectBtn");
  QCOMPARE(StatusOf(Viewer, "pnJump"), u"No further sections!"_s);
  // From position 0, three forward clicks go past the last run marker; the failed search reports
  // it and leaves the caret on the last line, 5 of 5.
  QCOMPARE(StatusOf(Viewer, "pnLine"), u" Line: 5 of 5"_s);
}

void TShowMemoTest::deleteKeyAndButtonSaveAlike()
{
  const QString Name = FFolder.filePath(u"delete.log"_s);
  WriteAll(Name, "l1\r\nl2 \xC3\xA4\r\nl3\r\nl4\r\n");
  TShowTextDialog* Viewer = ShowLog(Name);
  QPlainTextEdit* Memo = MemoOf(Viewer);
  // The keys work in the text from the start, and Tab comes back to it.
  QCOMPARE(Viewer->focusWidget(), Memo);
  QVERIFY(Memo->focusPolicy() & Qt::TabFocus);

  SelectLines(Memo, 1, 1);
  Memo->setFocus();
  SetNextAnswer(mrNo);
  QTest::keyClick(Memo, Qt::Key_Delete);
  // No answer is left over, which shows the Delete key did ask; answering No keeps the file byte
  // for byte.
  QCOMPARE(PendingAnswers(), 0);
  QCOMPARE(ReadAll(Name), "l1\r\nl2 \xC3\xA4\r\nl3\r\nl4\r\n");

  Memo->setFocus();
  SetNextAnswer(mrYes);
  QTest::keyClick(Memo, Qt::Key_Delete);
  // Saving writes a UTF-8 byte-order mark and keeps the CRLF endings.
  QCOMPARE(ReadAll(Name), "\xEF\xBB\xBFl1\r\nl3\r\nl4\r\n");

  SelectLines(Memo, 1, 1);
  SetNextAnswer(mrYes);
  Viewer->findChild<QPushButton*>(u"DeleteBtn"_s)->click();
  QCOMPARE(ReadAll(Name), "\xEF\xBB\xBFl1\r\nl4\r\n");
  QCOMPARE(Memo->toPlainText(), u"l1\nl4\n"_s);
  // Neither deletion produced a warning or error message.
  QVERIFY(FLog.isEmpty());
}

void TShowMemoTest::grownFileIsReloadedNotOverwritten()
{
  const QString Name = FFolder.filePath(u"growing.log"_s);
  WriteAll(Name, "old 1\nold 2\n");
  TShowTextDialog* Viewer = ShowLog(Name);
  QFile Log(Name);
  QVERIFY(Log.open(QIODevice::Append));
  // The file grows behind the viewer's back, so the viewer's copy is now out of date.
  Log.write("new 3\n");
  Log.close();

  SelectLines(MemoOf(Viewer), 0, 0);
  SetNextAnswer(mrYes);
  Viewer->findChild<QPushButton*>(u"DeleteBtn"_s)->click();
  // The deletion is refused and the file is not touched; one warning is logged and the editor now
  // shows the reloaded text.
  QCOMPARE(ReadAll(Name), "old 1\nold 2\nnew 3\n");
  QCOMPARE(FLog.size(), 1);
  QVERIFY2(FLog[0].contains(u"has changed since it was loaded"_s), qPrintable(FLog[0]));
  QCOMPARE(MemoOf(Viewer)->toPlainText(), u"old 1\nold 2\nnew 3\n"_s);

  // Now that it shows the file as it is, the deletion goes through.
  SelectLines(MemoOf(Viewer), 0, 0);
  SetNextAnswer(mrYes);
  Viewer->findChild<QPushButton*>(u"DeleteBtn"_s)->click();
  // The line endings stay LF as loaded, and the UTF-8 mark is added.
  QCOMPARE(ReadAll(Name), "\xEF\xBB\xBFold 2\nnew 3\n");
}

void TShowMemoTest::failedLoadIsNeverWrittenBack()
{
  const QString Name = FFolder.filePath(u"huge.log"_s);
  WriteAll(Name, "x");
  // truncate makes the file one byte longer than MaxViewedFileSize, so loading it fails.
  QCOMPARE(truncate(QFile::encodeName(Name).constData(), MaxViewedFileSize + 1), 0);
  TShowTextDialog* Viewer = ShowLog(Name);
  QPlainTextEdit* Memo = MemoOf(Viewer);
  QCOMPARE(Memo->toPlainText(), u"*** Error loading file: \"%1\"\n"_s.arg(Name));
  Memo->selectAll();
  SetNextAnswer(mrYes);
  Viewer->findChild<QPushButton*>(u"DeleteBtn"_s)->click();
  // The error text in the editor is never saved over the file: its size stays the same, and one
  // message is logged.
  QCOMPARE(QFileInfo(Name).size(), MaxViewedFileSize + 1);
  QCOMPARE(FLog.size(), 1);
}

void TShowMemoTest::codePageFromTheList()
{
  const QString Name = FFolder.filePath(u"utf8.log"_s);
  // A UTF-8 byte-order mark, then UTF-8 text.
  WriteAll(Name, "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F\r\n");
  TShowTextDialog* Viewer = ShowLog(Name);
  QPlainTextEdit* Memo = MemoOf(Viewer);
  QCOMPARE(Memo->toPlainText(), u"Grüß\n"_s);

  // Opens the code-page list and clicks the row whose text ends in " - (N)", where N is the code
  // page's number.
  const auto Choose = [Viewer](int CodePage) {
    Viewer->findChild<QToolButton*>(u"EncBtn"_s)->click();
    auto* Popup = Viewer->findChild<TListSelectDialog*>();
    QVERIFY(Popup && Popup->isVisible());
    auto* List = Popup->findChild<QListWidget*>(u"lbSelect"_s);
    const QString Ending = u" - (%1)"_s.arg(CodePage);
    for (int Row = 0; Row < List->count(); ++Row)
      if (List->item(Row)->text().endsWith(Ending)) {
        List->setCurrentRow(Row);
        QTest::mouseClick(List->viewport(), Qt::LeftButton, {},
                          List->visualItemRect(List->item(Row)).center());
        return;
      }
    QFAIL("code page not listed");
  };
  // The ANSI code page does not skip the UTF-8 mark.
  Choose(CpAnsi);
  // Under CpAnsi, each byte becomes one character, so the three bytes of the mark show as three
  // characters.
  QCOMPARE(Memo->toPlainText(), u"ï»¿GrÃ¼ÃŸ\n"_s);
  QCOMPARE(Viewer->CodePage(), CpAnsi);

  // Bytes the chosen code page cannot decode: the warning, and Windows-1252.
  WriteAll(Name, "Gr\xFC\xDF\r\n");
  // These bytes are not valid UTF-8, so UTF-8 is refused, a warning is logged and the viewer stays
  // on CpAnsi.
  Choose(CpUtf8);
  QCOMPARE(FLog.size(), 1);
  QVERIFY2(FLog[0].contains(u"Invalid code page - Windows default is used!"_s), qPrintable(FLog[0]));
  QCOMPARE(Memo->toPlainText(), u"Grüß\n"_s);
  QCOMPARE(Viewer->CodePage(), CpAnsi);

  // A code page chosen in the viewer outlives the caller's.
  ShowLog(Name, 0, CpOem);
  QCOMPARE(Viewer->CodePage(), CpAnsi);
}

void TShowMemoTest::viewSettingsRoundTrip()
{
  const QString Ini = FFolder.filePath(u"Keldra.ini"_s);
  // The file is UTF-16LE with a byte-order mark. The [Other] section must survive the save, and
  // FontSize=99 is beyond the allowed maximum.
  WriteAll(
      Ini,
      Utf16Le(u"[Other]\r\nKeep=1\r\n\r\n[View]\r\nWidth=700\r\nHeight=420\r\nFontName=DejaVu Sans Mono\r\n"
              u"FontSize=99\r\nFontStyle=1\r\n\r\n"_s));
  const QString Name = FFolder.filePath(u"view.log"_s);
  WriteAll(Name, "text\n");
  LoadPrinterSettings(Ini, u"Printer"_s);

  TShowTextDialog* Viewer = ShowLog(Name);
  const QFont Font = MemoOf(Viewer)->font();
  QCOMPARE(Font.pointSize(), MaxViewFontSize);
  QVERIFY(Font.bold());
  QCOMPARE(Viewer->size(), QSize(700, 420));
  // The size is changed before the viewer is freed, so the new size is the one written back.
  Viewer->resize(760, 440);
  FreeTextViewer();

  const QByteArray Saved = ReadAll(Ini);
  QVERIFY(Saved.startsWith("\xFF\xFE"));
  // Skips the 2-byte mark and reads the rest as UTF-16 code units.
  const QString Text =
      QString::fromUtf16(reinterpret_cast<const char16_t*>(Saved.constData() + 2), (Saved.size() - 2) / 2);
  // The font size is written back as 24, not as the 99 that was read, and [Other] survives
  // unchanged.
  for (const QString& Line : {u"[Other]"_s, u"Keep=1"_s, u"Width=760"_s, u"Height=440"_s, u"FontSize=24"_s,
                              u"FontStyle=1"_s, u"FontName=DejaVu Sans Mono"_s})
    QVERIFY2(Text.contains(Line), qPrintable(Line + u" in "_s + Text));

  // NoRestorePos keeps the saved layout away, and nothing is written.
  ShowTextFile(u"Log"_s, Name, {}, {}, {}, {}, {}, {}, {}, NoRestorePos, 0, stShow, AllShowDlgButtons,
               DefaultPrinterSettings(), 0);
  QVERIFY(TextViewer()->size() != QSize(760, 440));
  FreeTextViewer();
  // The ini file is byte for byte the same.
  QCOMPARE(ReadAll(Ini), Saved);
}

void TShowMemoTest::modalViewerClosesAfterDeleteFileQuestion()
{
  const QString Name = FFolder.filePath(u"modal.log"_s);
  WriteAll(Name, "text\n");
  // Unattended a modal viewer is not shown at all.
  ShowTextFileSimple(u"Log"_s, Name, CenterPos, stModal, AllShowDlgButtons, DefaultPrinterSettings(), true,
                     0);
  // A modal viewer in the non-interactive mode only logs "Log: " and the file name.
  QCOMPARE(FLog, QStringList({u"Log: %1"_s.arg(Name)}));
  QVERIFY(!TextViewer());

  // With the variable removed, the modal viewer really runs. The zero-delay timer then fires
  // inside the viewer's own event loop, where activeModalWidget is the viewer.
  qunsetenv("KELDRA_NONINTERACTIVE");
  bool Shown = false;
  QTimer::singleShot(0, [&] {
    auto* Viewer = qobject_cast<TShowTextDialog*>(QApplication::activeModalWidget());
    if (!Viewer)
      return;
    Shown = true;
    // If the Delete click does not close the viewer, done(-99) ends the modal loop after 5 seconds
    // so the test cannot hang.
    QTimer::singleShot(5000, Viewer, [Viewer] { Viewer->done(-99); });
    // The caret goes to the start, which leaves no selection, so Delete leads to the question
    // about the file itself.
    MemoOf(Viewer)->moveCursor(QTextCursor::Start);
    SetNextAnswer(mrNo);
    Viewer->findChild<QPushButton*>(u"DeleteBtn"_s)->click();
  });
  ShowTextFileSimple(u"Log"_s, Name, CenterPos, stModal, AllShowDlgButtons, DefaultPrinterSettings(), true,
                     0);
  // Restores the mode for the tests that run after this one.
  qputenv("KELDRA_NONINTERACTIVE", "1");
  QVERIFY(Shown);
  // No keeps the file; the viewer closed all the same and is gone.
  QVERIFY(QFile::exists(Name));
  QVERIFY(!TextViewer());
}

// QTEST_MAIN creates the application and runs the slots. Because the class is declared in this
// source file, its moc output is included here.
QTEST_MAIN(TShowMemoTest)
#include "ShowMemoTest.moc"
