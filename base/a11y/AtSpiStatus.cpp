/*
 * Asks the accessibility bus, through the session bus, whether a screen reader is on; a missing
 * bus, a failed call or a late call gives false.
 */
#include "base/a11y/AtSpiStatus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

bool AtSpiScreenReaderEnabled()
{
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
    return false;
  QDBusConnection Bus = QDBusConnection::sessionBus();
  if (!Bus.isConnected())
    return false;
  QDBusMessage Call = QDBusMessage::createMethodCall(
      QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  Call << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled");
  const QDBusMessage Reply = Bus.call(Call, QDBus::Block, 500);
  if (Reply.type() != QDBusMessage::ReplyMessage || Reply.arguments().isEmpty())
    return false;
  const QVariant Value = Reply.arguments().constFirst().value<QDBusVariant>().variant();
  // Only a Boolean true counts: an integer or text value gives false, however it reads.
  return Value.typeId() == QMetaType::Bool && Value.toBool();
}
