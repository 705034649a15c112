// The mail settings dialog and the test-result dialog, offscreen, driven by
// object names; message boxes are answered unattended and their texts
// collected, the entries and editors the dialog opens are driven where a test
// needs them. The test mail goes to a real SMTP server (smtp_server.py).

#include "mail/ui/MailDialog.h"
#include "mail/ui/MailTestDlg.h"

#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/IniFileUtils.h"
#include "common/ListUtils.h"
#include "common/StringUtils.h"
#include "common/Translate.h"
#include "dialogs/NumberEd.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/TKeldraDialog.h"
#include "mail/core/Mailer.h"
#include "tests/mail/SmtpTestServer.h"
#include "tests/support/WindowChecks.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>
#include <QTimer>
#include <QTest>

#include <functional>

namespace {

// Runs Dialog.Execute on Data and Mode while Act works the open dialog; a
// dialog still open after Act is cancelled, one open after 10 s too.
bool Run(TMailDialog& Dialog, TMailData& Data, TMailMode& Mode, const std::function<void()>& Act,
         TmMailer* Mailer = nullptr)
{
  // The 0 ms timer fires once Execute's event loop runs, so Act works on the shown dialog. If Act
  // leaves the dialog open, it is cancelled so that Execute returns. Both timers are children of
  // Dialog, so they go away with it.
  QTimer::singleShot(0, &Dialog, [&] {
    Act();
    if (Dialog.isVisible())
      Dialog.done(mrCancel);
  });
  // A guard for an Act that blocks or never closes the dialog.
  QTimer::singleShot(10000, &Dialog, [&] { Dialog.done(mrCancel); });
  // Tests treat the return value as whether the dialog was confirmed. Mailer is needed only by the
  // test-mail button; other tests pass null.
  return Dialog.Execute(Mailer, QStringLiteral("Backup mail data: profile"), Data, Mode);
}

// Passes every settings check. ClearMailData sets the defaults first, which includes port 25 and
// no security. The recipients carry all three prefixes.
TMailData ValidData()
{
  TMailData Data;
  ClearMailData(Data);
  Data.SMTP = QStringLiteral("smtp.example.org");
  Data.Username = QStringLiteral("backup");
  Data.Password = QStringLiteral("pw");
  Data.Sender = QStringLiteral("Keldra");
  Data.ReplyTo = QStringLiteral("admin@example.org");
  Data.Recipients = QStringLiteral("a@example.org,#b@example.org,*c@example.org");
  return Data;
}

// A missing object name stops the whole run with qFatal instead of returning null, so callers can
// dereference the result directly.
template <typename T> T* Child(QWidget& Dialog, const char* Name)
{
  T* Widget = Dialog.findChild<T*>(QLatin1String(Name));
  if (!Widget)
    qFatal("no %s", Name);
  return Widget;
}

void ClickOk(QWidget& Dialog)
{
  // A real mouse click, so the dialog runs its checks as it would for a user.
  QTest::mouseClick(Child<QPushButton>(Dialog, "OKBtn"), Qt::LeftButton);
}

// Lets the dialogs the mail dialog opens really open, for the length of a
// test; message boxes too, so a test that meets one fails by its guard.
class TInteractive
{
public:
  // Stores the old value and sets the variable to "0" while the object lives. The destructor
  // writes the stored value back.
  TInteractive() : FOld(qgetenv("KELDRA_NONINTERACTIVE")) { qputenv("KELDRA_NONINTERACTIVE", "0"); }
  ~TInteractive() { qputenv("KELDRA_NONINTERACTIVE", FOld); }

private:
  QByteArray FOld;
};

// Works the next dialog that opens over Owner with Act; a dialog still open
// after Act is cancelled, one open after 5 s too.
void WhenOpen(QWidget& Owner, const std::function<void(QDialog&)>& Act)
{
  // Act is copied into the lambda because the timer fires after WhenOpen has returned. The caller
  // arms it and then clicks the control that opens a modal dialog. That dialog's own event loop
  // runs this timer, so by then the active modal widget is the new dialog.
  QTimer::singleShot(0, &Owner, [&Owner, Act] {
    QPointer<QDialog> Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // If the active modal widget is still Owner, or there is none, nothing opened and the test
    // fails.
    if (!Dialog || Dialog == &Owner) {
      QFAIL("no dialog opened");
      return;
    }
    // QPointer lets both the guard and the check after Act cope with Act closing and deleting the
    // dialog. The guard is a child of the dialog, so it goes away with it.
    QTimer::singleShot(5000, Dialog, [Dialog] { Dialog->done(mrCancel); });
    Act(*Dialog);
    if (Dialog && Dialog->isVisible())
      Dialog->done(mrCancel);
  });
}

// The window's faults as a desktop user would see them, and the outline of
// each unticked box of its recipient list, which the window checks do not
// look into.
QStringList LookFaults(QWidget& Window)
{
  // Shared geometry and contrast checks, plus two checks those do not make: needless scroll bars
  // on dialog texts, and faint check box outlines in the recipient list.
  QStringList Faults = WindowGeometryFaults(&Window) + WindowContrastFaults(&Window);
  // A scroll bar only where the text does not fit.
  for (const TDialogText* Text : Window.findChildren<TDialogText*>()) {
    QTextDocument Whole;
    Whole.setDefaultFont(Text->font());
    Whole.setDocumentMargin(0);
    Whole.setDefaultTextOption(Text->document()->defaultTextOption());
    Whole.setPlainText(Text->Text());
    Whole.setTextWidth(Text->width());
    if (Text->verticalScrollBar()->isVisible() && Whole.size().height() <= Text->height())
      Faults << Text->objectName() + QStringLiteral(": a scroll bar, though the text fits");
  }
  // A window without a recipient list, such as the result dialog, gets only the checks above.
  const auto* List = Window.findChild<QListWidget*>(QStringLiteral("lbRecipients"));
  if (!List)
    return Faults;
  // The grab is in device pixels, so widget coordinates are scaled by the ratio. At ratio 2, a 13
  // by 13 box at (10, 20) becomes the pixel rectangle (20, 40, 26, 26).
  const QImage Image = Window.grab().toImage();
  const qreal Ratio = Image.devicePixelRatio();
  for (int I = 0; I < List->count(); ++I) {
    const QListWidgetItem* Item = List->item(I);
    // Only unticked boxes are measured, since for them the outline is all that shows the box.
    if (Item->checkState() != Qt::Unchecked)
      continue;
    // The option is built as the view would build it for this item, so the style reports the same
    // check box rectangle it draws.
    QStyleOptionViewItem Option;
    Option.initFrom(List->viewport());
    Option.rect = List->visualItemRect(Item);
    Option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    Option.text = Item->text();
    Option.checkState = Item->checkState();
    const QRect Box =
        List->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &Option, List->viewport());
    // Moved from viewport to window coordinates, because the image is of the whole window.
    const QPoint Origin = List->viewport()->mapTo(&Window, Box.topLeft());
    const QRect Pixels(qRound(Origin.x() * Ratio), qRound(Origin.y() * Ratio), qRound(Box.width() * Ratio),
                       qRound(Box.height() * Ratio));
    // The edge contrast around the box is compared with OutlineContrast. A lower value is reported
    // with the item's text and the value found.
    const double Contrast = EdgeContrast(Image, Pixels, 3);
    if (Contrast < OutlineContrast)
      Faults << QStringLiteral("lbRecipients: the box of %1 reaches %2:1").arg(Item->text()).arg(Contrast);
  }
  return Faults;
}

} // namespace

// Qt Test class. FBoxes collects the message box texts that the hook set in initTestCase records;
// init empties it before each test function and each data row.
class MailDialogTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase()
  {
    // Every message box text that the hook receives is appended to FBoxes, which is how the tests
    // read the errors and prompts.
    SetNonInteractiveLog([this](const QString& Text) { FBoxes << Text; });
    ApplyStartStyle(false, QString());
  }
  void init() { FBoxes.clear(); }
  // Resets the style and the language, so a dark or German row of look does not carry over into
  // later tests.
  void cleanup()
  {
    ApplyDarkStyle(false);
    UseLanguage(QString(), {});
  }

  // The three prefixes show as check states: none as Checked, '#' as PartiallyChecked with the
  // prefix removed from the text, '*' as Unchecked.
  void recipientsKeepTheirPrefixes()
  {
    TMailDialog Dialog;
    TMailData Data = ValidData();
    TMailMode Mode = mmError;
    const bool Ok = Run(Dialog, Data, Mode, [&] {
      auto* List = Child<QListWidget>(Dialog, "lbRecipients");
      QCOMPARE(List->count(), 3);
      QCOMPARE(List->item(0)->checkState(), Qt::Checked);
      QCOMPARE(List->item(1)->checkState(), Qt::PartiallyChecked);
      QCOMPARE(List->item(1)->text(), u"b@example.org");
      QCOMPARE(List->item(2)->checkState(), Qt::Unchecked);
      QVERIFY(Child<QRadioButton>(Dialog, "gbSendMail1")->isChecked());
      ClickOk(Dialog);
    });
    QVERIFY(Ok);
    // Unchanged data after OK shows that the dialog writes the same comma text, prefixes included,
    // back out.
    QCOMPARE(Data, ValidData());
    QCOMPARE(Mode, mmError);
  }

  // The send mode picks gbSendMail<n>, and the stored log and zip ordinals pick gbLog<n> and
  // rgZip<n>. Within a row, the send mode and the log mode differ, so a control bound to the wrong
  // field fails. The zip group is disabled in the row whose log mode is mmNone.
  void modesMapToControls_data()
  {
    QTest::addColumn<int>("Mode");
    QTest::addColumn<int>("SendButton");
    QTest::addColumn<int>("Log");
    QTest::addColumn<int>("Zip");
    QTest::addColumn<bool>("ZipEnabled");
    QTest::newRow("never") << int(mmNone) << 0 << int(mmNone) << int(zmNo) << false;
    QTest::newRow("errors") << int(mmError) << 1 << int(mmAlways) << int(zmYes) << true;
    QTest::newRow("always") << int(mmAlways) << 2 << int(mmError) << int(zmEncrypt) << true;
  }

  void modesMapToControls()
  {
    QFETCH(int, Mode);
    QFETCH(int, SendButton);
    QFETCH(int, Log);
    QFETCH(int, Zip);
    QFETCH(bool, ZipEnabled);
    TMailDialog Dialog;
    TMailData Data = ValidData();
    Data.LogMode = TMailMode(Log);
    Data.ZipMode = TZipMode(Zip);
    // The zip key is set in every row, to show that OK clears it unless the zip mode is zmEncrypt.
    Data.CryptKey = "zip";
    TMailMode SendMode = TMailMode(Mode);
    const TMailData Before = Data;
    QVERIFY(Run(Dialog, Data, SendMode, [&] {
      QVERIFY(
          Child<QRadioButton>(Dialog, QByteArray("gbSendMail" + QByteArray::number(SendButton)).constData())
              ->isChecked());
      QVERIFY(Child<QRadioButton>(Dialog, QByteArray("gbLog" + QByteArray::number(Log)).constData())
                  ->isChecked());
      QVERIFY(Child<QRadioButton>(Dialog, QByteArray("rgZip" + QByteArray::number(Zip)).constData())
                  ->isChecked());
      QCOMPARE(Child<QGroupBox>(Dialog, "rgZip")->isEnabled(), ZipEnabled);
      ClickOk(Dialog);
    }));
    QCOMPARE(int(SendMode), Mode);
    QCOMPARE(Data.LogMode, Before.LogMode);
    QCOMPARE(Data.ZipMode, Before.ZipMode);
    // The zip password stays only with an enciphered zip.
    QCOMPARE(Data.CryptKey, Zip == zmEncrypt ? QByteArray("zip") : QByteArray());
  }

  // Choosing a security mode sets its standard port: implicit gives 465, none gives 25. A
  // hand-typed port survives activating the current mode again, and choosing required sets 25.
  // setCurrentIndex does not emit activated, so the test emits it as a user's choice would.
  void secureModeSetsPort()
  {
    TMailDialog Dialog;
    TMailData Data = ValidData();
    TMailMode Mode = mmNone;
    QVERIFY(Run(Dialog, Data, Mode, [&] {
      auto* Secure = Child<QComboBox>(Dialog, "cbSecure");
      auto* Port = Child<TRangeEdit>(Dialog, "edPort");
      // ClearMailData left the default port 25 in ValidData.
      QCOMPARE(Port->Value(), 25);
      Secure->setCurrentIndex(stImplicit);
      Q_EMIT Secure->activated(stImplicit);
      QCOMPARE(Port->Value(), 465);
      Port->SetValue(2525);
      Secure->setCurrentIndex(stNone);
      Q_EMIT Secure->activated(stNone);
      QCOMPARE(Port->Value(), 25);
      // The same choice again changes nothing.
      Port->SetValue(2525);
      Q_EMIT Secure->activated(stNone);
      QCOMPARE(Port->Value(), 2525);
      Secure->setCurrentIndex(stRequired);
      Q_EMIT Secure->activated(stRequired);
      ClickOk(Dialog);
    }));
    QCOMPARE(Data.Port, 25);
    QCOMPARE(Data.SecureMode, stRequired);
  }

  // A port out of range stops OK, also by Enter, which leaves no field; the
  // ways out never wait for it.
  void portOutOfRange_data()
  {
    QTest::addColumn<QString>("Way");
    QTest::addColumn<bool>("Closes");
    QTest::newRow("cancel button") << "cancel" << true;
    QTest::newRow("escape") << "escape" << true;
    QTest::newRow("close box") << "close" << true;
    QTest::newRow("enter") << "enter" << false;
    QTest::newRow("OK button") << "ok" << false;
  }

  void portOutOfRange()
  {
    QFETCH(QString, Way);
    QFETCH(bool, Closes);
    TMailDialog Dialog;
    TMailData Data = ValidData();
    TMailMode Mode = mmNone;
    const bool Ok = Run(Dialog, Data, Mode, [&] {
      // The dialog must be active before the typed keys reach the focused field.
      QVERIFY(QTest::qWaitForWindowActive(&Dialog));
      auto* Port = Child<TRangeEdit>(Dialog, "edPort");
      Port->setFocus();
      Port->clear();
      // 70000 is above the 0 .. 65535 range named in the error.
      QTest::keyClicks(Port, QStringLiteral("70000"));
      if (Way == u"cancel")
        QTest::mouseClick(Child<QPushButton>(Dialog, "CancelBtn"), Qt::LeftButton);
      else if (Way == u"escape")
        QTest::keyClick(Port, Qt::Key_Escape);
      else if (Way == u"close")
        Dialog.close();
      else if (Way == u"enter")
        QTest::keyClick(Port, Qt::Key_Return);
      else
        ClickOk(Dialog);
      QCOMPARE(Dialog.isVisible(), !Closes);
      if (Closes)
        return;
      // Waits for the box text to arrive. Then one more pass of events runs, so that a second box
      // would also be in FBoxes before the comparison.
      QTRY_COMPARE(FBoxes.size(), 1);
      QCoreApplication::processEvents();
      QCOMPARE(FBoxes, QStringList{u"Error: Range check error (0 .. 65535)"_qs});
      QCOMPARE(Dialog.focusWidget(), Port);
    });
    // No row confirms. The closing ways leave at once, and the others are cancelled by Run
    // afterwards. So the data stays as given, and the closing ways show no box.
    QVERIFY(!Ok);
    if (Closes)
      QVERIFY(FBoxes.isEmpty());
    QCOMPARE(Data, ValidData());
  }

  // Tab follows each page from top to bottom: the send mode after the
  // server, the reply-to address after the sender.
  void keyboardFollowsColumns()
  {
    // Tab moves down a page's column: from the security box into the send mode group, and on the
    // second page from the sender to the reply address.
    TMailDialog Dialog;
    TMailData Data = ValidData();
    TMailMode Mode = mmError;
    Run(Dialog, Data, Mode, [&] {
      QVERIFY(QTest::qWaitForWindowActive(&Dialog));
      Child<QComboBox>(Dialog, "cbSecure")->setFocus();
      auto* SendMail = Child<QGroupBox>(Dialog, "gbSendMail");
      QTest::keyClick(Dialog.focusWidget(), Qt::Key_Tab);
      QVERIFY(SendMail->isAncestorOf(Dialog.focusWidget()));
      // Switches to the second page so the sender box is visible and can take the focus.
      Child<QTabWidget>(Dialog, "pcMail")->setCurrentIndex(1);
      Child<QComboBox>(Dialog, "edSender")->setFocus();
      QTest::keyClick(Dialog.focusWidget(), Qt::Key_Tab);
      auto* Reply = Child<QComboBox>(Dialog, "edReply");
      QVERIFY(Dialog.focusWidget() == Reply || Reply->isAncestorOf(Dialog.focusWidget()));
    });
  }

  // A field at fault is shown, on its page, with the focus in it.
  void faultShowsItsPage()
  {
    // A reply address that is not an address. The dialog opens on the first page, and OK must
    // switch to the page holding edReply and focus it. The focus may sit in the combo box's line
    // edit, hence isAncestorOf.
    TMailDialog Dialog;
    TMailData Data = ValidData();
    Data.ReplyTo = QStringLiteral("nobody");
    TMailMode Mode = mmNone;
    Run(Dialog, Data, Mode, [&] {
      QVERIFY(QTest::qWaitForWindowActive(&Dialog));
      QCOMPARE(Child<QTabWidget>(Dialog, "pcMail")->currentIndex(), 0);
      ClickOk(Dialog);
      auto* Reply = Child<QComboBox>(Dialog, "edReply");
      QVERIFY(Reply->isVisible());
      QVERIFY(Dialog.focusWidget() == Reply || Reply->isAncestorOf(Dialog.focusWidget()));
    });
  }

  // Enter answers No to every question whose Yes removes something.
  void enterKeepsWhatAQuestionRemoves_data()
  {
    // Each row holds the start of the expected question. The log file row uses the test-result
    // dialog instead of the settings dialog.
    QTest::addColumn<QString>("Question");
    QTest::newRow("recipient") << "Remove recipient:\nb@example.org\nfrom list?";
    QTest::newRow("attachments") << "Remove selected attachments?";
    QTest::newRow("log file") << "Delete log file";
  }

  void enterKeepsWhatAQuestionRemoves()
  {
    QFETCH(QString, Question);
    // The question box must really open, so WhenOpen can find it. PressEnter records the box's
    // text and then presses Return, which must answer No.
    TInteractive Interactive;
    QString Asked;
    const auto PressEnter = [&Asked](QDialog& Box) {
      Asked = Child<TDialogText>(Box, "stInfo")->Text();
      QTest::keyClick(&Box, Qt::Key_Return);
    };
    // An empty log file is created, so the delete button has a file to ask about.
    if (Question.startsWith(u"Delete log file")) {
      QTemporaryDir Folder;
      const QString Log = Folder.filePath(QStringLiteral("KeldraSmtp.log"));
      QFile File(Log);
      QVERIFY(File.open(QIODevice::WriteOnly));
      File.close();
      TMailTestDialog Dialog;
      // WhenOpen is armed before the click, and its timer fires inside the question's modal loop.
      // After the question, the result dialog is closed with mrOk.
      QTimer::singleShot(0, &Dialog, [&] {
        WhenOpen(Dialog, PressEnter);
        QTest::mouseClick(Child<QPushButton>(Dialog, "btnDelete"), Qt::LeftButton);
        Dialog.done(mrOk);
      });
      QTimer::singleShot(10000, &Dialog, [&] { Dialog.done(mrCancel); });
      Dialog.Execute(QStringLiteral("Mail notifications were sent to:\r\na@example.org"), Log, mtInformation);
      // Enter answered No, so the file is still there.
      QVERIFY(QFile::exists(Log));
    } else {
      TMailDialog Dialog;
      TMailData Data = ValidData();
      // Two attachments, so selectAll makes the question about more than one.
      Data.Attachments = JoinCommaList({QStringLiteral("/logs/a.log"), QStringLiteral("/logs/b.log")});
      TMailMode Mode = mmNone;
      QVERIFY(Run(Dialog, Data, Mode, [&] {
        WhenOpen(Dialog, PressEnter);
        if (Question.startsWith(u"Remove recipient")) {
          // Row 1 is the recipient stored with '#'. The question names it without the prefix.
          Child<QListWidget>(Dialog, "lbRecipients")->setCurrentRow(1);
          QTest::mouseClick(Child<QToolButton>(Dialog, "btnRemRec"), Qt::LeftButton);
        } else {
          Child<QListWidget>(Dialog, "lbAttach")->selectAll();
          QTest::mouseClick(Child<QToolButton>(Dialog, "btnRemAtt"), Qt::LeftButton);
        }
        ClickOk(Dialog);
      }));
      // Recipients and attachments are unchanged after OK, so the Return answer removed nothing.
      QCOMPARE(Data.Recipients, ValidData().Recipients);
      QCOMPARE(SplitCommaList(Data.Attachments).size(), 2);
    }
    // Compared by start only, since the question text may go on after the expected part.
    QVERIFY2(Asked.startsWith(Question), qPrintable(Asked));
  }

  // Focus holds the start of the object name that must get the focus. For the recipient row it is
  // empty, because an entry opens instead.
  void settingsCheck_data()
  {
    QTest::addColumn<QString>("Field");
    QTest::addColumn<QString>("Value");
    QTest::addColumn<QString>("Error");
    QTest::addColumn<QString>("Focus");
    QTest::newRow("server") << "SMTP"
                            << ""
                            << "Please specify an SMTP server!"
                            << "edServer";
    QTest::newRow("user") << "Username"
                          << ""
                          << "Please specify a user name!"
                          << "edUsername";
    QTest::newRow("recipient") << "Recipients"
                               << ""
                               << "Please specify at least one recipient!"
                               << "";
    QTest::newRow("reply") << "ReplyTo"
                           << "nobody"
                           << "Please specify a valid reply address!"
                           << "edReply";
  }

  void settingsCheck()
  {
    QFETCH(QString, Field);
    QFETCH(QString, Value);
    QFETCH(QString, Error);
    QFETCH(QString, Focus);
    TMailDialog Dialog;
    TMailData Data = ValidData();
    // Only the field named by the row is broken. The other fields keep ValidData's values, so the
    // row's fault is the first one found.
    if (Field == u"SMTP")
      Data.SMTP = Value;
    else if (Field == u"Username")
      Data.Username = Value;
    else if (Field == u"Recipients")
      Data.Recipients = Value;
    else
      Data.ReplyTo = Value;
    const TMailData Before = Data;
    TMailMode Mode = mmAlways;
    const bool Ok = Run(Dialog, Data, Mode, [&] {
      ClickOk(Dialog);
      QVERIFY(Dialog.isVisible());
      // The first box is the error, prefixed with "Error: ".
      QCOMPARE(FBoxes.value(0), QStringLiteral("Error: ") + Error);
      if (Focus.isEmpty()) // the entry of a new recipient opens instead
        QCOMPARE(FBoxes.value(1), u"New mail recipient: Address:");
      else
        QVERIFY(Dialog.focusWidget() && Dialog.focusWidget()->objectName().startsWith(Focus));
    });
    // The dialog stays open after the error, and Run then cancels it. Data and Mode are unchanged.
    QVERIFY(!Ok);
    QCOMPARE(Data, Before);
    QCOMPARE(Mode, mmAlways);
  }

  // The placeholder chosen goes in at the caret of the subject; the picker
  // names the task.
  void placeholderAtCaret_data()
  {
    // Choice is the index into the picker's radio buttons, in the order findChildren returns them.
    QTest::addColumn<int>("Choice"); // -1: Cancel
    QTest::addColumn<QString>("Subject");
    QTest::newRow("status") << 6 << "Backup %status% done";
    QTest::newRow("task name") << 0 << "Backup %taskname% done";
    QTest::newRow("cancel") << -1 << "Backup  done";
  }

  void placeholderAtCaret()
  {
    QFETCH(int, Choice);
    QFETCH(QString, Subject);
    TInteractive Interactive;
    TMailDialog Dialog;
    TMailData Data = ValidData();
    Data.Subject = QStringLiteral("Backup  done");
    TMailMode Mode = mmNone;
    QVERIFY(Run(Dialog, Data, Mode, [&] {
      // "Backup " is 7 characters, so the caret sits between the two blanks. "%status%" goes in
      // there, giving "Backup %status% done".
      Child<QComboBox>(Dialog, "edSubject")->lineEdit()->setCursorPosition(7);
      WhenOpen(Dialog, [&](QDialog& Picker) {
        auto* Group = Child<QGroupBox>(Picker, "MaPlaceHolderRG");
        // The title uses the part of Run's caption before the colon: "Backup mail data: profile"
        // gives "Placeholder for Backup mail data".
        QCOMPARE(Group->title(), u"Placeholder for Backup mail data");
        if (Choice < 0)
          return;
        Group->findChildren<QRadioButton*>().value(Choice)->setChecked(true);
        ClickOk(Picker);
      });
      QTest::mouseClick(Child<QToolButton>(Dialog, "btnPhSubject"), Qt::LeftButton);
      ClickOk(Dialog);
    }));
    QCOMPARE(Data.Subject, Subject);
  }

  // The address entry offers the address history, at most 50 entries, puts
  // each address entered on top, adds only recipients not yet listed, and
  // edits an entry in place.
  void addressEntryOffersHistory()
  {
    // The history starts with 50 addresses, the most the entry shows.
    QTemporaryDir Folder;
    const QString Ini = Folder.filePath(QStringLiteral("Keldra.ini"));
    QStringList Old;
    for (int I = 0; I < 50; ++I)
      Old << QStringLiteral("old%1@example.org").arg(I);
    SaveHistoryToFile(Ini, QStringLiteral("MailTo"), QStringLiteral("Address"), true, Old, 50, false);
    TInteractive Interactive;
    TMailDialog Dialog;
    // Init loads the histories from this file before Execute opens the dialog.
    Dialog.Init(Ini);
    TMailData Data = ValidData();
    TMailMode Mode = mmNone;
    // Enters Address in the entry that opens next, after checking what it
    // offers.
    const auto Enter = [&](const QString& Title, const QString& First, const QString& Shown,
                           const QString& Address) {
      WhenOpen(Dialog, [=](QDialog& Entry) {
        QCOMPARE(Entry.windowTitle(), Title);
        auto* Field = Child<QComboBox>(Entry, "TextFeld");
        QCOMPARE(Field->count(), 50);
        QCOMPARE(Field->itemText(0), First);
        QCOMPARE(Field->currentText(), Shown);
        Field->setEditText(Address);
        ClickOk(Entry);
      });
    };
    QVERIFY(Run(Dialog, Data, Mode, [&] {
      auto* List = Child<QListWidget>(Dialog, "lbRecipients");
      // Typed with blanks around it, the address is added trimmed, without a prefix (so Checked),
      // as the last row, which becomes current.
      Enter(u"New mail recipient"_qs, u"old0@example.org"_qs, QString(), u" new@example.org "_qs);
      QTest::mouseClick(Child<QToolButton>(Dialog, "btnAddRec"), Qt::LeftButton);
      QCOMPARE(List->count(), 4);
      QCOMPARE(List->item(3)->text(), u"new@example.org");
      QCOMPARE(List->item(3)->checkState(), Qt::Checked);
      QCOMPARE(List->currentRow(), 3);

      // The address just entered is now first in the history. An address that is already listed
      // adds no row.
      Enter(u"New mail recipient"_qs, u"new@example.org"_qs, QString(), u"a@example.org"_qs);
      QTest::mouseClick(Child<QToolButton>(Dialog, "btnAddRec"), Qt::LeftButton);
      QCOMPARE(List->count(), 4);

      List->setCurrentRow(1);
      // A click selects row 1, then a double click opens the edit entry, which shows the row's
      // address. The edited row keeps its PartiallyChecked state, that is its '#' prefix.
      Enter(u"Edit mail recipient"_qs, u"a@example.org"_qs, u"b@example.org"_qs, u"d@example.org"_qs);
      const QPoint Second = List->visualItemRect(List->item(1)).center();
      QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, Second);
      QTest::mouseDClick(List->viewport(), Qt::LeftButton, {}, Second);
      QCOMPARE(List->item(1)->text(), u"d@example.org");
      QCOMPARE(List->item(1)->checkState(), Qt::PartiallyChecked);
      ClickOk(Dialog);
    }));
    // The edited entry stays in place with its prefix, and the new address is last, without a
    // prefix.
    QCOMPARE(Data.Recipients, u"a@example.org,#d@example.org,*c@example.org,new@example.org");
    QStringList Saved;
    // Loaded with a limit of 100, yet 50 come back: the saved history is capped at 50. On top are
    // the reply address and the sender text, then the entered addresses, newest first.
    LoadHistoryFromFile(Ini, QStringLiteral("MailTo"), QStringLiteral("Address"), Saved, 100, false);
    QCOMPARE(Saved.size(), 50);
    QCOMPARE(Saved.mid(0, 5), (QStringList{u"admin@example.org"_qs, u"Keldra"_qs, u"d@example.org"_qs,
                                           u"a@example.org"_qs, u"new@example.org"_qs}));
  }

  // "Edit list ..." of a box's pop-up menu edits its history: the server box
  // its own, the sender and reply-to boxes the shared address history, which
  // both then offer. The texts stay, the edited histories are written back.
  void historyListEdit_data()
  {
    // Per row: the box to open the menu on, the editor's description, the section and key prefix
    // the history is saved under, and the list expected in the file afterwards.
    QTest::addColumn<QString>("Box");
    QTest::addColumn<QString>("Description");
    QTest::addColumn<QString>("Section");
    QTest::addColumn<QString>("Prefix");
    QTest::addColumn<QStringList>("Saved");
    QTest::newRow("server") << "edServer"
                            << "SMTP server:"
                            << "SmtpServer"
                            << "History" << QStringList{u"smtp.example.org"_qs, u"one"_qs, u"three"_qs};
    QTest::newRow("reply-to") << "edReply"
                              << "Reply-to address:"
                              << "MailTo"
                              << "Address"
                              << QStringList{u"admin@example.org"_qs, u"Keldra"_qs, u"one"_qs, u"three"_qs};
  }

  void historyListEdit()
  {
    QFETCH(QString, Box);
    QFETCH(QString, Description);
    QFETCH(QString, Section);
    QFETCH(QString, Prefix);
    QFETCH(QStringList, Saved);
    QTemporaryDir Folder;
    const QString Ini = Folder.filePath(QStringLiteral("Keldra.ini"));
    const QStringList Entries{u"one"_qs, u"two"_qs, u"three"_qs};
    // Both histories start as one, two, three.
    SaveHistoryToFile(Ini, QStringLiteral("SmtpServer"), QStringLiteral("History"), true, Entries, 15, false);
    SaveHistoryToFile(Ini, QStringLiteral("MailTo"), QStringLiteral("Address"), true, Entries, 50, false);
    TInteractive Interactive;
    {
      TMailDialog Dialog;
      Dialog.Init(Ini);
      TMailData Data = ValidData();
      TMailMode Mode = mmNone;
      QVERIFY(Run(Dialog, Data, Mode, [&] {
        auto* Edited = Child<QComboBox>(Dialog, qPrintable(Box));
        const QString Text = Edited->currentText();
        // A keyboard context-menu event sent to the box's line edit opens the history pop-up.
        QContextMenuEvent Event(QContextMenuEvent::Keyboard, QPoint(4, 4),
                                Edited->lineEdit()->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(Edited->lineEdit(), &Event);
        auto* Menu = Child<QMenu>(Dialog, "pmHistList");
        // Waited for, since the menu may show only once events are processed.
        QTRY_VERIFY(Menu->isVisible());
        QCOMPARE(Menu->actions().size(), 3);
        QCOMPARE(Menu->actions()[0]->text(), u"Edit list ...");
        QVERIFY(Menu->actions()[1]->isSeparator());
        QCOMPARE(Menu->actions()[2]->text(), u"Cancel");

        // The editor removes row 1, "two". It is armed before Return triggers "Edit list ...", and
        // the editor's modal loop runs inside that key press.
        WhenOpen(Dialog, [&](QDialog& Editor) {
          QCOMPARE(Child<TDialogText>(Editor, "lbDesc")->Text(), Description);
          auto* List = Child<QListWidget>(Editor, "lbxStringList");
          QCOMPARE(List->count(), 3);
          List->setCurrentRow(1);
          QTest::mouseClick(Child<QPushButton>(Editor, "btnDelete"), Qt::LeftButton);
          ClickOk(Editor);
        });
        Menu->setActiveAction(Menu->actions()[0]);
        QTest::keyClick(Menu, Qt::Key_Return);
        QVERIFY(!Menu->isVisible());

        // The server box changes alone. An edit from the reply box also changes the sender box,
        // because they share one history.
        const QList<QComboBox*> Changed =
            Box == u"edServer" ? QList<QComboBox*>{Edited}
                               : QList<QComboBox*>{Child<QComboBox>(Dialog, "edSender"), Edited};
        for (QComboBox* Changes : Changed) {
          QCOMPARE(Changes->count(), 2);
          QCOMPARE(Changes->itemText(0), u"one");
          QCOMPARE(Changes->itemText(1), u"three");
        }
        // Editing a list leaves the text typed in each box as it was.
        QCOMPARE(Edited->currentText(), Text);
        QCOMPARE(Child<QComboBox>(Dialog, "edSender")->currentText(), u"Keldra");
        ClickOk(Dialog);
      }));
    }
    QStringList History;
    LoadHistoryFromFile(Ini, Section, Prefix, History, 100, false);
    // OK writes the edited history back with the dialog's current texts on top: the server for the
    // server history, and the reply address and sender for the address history.
    QCOMPARE(History, Saved);
  }

  // Both windows as a desktop user sees them, in either style and in
  // German: inside the screen, nothing cut or overlapped, every text and
  // outline readable, on every page of the settings; in German no text a
  // catalog translates left in English.
  void look_data()
  {
    // Dark style and German are tried on their own against the light English base.
    QTest::addColumn<bool>("Dark");
    QTest::addColumn<bool>("German");
    QTest::newRow("light") << false << false;
    QTest::newRow("dark") << true << false;
    QTest::newRow("German") << false << true;
  }

  void look()
  {
    QFETCH(bool, Dark);
    QFETCH(bool, German);
    ApplyDarkStyle(Dark);
    // German catalogs are loaded from the build's locale folder. cleanup switches back after the
    // test.
    if (German)
      UseLanguage(QStringLiteral("de"), {QStringLiteral(KELDRA_LOCALE_DIR)});
    // The English-text check runs only for the German row, over the catalogs "mail" and "dialogs".
    const auto Faults = [German](QWidget& Window) {
      QStringList Found = LookFaults(Window);
      if (German)
        Found += EnglishTexts(&Window, {QStringLiteral("mail"), QStringLiteral("dialogs")});
      return Found;
    };
    {
      TMailDialog Dialog;
      TMailData Data = ValidData();
      // Placeholders, an attachment path with a blank and a log mode fill the controls, so the
      // layout is checked with content.
      Data.Subject = QStringLiteral("Backup %taskname% - %status%");
      Data.Attachments = JoinCommaList({QStringLiteral("/home/user/Documents/Backup notes.txt")});
      Data.LogMode = mmError;
      TMailMode Mode = mmAlways;
      Run(Dialog, Data, Mode, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
        auto* Pages = Child<QTabWidget>(Dialog, "pcMail");
        // All three pages are checked, each with its own failure text naming the tab.
        QCOMPARE(Pages->count(), 3);
        for (int Page = 0; Page < Pages->count(); ++Page) {
          Pages->setCurrentIndex(Page);
          const QStringList Found = Faults(Dialog);
          QVERIFY2(Found.isEmpty(), qPrintable(Pages->tabText(Page) + u": "_qs + Found.join(u'\n')));
        }
      });
    }
    // Its last line wraps.
    const QString Failed =
        QStringLiteral("Error during mail delivery (SMTP: smtp.example.org:465)\r\n"
                       " - Could not deliver mail to helpdesk@example.org!\r\n"
                       " - The server's certificate was not accepted: The host name did not match any of "
                       "the valid hosts for this certificate, which names mail.example.net, "
                       "mx1.example.net and mx2.example.net");
    // The success report: two lines.
    const QString Sent = QStringLiteral("Mail notifications were sent to:\r\na@example.org, b@example.org");
    // Every recipient of a long list refused: more lines than the screen
    // holds.
    QString Refused = QStringLiteral("Error during mail delivery (SMTP: smtp.example.org:25)");
    // 80 refused recipients make a report longer than the screen, so it must scroll.
    for (int I = 0; I < 80; ++I)
      Refused += QStringLiteral("\r\n - Could not deliver mail to member%1@lists.example.org!").arg(I);
    // The program keeps one result window for all its test mails.
    TMailTestDialog Dialog;
    // Short and long reports alternate in one window, and Sent and Failed come again after
    // Refused. The layout left by a long report must not spoil later shows.
    for (const auto& [Caption, Kind] :
         {std::pair{Sent, mtInformation}, std::pair{Failed, mtError}, std::pair{Refused, mtError},
          std::pair{Sent, mtInformation}, std::pair{Failed, mtError}}) {
      // The faults are gathered while the dialog is shown, before done closes it. Captures by
      // reference hold, because Execute blocks until then.
      QTimer::singleShot(0, &Dialog, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
        const QStringList Found = Faults(Dialog);
        Dialog.done(mrOk);
        QVERIFY2(Found.isEmpty(), qPrintable(Found.join(u'\n')));
      });
      QTimer::singleShot(10000, &Dialog, [&] { Dialog.done(mrCancel); });
      Dialog.Execute(Caption, QString(), Kind);
    }
  }

  // The one result window shown again: a scroll bar that the last text
  // needed never narrows the next text into a line more than its room.
  void resultWindowUsedAgain()
  {
    TMailTestDialog Dialog;
    // Shows Caption, runs Check on the exposed window, then closes it with OK.
    const auto Show = [&Dialog](const QString& Caption, const std::function<void()>& Check) {
      QTimer::singleShot(0, &Dialog, [&Dialog, Check] {
        QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
        Check();
        Dialog.done(mrOk);
      });
      QTimer::singleShot(10000, &Dialog, [&Dialog] { Dialog.done(mrCancel); });
      Dialog.Execute(Caption, QString(), mtError);
    };
    // The widest a line may be: a long line wraps at it.
    int Widest = 0;
    // 200 words must wrap, so the text widget's width is the widest a line can get.
    Show(QStringLiteral("word ").repeated(200),
         [&] { Widest = Child<TDialogText>(Dialog, "stInfo")->width(); });
    // A line a few pixels narrower, which a scroll bar beside it would wrap.
    const QFontMetrics Metrics(Child<TDialogText>(Dialog, "stInfo")->font());
    QString Line = QStringLiteral(" - ");
    // Adds 'i' until one more would reach Widest - 4, which gives a line that only just fits. A
    // scroll bar beside it would make it wrap.
    while (Metrics.horizontalAdvance(Line + u'i') < Widest - 4)
      Line += u'i';
    const QString Report = QStringLiteral("Error during mail delivery (SMTP: smtp.example.org:25)\r\n"
                                          " - Could not deliver mail to a@example.org!\r\n"
                                          " - Could not deliver mail to b@example.org!\r\n") +
                           Line;
    // A short report comes between the two long ones. The near-full line is then checked in a
    // window that has already been used.
    Show(QStringLiteral("Mail notifications were sent to:\r\na@example.org"), [] {});
    Show(Report, [&] {
      const QStringList Faults = LookFaults(Dialog);
      QVERIFY2(Faults.isEmpty(), qPrintable(Faults.join(u'\n')));
    });
  }

  // All attachments of a task stay, the add buttons stop at ten, and paths
  // with commas and blanks come back whole.
  void attachmentsBeyondTen()
  {
    // Twelve paths, each containing a blank and a comma.
    QStringList Twelve;
    for (int I = 0; I < 12; ++I)
      Twelve << QStringLiteral("/logs/run %1, part.log").arg(I);
    TMailDialog Dialog;
    TMailData Data = ValidData();
    Data.Attachments = JoinCommaList(Twelve);
    TMailMode Mode = mmNone;
    QVERIFY(Run(Dialog, Data, Mode, [&] {
      QCOMPARE(Child<QListWidget>(Dialog, "lbAttach")->count(), 12);
      // With more than ten attachments, the add button refuses with an error box and changes
      // nothing.
      QTest::mouseClick(Child<QToolButton>(Dialog, "btnAddAtt"), Qt::LeftButton);
      QCOMPARE(FBoxes.value(0), u"Error: The maximum number of attachments is 10!");
      ClickOk(Dialog);
    }));
    // All twelve come back whole after OK, including the two beyond the limit.
    QCOMPARE(SplitCommaList(Data.Attachments), Twelve);
  }

  // The first pass is cancelled and the second confirmed. In the second pass the old entries are
  // still first, so the cancelled pass did not put its texts on top.
  void historiesAreWrittenBack()
  {
    QTemporaryDir Folder;
    const QString Ini = Folder.filePath(QStringLiteral("Keldra.ini"));
    SaveHistoryToFile(Ini, QStringLiteral("SmtpServer"), QStringLiteral("History"), true,
                      {QStringLiteral("old.example.org")}, 15, false);
    SaveHistoryToFile(Ini, QStringLiteral("MailTo"), QStringLiteral("Address"), true,
                      {QStringLiteral("old@example.org")}, 50, false);
    for (const bool Confirm : {false, true}) {
      TMailDialog Dialog;
      Dialog.Init(Ini);
      TMailData Data = ValidData();
      TMailMode Mode = mmNone;
      Run(Dialog, Data, Mode, [&] {
        QCOMPARE(Child<QComboBox>(Dialog, "edServer")->itemText(0), u"old.example.org");
        QCOMPARE(Child<QComboBox>(Dialog, "edReply")->itemText(0), u"old@example.org");
        if (Confirm)
          ClickOk(Dialog);
      });
    }
    const TMemIniFile File(Ini);
    QCOMPARE(File.ReadString(QStringLiteral("SmtpServer"), QStringLiteral("History0"), QString()),
             u"smtp.example.org");
    QCOMPARE(File.ReadString(QStringLiteral("SmtpServer"), QStringLiteral("History1"), QString()),
             u"old.example.org");
    // The user name gets its own history under MailUser.
    QCOMPARE(File.ReadString(QStringLiteral("MailUser"), QStringLiteral("History0"), QString()), u"backup");
    // The reply address is first, and the old address has moved down to the third place.
    QCOMPARE(File.ReadString(QStringLiteral("MailTo"), QStringLiteral("Address0"), QString()),
             u"admin@example.org");
    QCOMPARE(File.ReadString(QStringLiteral("MailTo"), QStringLiteral("Address2"), QString()),
             u"old@example.org");
  }

  // The test mail goes to every entry, also the grayed and the unchecked
  // ones, under the name "Keldra" from the reply-to address.
  void testMailGoesToEveryRecipient()
  {
    // A local test server that accepts LOGIN with ValidData's user and password. Start returns 0
    // if the server did not come up.
    QTemporaryDir Folder;
    TSmtpTestServer Server(Folder.filePath(QStringLiteral("events.jsonl")));
    const std::uint16_t Port =
        Server.Start({QStringLiteral("--auth"), QStringLiteral("LOGIN"), QStringLiteral("--user"),
                      QStringLiteral("backup"), QStringLiteral("--password"), QStringLiteral("pw")});
    QVERIFY(Port != 0);
    // The protocol log is sent into the temporary folder so it can be read below. It is cleared
    // again at the end of the test.
    KeldraSettings.Directories.LogDir = Folder.path();
    ProgramVersionInfo.InternalName = QStringLiteral("KeldraMail");
    ProgramVersionInfo.Version = QStringLiteral("6.0.0");

    TmMailer Mailer;
    TMailDialog Dialog;
    TMailData Data = ValidData();
    Data.SMTP = QStringLiteral("127.0.0.1");
    Data.Port = Port;
    Data.ReplyTo = QStringLiteral("admin@keldra.test");
    TMailMode Mode = mmNone;
    // Clicks the test button. The report box text goes to FBoxes, and Run then cancels the dialog.
    Run(
        Dialog, Data, Mode, [&] { QTest::mouseClick(Child<QPushButton>(Dialog, "btnTest"), Qt::LeftButton); },
        &Mailer);

    // The test mail went to every entry, including those stored with '#' and '*'.
    QCOMPARE(FBoxes.value(0), u"Mail delivery status: Mail notifications were sent to:\r\n"
                              "a@example.org, b@example.org, c@example.org");
    // The EHLO name, the From line and the Reply-To header are checked in the events that the
    // server recorded.
    QCOMPARE(Server.Events("ehlo").value(0).value(QStringLiteral("name")).toString(), u"Keldra");
    QCOMPARE(Server.Events("rcpt").size(), 3);
    const QString Content = Server.Events("data").value(0).value(QStringLiteral("content")).toString();
    QVERIFY2(Content.contains(u"From: Keldra <admin@keldra.test>\r\n"), qPrintable(Content));
    QVERIFY(Content.contains(u"Subject: Keldra: Mail delivery test on "));
    QVERIFY(Content.contains(u"\r\n\r\nThis is a test mail from KeldraMail (6.0.0)\r\n"));
    QVERIFY(Content.contains(u"Reply-To: admin@keldra.test\r\n"));

    QFile Log(Folder.filePath(QStringLiteral("KeldraSmtp.log")));
    QVERIFY(Log.open(QIODevice::ReadOnly));
    const QByteArray LogText = Log.readAll();
    // The log hides the login. LOGIN sends the password in Base64, so that form must not appear in
    // the log either.
    QVERIFY(LogText.contains("<credentials hidden>"));
    QVERIFY(!LogText.contains(QByteArray("pw").toBase64()));
    KeldraSettings.Directories.LogDir.clear();
  }

  // Checks that the result dialog is sized to the screen, shows its icon, and asks before deleting
  // the log file.
  void testResultDialog()
  {
    QTemporaryDir Folder;
    const QString Log = Folder.filePath(QStringLiteral("KeldraSmtp.log"));
    QFile File(Log);
    QVERIFY(File.open(QIODevice::WriteOnly));
    File.close();

    TMailTestDialog Dialog;
    const QString Long =
        QStringLiteral("Error during mail delivery (SMTP: smtp.example.org:25)\r\n - ") + QString(400, u'x');
    QTimer::singleShot(0, &Dialog, [&] {
      QVERIFY(Dialog.isVisible());
      // Wider than the screen never: long lines wrap.
      QVERIFY(Dialog.frameGeometry().width() <= Dialog.screen()->availableGeometry().width());
      QVERIFY(Child<QLabel>(Dialog, "imgIcon")->isVisible());
      // The delete question is answered No first, which must keep the file, and then Yes, which
      // must remove it.
      SetNextAnswer(mrNo);
      QTest::mouseClick(Child<QPushButton>(Dialog, "btnDelete"), Qt::LeftButton);
      QVERIFY(QFile::exists(Log));
      SetNextAnswer(mrYes);
      QTest::mouseClick(Child<QPushButton>(Dialog, "btnDelete"), Qt::LeftButton);
      QVERIFY(!QFile::exists(Log));
      // Escape closes the window. Execute returns true all the same, as checked below.
      QTest::keyClick(&Dialog, Qt::Key_Escape);
    });
    QTimer::singleShot(10000, &Dialog, [&] { Dialog.done(mrCancel); });
    QVERIFY(Dialog.Execute(Long, Log, mtError));
    QVERIFY(!Dialog.isVisible());
  }

private:
  QStringList FBoxes;
};

QTEST_MAIN(MailDialogTest)
#include "MailDialogTest.moc"
