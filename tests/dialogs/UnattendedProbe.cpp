// A small program as every program of the suite starts: the start-up rule,
// then the application, then dialogs. Started by StartUpTest without a
// display; every dialog must be answered at once, unattended.

#include "common/InitProg.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/ShowMessageDlg.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
  SetUpDisplayOrUnattended(argc, argv);
  QApplication Application(argc, argv);
  std::printf("platform=%s\n", qPrintable(QGuiApplication::platformName()));
  std::fflush(stdout);

  QString Pwd;
  std::int32_t EncMode = 0;
  const bool Answered = ErrorDialog(QStringLiteral("Probe|Nobody is at the screen")) == mrCancel &&
                        !ConfirmDialog(QStringLiteral("Go on?")) &&
                        AskPassword(CenterPos, QString(), QStringLiteral("Password for data.gze"), false,
                                    false, Pwd, EncMode) == mrCancel;
  return Answered ? 0 : 3;
}
