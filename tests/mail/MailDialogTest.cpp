// The mail settings dialog and the test-result dialog, offscreen, driven by
// object names; message boxes are answered unattended and their texts
// collected. The test mail goes to a real SMTP server (smtp_server.py).

#include "mail/ui/MailDialog.h"
#include "mail/ui/MailTestDlg.h"

#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/IniFileUtils.h"
#include "common/ListUtils.h"
#include "mail/core/Mailer.h"
#include "tests/mail/SmtpTestServer.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Runs Dialog.Execute on Data and Mode while Act works the open dialog; a
// dialog still open after Act is cancelled, one open after 10 s too.
bool Run(TMailDialog& Dialog, TMailData& Data, TMailMode& Mode, const std::function<void()>& Act,
         TmMailer* Mailer = nullptr)
{
  QTimer::singleShot(0, &Dialog, [&] {
    Act();
    if (Dialog.isVisible())
      Dialog.done(mrCancel);
  });
  QTimer::singleShot(10000, &Dialog, [&] { Dialog.done(mrCancel); });
  return Dialog.Execute(Mailer, QStringLiteral("Backup mail data: profile"), Data, Mode);
}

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

template <typename T> T* Child(QWidget& Dialog, const char* Name)
{
  T* Widget = Dialog.findChild<T*>(QLatin1String(Name));
  if (!Widget)
    qFatal("no %s", Name);
  return Widget;
}

void ClickOk(TMailDialog& Dialog)
{
  QTest::mouseClick(Child<QPushButton>(Dialog, "OKBtn"), Qt::LeftButton);
}

} // namespace

class MailDialogTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase()
  {
    SetNonInteractiveLog([this](const QString& Text) { FBoxes << Text; });
  }
  void init() { FBoxes.clear(); }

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
    QCOMPARE(Data, ValidData());
    QCOMPARE(Mode, mmError);
  }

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

  void secureModeSetsPort()
  {
    TMailDialog Dialog;
    TMailData Data = ValidData();
    TMailMode Mode = mmNone;
    QVERIFY(Run(Dialog, Data, Mode, [&] {
      auto* Secure = Child<QComboBox>(Dialog, "cbSecure");
      auto* Port = Child<QSpinBox>(Dialog, "edPort");
      QCOMPARE(Port->value(), 25);
      Secure->setCurrentIndex(stImplicit);
      Q_EMIT Secure->activated(stImplicit);
      QCOMPARE(Port->value(), 465);
      Port->setValue(2525);
      Secure->setCurrentIndex(stNone);
      Q_EMIT Secure->activated(stNone);
      QCOMPARE(Port->value(), 25);
      // The same choice again changes nothing.
      Port->setValue(2525);
      Q_EMIT Secure->activated(stNone);
      QCOMPARE(Port->value(), 2525);
      Secure->setCurrentIndex(stRequired);
      Q_EMIT Secure->activated(stRequired);
      ClickOk(Dialog);
    }));
    QCOMPARE(Data.Port, 25);
    QCOMPARE(Data.SecureMode, stRequired);
  }

  // Tab follows the columns: server, send mode, then the addresses.
  void keyboardFollowsColumns()
  {
    TMailDialog Dialog;
    TMailData Data = ValidData();
    TMailMode Mode = mmError;
    Run(Dialog, Data, Mode, [&] {
      QVERIFY(QTest::qWaitForWindowActive(&Dialog));
      Child<QComboBox>(Dialog, "cbSecure")->setFocus();
      auto* SendMail = Child<QGroupBox>(Dialog, "gbSendMail");
      QTest::keyClick(Dialog.focusWidget(), Qt::Key_Tab);
      QVERIFY(SendMail->isAncestorOf(Dialog.focusWidget()));
      for (int I = 0; I < 3 && SendMail->isAncestorOf(Dialog.focusWidget()); ++I)
        QTest::keyClick(Dialog.focusWidget(), Qt::Key_Tab);
      auto* Sender = Child<QComboBox>(Dialog, "edSender");
      QVERIFY(Dialog.focusWidget() == Sender || Sender->isAncestorOf(Dialog.focusWidget()));
    });
  }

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
      QCOMPARE(FBoxes.value(0), QStringLiteral("Error: ") + Error);
      if (Focus.isEmpty()) // the entry of a new recipient opens instead
        QCOMPARE(FBoxes.value(1), u"New mail recipient: Address:");
      else
        QVERIFY(Dialog.focusWidget() && Dialog.focusWidget()->objectName().startsWith(Focus));
    });
    QVERIFY(!Ok);
    QCOMPARE(Data, Before);
    QCOMPARE(Mode, mmAlways);
  }

  // All attachments of a task stay, the add buttons stop at ten, and paths
  // with commas and blanks come back whole.
  void attachmentsBeyondTen()
  {
    QStringList Twelve;
    for (int I = 0; I < 12; ++I)
      Twelve << QStringLiteral("/logs/run %1, part.log").arg(I);
    TMailDialog Dialog;
    TMailData Data = ValidData();
    Data.Attachments = AttachmentCommaText(Twelve);
    TMailMode Mode = mmNone;
    QVERIFY(Run(Dialog, Data, Mode, [&] {
      QCOMPARE(Child<QListWidget>(Dialog, "lbAttach")->count(), 12);
      QTest::mouseClick(Child<QToolButton>(Dialog, "btnAddAtt"), Qt::LeftButton);
      QCOMPARE(FBoxes.value(0), u"Error: The maximum number of attachments is 10!");
      ClickOk(Dialog);
    }));
    QCOMPARE(AttachmentList(Data.Attachments), Twelve);
  }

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
    QCOMPARE(File.ReadString(QStringLiteral("MailUser"), QStringLiteral("History0"), QString()), u"backup");
    QCOMPARE(File.ReadString(QStringLiteral("MailTo"), QStringLiteral("Address0"), QString()),
             u"admin@example.org");
    QCOMPARE(File.ReadString(QStringLiteral("MailTo"), QStringLiteral("Address2"), QString()),
             u"old@example.org");
  }

  // The test mail goes to every entry, also the grayed and the unchecked
  // ones, under the name "Keldra" from the reply-to address.
  void testMailGoesToEveryRecipient()
  {
    QTemporaryDir Folder;
    TSmtpTestServer Server(Folder.filePath(QStringLiteral("events.jsonl")));
    const std::uint16_t Port =
        Server.Start({QStringLiteral("--auth"), QStringLiteral("LOGIN"), QStringLiteral("--user"),
                      QStringLiteral("backup"), QStringLiteral("--password"), QStringLiteral("pw")});
    QVERIFY(Port != 0);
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
    Run(
        Dialog, Data, Mode, [&] { QTest::mouseClick(Child<QPushButton>(Dialog, "btnTest"), Qt::LeftButton); },
        &Mailer);

    QCOMPARE(FBoxes.value(0), u"Mail delivery status: Mail notifications were sent to:\r\n"
                              "a@example.org, b@example.org, c@example.org");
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
    QVERIFY(LogText.contains("<credentials hidden>"));
    QVERIFY(!LogText.contains(QByteArray("pw").toBase64()));
    KeldraSettings.Directories.LogDir.clear();
  }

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
      SetNextAnswer(mrNo);
      QTest::mouseClick(Child<QPushButton>(Dialog, "btnDelete"), Qt::LeftButton);
      QVERIFY(QFile::exists(Log));
      SetNextAnswer(mrYes);
      QTest::mouseClick(Child<QPushButton>(Dialog, "btnDelete"), Qt::LeftButton);
      QVERIFY(!QFile::exists(Log));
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
