/*
 * Answers the runner's two start conditions from the live system: battery use from the
 * power-supply entries of sysfs, and network availability from NetworkManager's state on the
 * system bus or, when it gives no answer, from the kernel's IPv4 and IPv6 routing tables. The
 * parsing functions take a folder or table text as a parameter, TSystemRunConditions passes them
 * the system's own paths, and CreateRunConditions hands out that class.
 */
#include "platform/tasksched/RunConditions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>

namespace {

using namespace Qt::StringLiterals;

// NetworkManager's NM_STATE_CONNECTED_SITE: a default route is there.
constexpr int NmConnectedSite = 60;
// An answer from the system bus must not hold a start for long.
constexpr int BusTimeoutMs = 2000;

// Reads at most 4096 bytes, trimmed of surrounding whitespace; an unopenable file gives an empty
// array, so a missing attribute equals none of the values it is compared with.
QByteArray ReadSmallFile(const QString& FileName)
{
  QFile File(FileName);
  return File.open(QIODevice::ReadOnly) ? File.read(4096).trimmed() : QByteArray();
}

// The columns of a table line, split at blanks and tabs.
QList<QByteArray> Columns(const QByteArray& Line)
{
  return Line.simplified().split(' ');
}

bool HasIpv4DefaultRoute(const QByteArray& Table)
{
  constexpr unsigned RouteUp = 0x1;
  // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; the first
  // line names the columns.
  const QList<QByteArray> Lines = Table.split('\n');
  // Starts at 1 to pass over the heading; a trailing empty line has fewer than 8 columns and is
  // skipped.
  for (qsizetype I = 1; I < Lines.size(); ++I) {
    const QList<QByteArray> Fields = Columns(Lines[I]);
    if (Fields.size() < 8 || Fields[0] == "lo")
      continue;
    bool FlagsOk = false;
    const unsigned Flags = Fields[3].toUInt(&FlagsOk, 16);
    // A default route has destination and mask both 00000000; flags 0003, for example, parse as 3
    // and carry the up bit.
    if (FlagsOk && (Flags & RouteUp) && Fields[1] == "00000000" && Fields[7] == "00000000")
      return true;
  }
  return false;
}

bool HasIpv6DefaultRoute(const QByteArray& Table)
{
  constexpr unsigned RouteUp = 0x1;
  // Destination PrefixLength Source SourcePrefix NextHop Metric RefCnt Use
  // Flags Interface, without a heading.
  for (const QByteArray& Line : Table.split('\n')) {
    const QList<QByteArray> Fields = Columns(Line);
    if (Fields.size() < 10 || Fields[9] == "lo")
      continue;
    bool FlagsOk = false;
    const unsigned Flags = Fields[8].toUInt(&FlagsOk, 16);
    // The IPv6 default route has a destination of 32 zero hex digits and a prefix length of 00.
    if (FlagsOk && (Flags & RouteUp) && Fields[0] == QByteArray(32, '0') && Fields[1] == "00")
      return true;
  }
  return false;
}

class TSystemRunConditions final : public TRunConditions
{
public:
  bool OnBattery() const override { return RunsOnBattery(u"/sys/class/power_supply"_s); }

  bool NetworkAvailable() const override
  {
    const int State = NetworkManagerState();
    // Any non-negative state decides, so a state of 50 gives false without reading the routes;
    // only -1 falls back to the tables.
    if (State >= 0)
      return State >= NmConnectedSite;
    return HasDefaultRoute(ReadAll(u"/proc/net/route"_s), ReadAll(u"/proc/net/ipv6_route"_s));
  }

private:
  static QByteArray ReadAll(const QString& FileName)
  {
    QFile File(FileName);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
  }
};

} // namespace

bool RunsOnBattery(const QString& PowerSupplyFolder)
{
  bool Discharging = false;
  const QDir Folder(PowerSupplyFolder);
  for (const QString& Name : Folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
    const QString Supply = Folder.filePath(Name) + u'/';
    const QByteArray Type = ReadSmallFile(Supply + u"type"_s);
    // One online external supply settles it at once, whatever the batteries report.
    if (Type == "Mains" || Type.startsWith("USB")) {
      if (ReadSmallFile(Supply + u"online"_s) == "1")
        return false;
    } else if (Type == "Battery" && ReadSmallFile(Supply + u"scope"_s) != "Device") {
      // The loop keeps going after a discharging battery, since a later online supply still
      // overrides it.
      Discharging = Discharging || ReadSmallFile(Supply + u"status"_s) == "Discharging";
    }
  }
  return Discharging;
}

bool HasDefaultRoute(const QByteArray& Ipv4Routes, const QByteArray& Ipv6Routes)
{
  return HasIpv4DefaultRoute(Ipv4Routes) || HasIpv6DefaultRoute(Ipv6Routes);
}

int NetworkManagerState()
{
  QDBusConnection Bus = QDBusConnection::systemBus();
  if (!Bus.isConnected())
    return -1;
  QDBusMessage Get = QDBusMessage::createMethodCall(u"org.freedesktop.NetworkManager"_s,
                                                    u"/org/freedesktop/NetworkManager"_s,
                                                    u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
  Get.setArguments({u"org.freedesktop.NetworkManager"_s, u"State"_s});
  const QDBusMessage Reply = Bus.call(Get, QDBus::Block, BusTimeoutMs);
  // Errors, timeouts and replies without arguments all give -1.
  if (Reply.type() != QDBusMessage::ReplyMessage || Reply.arguments().isEmpty())
    return -1;
  bool Ok = false;
  // The property arrives wrapped in a D-Bus variant; a value that is not a number also gives -1.
  const uint State = Reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt(&Ok);
  return Ok ? int(State) : -1;
}

std::unique_ptr<TRunConditions> CreateRunConditions()
{
  return std::make_unique<TSystemRunConditions>();
}
