#include "base/power/TPowerBackend.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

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

QDBusMessage Call(const QString& Path, const QString& Interface, const QString& Method,
                  const QVariantList& Arguments = {})
{
  QDBusMessage Message = QDBusMessage::createMethodCall(Service, Path, Interface, Method);
  Message.setArguments(Arguments);
  return QDBusConnection::systemBus().call(Message);
}

TPowerResult ResultOf(const QDBusMessage& Reply)
{
  if (Reply.type() != QDBusMessage::ErrorMessage)
    return {true, {}};
  return {false, Reply.errorMessage().isEmpty() ? Reply.errorName() : Reply.errorMessage()};
}

// The "interactive" argument is false: an unattended run must not wait for
// an authorisation prompt.
TPowerResult CallManager(const QString& Method)
{
  return ResultOf(Call(ManagerPath, ManagerInterface, Method, {false}));
}

// The process's shutdown block: logind keeps it while this descriptor is open.
std::mutex BlockMutex;
QDBusUnixFileDescriptor& Block()
{
  static QDBusUnixFileDescriptor Descriptor;
  return Descriptor;
}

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
    const QDBusMessage Reply =
        Call(ManagerPath, ManagerInterface, u"Inhibit"_s, {u"shutdown"_s, Who, Reason, u"block"_s});
    const TPowerResult Result = ResultOf(Reply);
    if (!Result.Ok)
      return Result;
    const auto Descriptor = Reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
    if (!Descriptor.isValid())
      return {false, u"logind returned no inhibitor descriptor"_s};
    // The new block is taken before the old one is dropped, so there is no gap.
    const std::lock_guard Lock(BlockMutex);
    Block() = Descriptor;
    return Result;
  }

  TPowerResult UnblockShutdown() override
  {
    const std::lock_guard Lock(BlockMutex);
    Block() = QDBusUnixFileDescriptor();
    return {true, {}};
  }

  TPowerResult EnableLinger() override
  {
    return ResultOf(Call(ManagerPath, ManagerInterface, u"SetUserLinger"_s,
                         {QVariant::fromValue(quint32(::getuid())), true, false}));
  }
};

} // namespace

std::unique_ptr<TPowerBackend> CreateLogindPowerBackend()
{
  return std::make_unique<TLogindPowerBackend>();
}
