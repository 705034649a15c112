/*
 * Implements lingering either through logind on the system bus or through a recording backend
 * chosen by an environment variable. CallLogin sends one synchronous method call to the login
 * manager service. The logind backend looks up the user object for this process's uid, then reads
 * its Linger property or asks the manager to set it. The recording backend queries nothing: it
 * appends a line to a file and reports success.
 */
#include "scheduling/UserLinger.h"

#include "common/ExtSysUtils.h"
#include "common/SafeWrite.h"
#include "common/Translate.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

const QString Login = u"org.freedesktop.login1"_s;

QDBusMessage CallLogin(const QString& Path, const QString& Interface, const QString& Method,
                       const QVariantList& Arguments)
{
  QDBusMessage Message = QDBusMessage::createMethodCall(Login, Path, Interface, Method);
  Message.setArguments(Arguments);
  return QDBusConnection::systemBus().call(Message);
}

class TLogindLinger final : public TLingerBackend
{
public:
  bool IsLingering() override
  {
    const QDBusMessage User = CallLogin(u"/org/freedesktop/login1"_s, u"org.freedesktop.login1.Manager"_s,
                                        u"GetUser"_s, {QVariant::fromValue(uint(::getuid()))});
    // An error reply or an empty reply to GetUser counts as not lingering rather than as a
    // failure.
    if (User.type() == QDBusMessage::ErrorMessage || User.arguments().isEmpty())
      return false;
    // GetUser returns the user's object path; the Linger property is then read at that path
    // through the standard Properties interface.
    const QString Path = User.arguments().constFirst().value<QDBusObjectPath>().path();
    const QDBusMessage Reply = CallLogin(Path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s,
                                         {u"org.freedesktop.login1.User"_s, u"Linger"_s});
    // Get wraps the value in a variant, so it is unwrapped twice; any error or missing argument
    // gives false.
    return Reply.type() != QDBusMessage::ErrorMessage && !Reply.arguments().isEmpty() &&
           Reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
  }

  // Interactive: a person is at the wizard and may authorise the request.
  TLingerResult EnableLinger() override
  {
    const QDBusMessage Reply =
        CallLogin(u"/org/freedesktop/login1"_s, u"org.freedesktop.login1.Manager"_s, u"SetUserLinger"_s,
                  {QVariant::fromValue(uint(::getuid())), true, true});
    if (Reply.type() != QDBusMessage::ErrorMessage)
      return {true, {}};
    // The readable error message is used when present; otherwise the error name is returned.
    return {false, Reply.errorMessage().isEmpty() ? Reply.errorName() : Reply.errorMessage()};
  }
};

class TRecordLinger final : public TLingerBackend
{
public:
  explicit TRecordLinger(QString FileName) : FFileName(std::move(FileName)) {}

  bool IsLingering() override { return false; }

  TLingerResult EnableLinger() override
  {
    // The file name is empty for any KELDRA_LINGER_BACKEND value that does not start with record:,
    // so the request is refused and nothing is written.
    if (FFileName.isEmpty())
      return {false, UnitsText("Lingering is not available")};
    // A nonzero code from AppendLogLines becomes the system's error text; CrLf is switched off for
    // the written line.
    if (const int Error = AppendLogLines(FFileName, {u"enable-linger"_s}, {.CrLf = false}))
      return {false, SystemErrorText(Error)};
    return {true, {}};
  }

private:
  QString FFileName;
};

} // namespace

std::unique_ptr<TLingerBackend> CreateLingerBackend()
{
  // Read again on every call, so a changed environment applies to the next backend created.
  const QString Choice = qEnvironmentVariable("KELDRA_LINGER_BACKEND");
  if (Choice.isEmpty())
    return std::make_unique<TLogindLinger>();
  const QLatin1StringView RecordPrefix("record:");
  // Example: "record:log.txt" gives the file log.txt, while "record" or "logind" give an empty
  // name, which makes every request fail.
  return std::make_unique<TRecordLinger>(Choice.startsWith(RecordPrefix) ? Choice.mid(RecordPrefix.size())
                                                                         : QString());
}
