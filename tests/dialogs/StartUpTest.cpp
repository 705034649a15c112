// The start-up rule of every program, proven on a small program started the
// way a scheduled run starts it: nobody at the screen, no display.

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct TStart
{
  int ExitCode = -1;
  bool Finished = false;
  QString Output;
  QString Errors;
};

// Starts the probe with Environment changed as Set and Unset say.
TStart StartProbe(const QStringList& Arguments, const QStringList& Set, const QStringList& Unset)
{
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  for (const QString& Name : Unset)
    Environment.remove(Name);
  for (const QString& Entry : Set)
    Environment.insert(Entry.section(u'=', 0, 0), Entry.section(u'=', 1));
  QProcess Probe;
  Probe.setProcessEnvironment(Environment);
  Probe.start(QStringLiteral(KELDRA_UNATTENDED_PROBE), Arguments);
  TStart Result;
  // A dialog that waits for an answer would never let it end.
  Result.Finished = Probe.waitForFinished(60000) && Probe.exitStatus() == QProcess::NormalExit;
  if (!Result.Finished)
    Probe.kill();
  Result.ExitCode = Probe.exitCode();
  Result.Output = QString::fromUtf8(Probe.readAllStandardOutput());
  Result.Errors = QString::fromUtf8(Probe.readAllStandardError());
  return Result;
}

} // namespace

TEST(StartUp, WithoutADisplayNothingAbortsAndNothingWaits)
{
  const QStringList Display{QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY")};
  const QStringList Chosen{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("KELDRA_NONINTERACTIVE")};
  struct TCase
  {
    const char* Name;
    QStringList Arguments, Set, Unset;
  } const Cases[] = {
      {"no display, nothing chosen", {}, {}, Display + Chosen},
      {"offscreen chosen, unattended not asked for",
       {},
       {QStringLiteral("QT_QPA_PLATFORM=offscreen")},
       Display + QStringList{QStringLiteral("KELDRA_NONINTERACTIVE")}},
      {"-platform offscreen",
       {QStringLiteral("-platform"), QStringLiteral("offscreen")},
       {},
       Display + Chosen},
  };
  for (const TCase& Case : Cases) {
    const TStart Result = StartProbe(Case.Arguments, Case.Set, Case.Unset);
    ASSERT_TRUE(Result.Finished) << Case.Name << ": " << Result.Errors.toStdString();
    EXPECT_EQ(Result.ExitCode, 0) << Case.Name << ": " << Result.Errors.toStdString();
    EXPECT_EQ(Result.Output.trimmed(), QStringLiteral("platform=offscreen")) << Case.Name;
    // Each dialog is written to stderr as "Title: text"; a dialog without a
    // title is named by the program.
    for (const char* Line : {"Probe: Nobody is at the screen", "Confirm: Go on?",
                             "keldra_unattended_probe: Password for data.gze"})
      EXPECT_TRUE(Result.Errors.contains(QLatin1String(Line)))
          << Case.Name << ": " << Result.Errors.toStdString();
  }
}
