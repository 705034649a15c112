/*
 * Chooses the unit manager the scheduler uses. When KELDRA_UNIT_MANAGER is unset, a systemctl
 * manager is made if the user's service manager is detected, and otherwise one that refuses every
 * request. A value of "record:" followed by a non-empty rest makes a recording manager for that
 * rest; any other value also gives the refusing manager.
 */
#include "platform/tasksched/TUnitManager.h"

#include "common/Translate.h"

#include <QFile>
#include <QStandardPaths>
#include <QtGlobal>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

class TNoUnitManager final : public TUnitManager
{
public:
  bool IsAvailable() const override { return false; }
  TTaskResult Reload() override { return Refused(); }
  TTaskResult StartTimer(const QString&) override { return Refused(); }
  TTaskResult StopTimer(const QString&) override { return Refused(); }
  TTaskResult StartService(const QString&) override { return Refused(); }
  TTaskResult StopService(const QString&) override { return Refused(); }
  TTaskResult EnableUnit(const QString&) override { return Refused(); }
  TTaskResult RunTransient(const QString&, const QStringList&) override { return Refused(); }

private:
  // Every request to the refusing manager ends in ESRCH, with the text that explains why tasks do
  // not start by themselves.
  static TTaskResult Refused() { return {ESRCH, NoUnitManagerText()}; }
};

// The user manager listens on its private socket, which belongs to the user.
bool UserManagerRuns()
{
  const QString Runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // A relative or unset runtime folder counts as no manager.
  if (!Runtime.startsWith(u'/'))
    return false;
  struct stat Info;
  const QByteArray Socket = QFile::encodeName(Runtime + u"/systemd/private"_s);
  // The socket must exist, be a socket and belong to the calling user, and systemctl must be found
  // in /usr/bin or /bin, the only folders searched.
  return ::stat(Socket.constData(), &Info) == 0 && S_ISSOCK(Info.st_mode) && Info.st_uid == ::getuid() &&
         !QStandardPaths::findExecutable(u"systemctl"_s, {u"/usr/bin"_s, u"/bin"_s}).isEmpty();
}

} // namespace

QString NoUnitManagerText()
{
  return UnitsText("Scheduled tasks are saved but do not start by themselves: no systemd user service "
                   "manager is running.");
}

std::unique_ptr<TUnitManager> CreateNoUnitManager()
{
  return std::make_unique<TNoUnitManager>();
}

std::unique_ptr<TUnitManager> CreateUnitManager()
{
  const QString Choice = qEnvironmentVariable("KELDRA_UNIT_MANAGER");
  const QLatin1StringView RecordPrefix("record:");
  if (Choice.isEmpty())
    return UserManagerRuns() ? CreateSystemctlUnitManager() : CreateNoUnitManager();
  if (Choice.startsWith(RecordPrefix) && Choice.size() > RecordPrefix.size())
    return CreateRecordUnitManager(Choice.mid(RecordPrefix.size()));
  return CreateNoUnitManager();
}
