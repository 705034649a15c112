/*
 * Carries out the unit manager's requests by running the systemctl and systemd-run programs, and
 * maps their outcome to task results. TSystemctl binds the abstract Call and CallRun to these two
 * programs.
 */
#include "platform/tasksched/SystemctlUnitManager.h"

#include "common/ExtSysUtils.h"
#include "common/Translate.h"

#include <QProcess>
#include <QStandardPaths>

#include <cerrno>

namespace {

using namespace Qt::StringLiterals;

// Long enough for a loaded manager, short enough that a hung one does not
// hold the caller for ever.
constexpr int CallTimeoutMs = 60000;

// Runs the system's own Tool (never one found through PATH) with "--user"
// and Arguments, and waits for it.
TTaskResult RunTool(const QString& Tool, const QStringList& Arguments)
{
  // The search is limited to /usr/bin and /bin; when nothing is found the result is ENOENT with
  // the no-manager text.
  const QString Program = QStandardPaths::findExecutable(Tool, {u"/usr/bin"_s, u"/bin"_s});
  if (Program.isEmpty())
    return {ENOENT, NoUnitManagerText()};
  const QString Request = Tool + u" --user "_s + Arguments.join(u' ');
  QProcess Process;
  Process.setProcessChannelMode(QProcess::SeparateChannels);
  // Input and output go to the null device; only the error output is kept, to become the failure
  // text.
  Process.setStandardInputFile(QProcess::nullDevice());
  Process.setStandardOutputFile(QProcess::nullDevice());
  Process.start(Program, QStringList{u"--user"_s} + Arguments);
  if (!Process.waitForStarted(CallTimeoutMs))
    return {ENOENT, Process.errorString()};
  if (!Process.waitForFinished(CallTimeoutMs)) {
    // A program still running after the timeout is killed and reaped before ETIMEDOUT is returned.
    Process.kill();
    Process.waitForFinished();
    return {ETIMEDOUT, SystemErrorText(ETIMEDOUT) + u": "_s + Request};
  }
  if (Process.exitStatus() != QProcess::NormalExit || Process.exitCode() != 0) {
    const QString Output = QString::fromLocal8Bit(Process.readAllStandardError()).trimmed();
    return {EIO, Request + u": "_s + (Output.isEmpty() ? Process.errorString() : Output)};
  }
  return {};
}

class TSystemctl final : public TSystemctlUnitManager
{
protected:
  TTaskResult Call(const QStringList& Arguments) override { return RunTool(u"systemctl"_s, Arguments); }
  TTaskResult CallRun(const QStringList& Arguments) override { return RunTool(u"systemd-run"_s, Arguments); }
};

} // namespace

TTaskResult TSystemctlUnitManager::StartTimer(const QString& Unit)
{
  // restart runs only after enable succeeded. It restarts rather than starts, so a running timer
  // takes up its changed file.
  TTaskResult Result = Call({u"enable"_s, Unit});
  return Result.Ok() ? Call({u"restart"_s, Unit}) : Result;
}

std::unique_ptr<TUnitManager> CreateSystemctlUnitManager()
{
  return std::make_unique<TSystemctl>();
}
