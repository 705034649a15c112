#include "dialogs/HelpUtils.h"

#include "common/InitProg.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QUrl>

#include <gtest/gtest.h>

TEST(HelpUtils, OpensTopicPagesOfTheHelpFolder)
{
  static int Argc = 1;
  static char Name[] = "keldra_dialogs_logic_tests";
  static char* Argv[] = {Name, nullptr};
  static QApplication App(Argc, Argv);

  QTemporaryDir Temp;
  const QString SavedProgramPath = ProgramPath;
  ProgramPath = Temp.path() + u'/';
  const QString Folder = Temp.path() + QStringLiteral("/keldrae-help");
  const QString NotAvailable = QStringLiteral("Help is not available on this system!");

  EXPECT_EQ(ShowHelpTopic(QStringLiteral("keldra-sched.html")), NotAvailable);
  QDir().mkpath(Folder);
  WriteFileBytes(Folder + QStringLiteral("/keldra-sched.html"), "<html><a name=\"tasks\">Tasks</a></html>");
  EXPECT_EQ(HelpFileName(), Folder);

  struct TCase
  {
    const char* Topic;
    QString Error;
    QUrl Opened;
  } const Cases[] = {
      {"keldra-sched.html#tasks", QString(),
       QUrl(QUrl::fromLocalFile(Folder + QStringLiteral("/keldra-sched.html")).toString() +
            QStringLiteral("#tasks"))},
      {"keldra-sched.html", QString(), QUrl::fromLocalFile(Folder + QStringLiteral("/keldra-sched.html"))},
      {"", QString(), QUrl::fromLocalFile(Folder)},
      {"keldra-restore.html#zip", NotAvailable, QUrl()},
  };
  for (const TCase& Case : Cases) {
    // Every file URL the desktop would open lands in the browser instead.
    QTextBrowser Browser;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &Browser, "setSource");
    EXPECT_EQ(ShowHelpTopic(QLatin1String(Case.Topic)), Case.Error) << Case.Topic;
    EXPECT_EQ(Browser.source(), Case.Opened) << Case.Topic;
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  }

  ProgramPath = SavedProgramPath;
}
