#include "base/power/TPowerBackend.h"

#include "base/power/PowerText.h"
#include "base/power/SystemBus.h"

#include <QCoreApplication>

#include <mutex>

#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

const QString Service = u"org.freedesktop.login1"_s;
const QString ManagerPath = u"/org/freedesktop/login1"_s;
const QString ManagerInterface = u"org.freedesktop.login1.Manager"_s;
// "auto": the caller's own session, else the user's graphical session (a
// program started by a timer belongs to no session).
const QString SessionPath = u"/org/freedesktop/login1/session/auto"_s;
const QString SessionInterface = u"org.freedesktop.login1.Session"_s;

// The process's shutdown block: logind keeps it while this descriptor is open.
std::mutex BlockMutex;
int BlockDescriptor = -1;

class TLogindPowerBackend final : public TPowerBackend
{
public:
  TPowerResult Suspend() override { return CallManager(u"Suspend"_s); }
  TPowerResult Hibernate() override { return CallManager(u"Hibernate"_s); }
  TPowerResult PowerOff() override { return CallManager(u"PowerOff"_s); }
  TPowerResult Reboot() override { return CallManager(u"Reboot"_s); }
  TPowerResult LogOff() override { return ResultOf(Call(SessionPath, SessionInterface, u"Terminate"_s)); }
  TPowerResult LockScreen() override { return ResultOf(Call(SessionPath, SessionInterface, u"Lock"_s)); }

  TPowerResult BlockShutdown(const QString& Reason) override
  {
    QString Who = QCoreApplication::applicationName();
    if (Who.isEmpty())
      Who = u"Keldra"_s;
    const TBusReply Reply =
        Call(ManagerPath, ManagerInterface, u"Inhibit"_s, {u"shutdown"_s, Who, Reason, u"block"_s}, true);
    if (!Reply.Ok)
      return ResultOf(Reply);
    if (Reply.Descriptor < 0)
      return {false, PowerText("logind handed over no descriptor for the shutdown block.")};
    // The new block is taken before the old one is dropped, so there is no gap.
    const std::lock_guard Lock(BlockMutex);
    if (BlockDescriptor >= 0)
      ::close(BlockDescriptor);
    BlockDescriptor = Reply.Descriptor;
    return {true, {}};
  }

  TPowerResult UnblockShutdown() override
  {
    const std::lock_guard Lock(BlockMutex);
    if (BlockDescriptor >= 0)
      ::close(BlockDescriptor);
    BlockDescriptor = -1;
    return {true, {}};
  }

  TPowerResult EnableLinger() override
  {
    return ResultOf(Call(ManagerPath, ManagerInterface, u"SetUserLinger"_s,
                         {std::uint32_t(::getuid()), true, false}));
  }

private:
  // Each request on a connection of its own, every wait bounded, the stop
  // asked while it waits.
  TBusReply Call(const QString& Path, const QString& Interface, const QString& Method,
                 std::vector<TBusArgument> Arguments = {}, bool WantDescriptor = false) const
  {
    TBusLimits Limits;
    Limits.StopRequested = StopRequested;
    Limits.StopDescriptor = StopDescriptor;
    return CallBus(SystemBusAddress(), {Service, Path, Interface, Method, std::move(Arguments)}, Limits,
                   WantDescriptor);
  }

  // The "interactive" argument is false: an unattended run must not wait for
  // an authorisation prompt.
  TPowerResult CallManager(const QString& Method) const
  {
    return ResultOf(Call(ManagerPath, ManagerInterface, Method, {false}));
  }

  static TPowerResult ResultOf(const TBusReply& Reply)
  {
    return {Reply.Ok, Reply.Error, Reply.Stopped, Reply.ErrorName};
  }
};

} // namespace

std::unique_ptr<TPowerBackend> CreateLogindPowerBackend()
{
  return std::make_unique<TLogindPowerBackend>();
}
