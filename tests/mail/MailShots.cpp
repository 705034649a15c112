// Takes pictures of the mail settings dialog (with histories) and of the
// test-result dialog (delivered, failed, and a long report) in the light and
// the dark style and writes them as PNG files into the folder given as the
// only argument. Run it through screenshots.sh, which provides a virtual
// display.

#include "mail/ui/MailDialog.h"
#include "mail/ui/MailTestDlg.h"

#include "common/ListUtils.h"
#include "dialogs/StyleUtils.h"
#include "mail/core/Mailer.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// Grabs the modal window Run opens, once it is painted, and closes it.
bool TakeShot(const QString& FileName, const std::function<void()>& Run)
{
  bool Saved = false;
  QTimer::singleShot(400, [&] {
    QPointer<QWidget> Window = QApplication::activeModalWidget();
    if (!Window)
      return;
    Saved = Window->grab().save(FileName);
    if (auto* Dialog = qobject_cast<QDialog*>(Window.data()))
      Dialog->done(mrCancel);
  });
  Run();
  return Saved;
}

TMailData Sample()
{
  TMailData Data;
  ClearMailData(Data);
  Data.SMTP = QStringLiteral("smtp.example.org");
  Data.Port = 465;
  Data.Username = QStringLiteral("backup@example.org");
  Data.Password = QStringLiteral("secret password");
  Data.Sender = QStringLiteral("Keldra");
  Data.ReplyTo = QStringLiteral("admin@example.org");
  Data.Recipients = QStringLiteral("admin@example.org,#helpdesk@example.org,*archive@example.org");
  Data.Subject = QStringLiteral("Backup %taskname% - %status%");
  Data.Attachments = AttachmentCommaText({QStringLiteral("/home/user/Documents/Backup notes.txt"),
                                          QStringLiteral("/var/log/keldra/last-run.log|text/plain")});
  Data.SecureMode = stImplicit;
  Data.LogMode = mmError;
  Data.ZipMode = zmYes;
  return Data;
}

} // namespace

int main(int argc, char** argv)
{
  QApplication Application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  const QDir Folder(QString::fromLocal8Bit(argv[1]));
  if (!Folder.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  SetDarkStyleName(DarkStyleName);
  const QString Log = Folder.filePath(QStringLiteral("KeldraSmtp.log"));
  // Histories as a user who has sent mail before has them, so the boxes show
  // their lists.
  const QTemporaryDir Settings;
  const QString Ini = Settings.filePath(QStringLiteral("Keldra.ini"));
  SaveHistoryToFile(Ini, QStringLiteral("SmtpServer"), QStringLiteral("History"), true,
                    {QStringLiteral("smtp.example.org"), QStringLiteral("mail.example.net")}, 15, false);
  SaveHistoryToFile(Ini, QStringLiteral("MailUser"), QStringLiteral("History"), true,
                    {QStringLiteral("backup@example.org")}, 15, false);
  SaveHistoryToFile(Ini, QStringLiteral("MailTo"), QStringLiteral("Address"), true,
                    {QStringLiteral("admin@example.org"), QStringLiteral("helpdesk@example.org")}, 50, false);
  int Failures = 0;
  auto Shot = [&](bool Dark, const char* Name, const std::function<void()>& Run) {
    const QString FileName = Folder.filePath(
        QStringLiteral("%1-%2.png").arg(QLatin1String(Dark ? "dark" : "light"), QLatin1String(Name)));
    if (TakeShot(FileName, Run)) {
      std::printf("%s\n", qPrintable(FileName));
    } else {
      std::fprintf(stderr, "no picture of %s\n", qPrintable(FileName));
      ++Failures;
    }
  };
  for (const bool Dark : {false, true}) {
    ApplyDarkStyle(Dark);
    Shot(Dark, "mail-settings", [&] {
      TmMailer Mailer;
      TMailDialog Dialog;
      Dialog.Init(Ini);
      TMailData Data = Sample();
      TMailMode Mode = mmAlways;
      Dialog.Execute(&Mailer, QStringLiteral("Backup mail data: default profile"), Data, Mode);
    });
    Shot(Dark, "mail-test-sent", [&] {
      ShowMailTestResult(QStringLiteral("Mail notifications were sent to:\r\n"
                                        "admin@example.org, helpdesk@example.org, archive@example.org"),
                         Log, mtInformation);
    });
    Shot(Dark, "mail-test-failed", [&] {
      ShowMailTestResult(
          QStringLiteral(
              "Error during mail delivery (SMTP: smtp.example.org:465)\r\n"
              " - Could not deliver mail to helpdesk@example.org!\r\n"
              " - The server's certificate was not accepted: The host name did not match any of the "
              "valid hosts for this certificate"),
          Log, mtError);
    });
    // Every recipient of a long list refused: the report scrolls.
    Shot(Dark, "mail-test-refused", [&] {
      QString Report = QStringLiteral("Error during mail delivery (SMTP: smtp.example.org:25)");
      for (int I = 1; I <= 60; ++I)
        Report += QStringLiteral("\r\n - Could not deliver mail to member%1@lists.example.org!").arg(I);
      ShowMailTestResult(Report, Log, mtError);
    });
  }
  return Failures == 0 ? 0 : 1;
}
