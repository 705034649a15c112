// Takes pictures of the mail settings dialog (each of its pages, with
// histories) and of the test-result dialog (delivered, failed, and a long
// report) in the light and the dark style and in German, and writes them as
// PNG files into the folder given as the only argument. Run it through
// screenshots.sh, which provides a virtual display.

#include "mail/ui/MailDialog.h"
#include "mail/ui/MailTestDlg.h"

#include "common/ListUtils.h"
#include "common/StringUtils.h"
#include "dialogs/StyleUtils.h"
#include "mail/core/Mailer.h"
#include "tests/dialogs/ShotSupport.h"

#include <QApplication>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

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
  Data.Attachments = JoinCommaList({QStringLiteral("/home/user/Documents/Backup notes.txt"),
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
  TShots Shots;
  if (const int Code = Shots.Open(argc, argv))
    return Code;
  SetDarkStyleName(DarkStyleName);
  const QString Log = Shots.Folder.filePath(QStringLiteral("KeldraSmtp.log"));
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
  auto Shot = [&](const char* Name, const std::function<void()>& Run) {
    const QString FileName = Shots.FileName(QLatin1String(Name));
    Shots.Report(TakeShot(FileName, Run), FileName);
  };
  Shots.InStylesAndGerman(QStringLiteral(KELDRA_LOCALE_DIR), [&] {
    // The settings, page by page.
    for (int Page = 0; Page < 3; ++Page)
      Shot(qPrintable(QStringLiteral("mail-settings-%1").arg(Page + 1)), [&] {
        TmMailer Mailer;
        TMailDialog Dialog;
        Dialog.Init(Ini);
        TMailData Data = Sample();
        TMailMode Mode = mmAlways;
        QTimer::singleShot(100, &Dialog, [&Dialog, Page] {
          Dialog.findChild<QTabWidget*>(QStringLiteral("pcMail"))->setCurrentIndex(Page);
        });
        Dialog.Execute(&Mailer, QStringLiteral("Backup mail data: default profile"), Data, Mode);
      });
    // A result window of its own for each picture: the program keeps one,
    // made in the language it runs in.
    const auto Result = [&Log](const QString& Report, TMsgDlgType Kind) {
      TMailTestDialog Dialog;
      Dialog.Execute(Report, Log, Kind);
    };
    Shot("mail-test-sent", [&] {
      Result(FormatSafe(MailText("Mail notifications were sent to: %s"),
                        {QStringLiteral("admin@example.org, helpdesk@example.org, archive@example.org")})
                 .replace(QStringLiteral(": "), QStringLiteral(":\r\n")),
             mtInformation);
    });
    Shot("mail-test-failed", [&] {
      Result(FormatSafe(MailText("Error during mail delivery (SMTP: %s:%u)"),
                        {QStringLiteral("smtp.example.org"), 465u}) +
                 QStringLiteral("\r\n - ") +
                 FormatSafe(MailText("Could not deliver mail to %s!"), {QStringLiteral("helpdesk@example.org")}) +
                 QStringLiteral("\r\n - ") +
                 MailText("The server's certificate was not accepted: %1")
                     .arg(QStringLiteral("The host name did not match any of the valid hosts for this certificate")),
             mtError);
    });
    // Every recipient of a long list refused: the report scrolls.
    Shot("mail-test-refused", [&] {
      QString Report = FormatSafe(MailText("Error during mail delivery (SMTP: %s:%u)"),
                                  {QStringLiteral("smtp.example.org"), 25u});
      for (int I = 1; I <= 60; ++I)
        Report += QStringLiteral("\r\n - ") +
                  FormatSafe(MailText("Could not deliver mail to %s!"),
                             {QStringLiteral("member%1@lists.example.org").arg(I)});
      Result(Report, mtError);
    });
  });
  return Shots.ExitCode();
}
