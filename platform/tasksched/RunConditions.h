#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// The conditions under which a scheduled task may start: the computer runs
// on its power supply rather than on battery, and a network connection is
// there.

// True when the computer runs on battery, read from the power-supply class
// folder of sysfs (/sys/class/power_supply): some battery of the system (not
// one of a device such as a mouse, whose "scope" is "Device") reports
// "Discharging" and no external supply (type "Mains" or "USB...") is online.
// A computer without batteries never runs on battery.
bool RunsOnBattery(const QString& PowerSupplyFolder);

// True when the routing tables hold a default route on an interface other
// than the loopback: Ipv4Routes in the form of /proc/net/route, Ipv6Routes in
// that of /proc/net/ipv6_route; only routes that are up count.
bool HasDefaultRoute(const QByteArray& Ipv4Routes, const QByteArray& Ipv6Routes);

// NetworkManager's State on the system bus (70 connected globally, 60 to the
// site, 50 locally only, below that not connected); -1 when it cannot be
// asked.
int NetworkManagerState();

// What the runner asks before a start; tests put fixed answers in its place.
class TRunConditions
{
public:
  virtual ~TRunConditions() = default;
  virtual bool OnBattery() const = 0;
  // NetworkManager's state of 60 or more when it answers, else a default
  // route of the kernel's tables.
  virtual bool NetworkAvailable() const = 0;
};

// The computer's own conditions.
std::unique_ptr<TRunConditions> CreateRunConditions();
