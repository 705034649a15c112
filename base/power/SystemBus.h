#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

// One method call on a D-Bus message bus over a connection of its own, with
// every wait bounded: the bus must take the connection (authentication and
// Hello) within ConnectMs and answer the call within ReplyMs, and a stop
// asked for meanwhile ends the wait at once. The caller's events keep
// coming while it waits (user input excepted), so that a signal that the
// event loop hears can ask for that stop.
//
// Only what logind's requests need: arguments that are Booleans, unsigned
// 32-bit numbers or texts; an answer that is a success, an error with its
// text, or a descriptor (an inhibitor).

using TBusArgument = std::variant<bool, std::uint32_t, QString>;

struct TBusCall
{
  QString Destination;
  QString Path;
  QString Interface;
  QString Member;
  std::vector<TBusArgument> Arguments;
};

struct TBusLimits
{
  int ConnectMs = 5000; // until the bus has taken the connection
  int ReplyMs = 25000;  // until the call is answered
  // Asked while waiting; true ends the call at once, as a failure.
  std::function<bool()> StopRequested;
};

struct TBusReply
{
  bool Ok = false;
  // Why the call failed: the error's message (else its name), or what
  // became of the connection.
  QString Error;
  // The first descriptor the answer carried, the caller's to close; -1 when
  // it carried none.
  int Descriptor = -1;
};

// The system bus's address: DBUS_SYSTEM_BUS_ADDRESS, else the standard
// socket.
QString SystemBusAddress();

// Calls Call on the bus at Address, a D-Bus address list ("unix:path=..." or
// "unix:abstract=..." entries separated by ';', the first that connects is
// taken). Descriptors are asked for only when WantDescriptor is set.
TBusReply CallBus(const QString& Address, const TBusCall& Call, const TBusLimits& Limits,
                  bool WantDescriptor = false);
