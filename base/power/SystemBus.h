#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

// One method call on a D-Bus message bus over a connection of its own
// (libsystemd's sd-bus), with every wait bounded: the bus must take the
// connection (authentication and Hello) within ConnectMs and answer the call
// within ReplyMs, and a stop asked for meanwhile ends the wait at once. A
// stop pending when the call begins, or by the time the bus has taken the
// connection, means no call: nothing is sent once a stop is pending. The
// wait runs nothing of the caller's: no event loop turns while it waits, so
// no timer and no end of the session runs in the middle of a request.
//
// Only what logind's requests need: arguments that are Booleans, unsigned
// 32-bit numbers or texts; an answer that is a success, an error with its
// name and text, or a descriptor (an inhibitor).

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
  // Asked while waiting, at least every few tenths of a second; true ends
  // the call at once, as stopped.
  std::function<bool()> StopRequested;
  // Readable: a stop is asked for (the pipe of the session's end signals);
  // the call ends at once, as stopped. It is only watched, never read: its
  // owner reads it once the call has returned. -1: none.
  int StopDescriptor = -1;
};

struct TBusReply
{
  bool Ok = false;
  // The call ended at a stop, not with the bus's answer.
  bool Stopped = false;
  // Why the call failed: the error's message (else its name), or what
  // became of the connection, translated (PowerText).
  QString Error;
  // The name of the error the bus or the callee answered with
  // ("org.freedesktop.login1.NoSessionForPID"), which tells a refusal from
  // a failure; empty where the call got no such answer (a bus that could
  // not be reached or did not answer, a stop).
  QString ErrorName;
  // The first descriptor the answer carried, the caller's to close; -1 when
  // it carried none.
  int Descriptor = -1;
};

// Whether a stop is pending: StopRequested says so, or StopDescriptor is
// readable (a signal's byte, which stays there) or closed.
bool StopPending(const std::function<bool()>& StopRequested, int StopDescriptor);

// The system bus's address: DBUS_SYSTEM_BUS_ADDRESS, else the standard
// socket.
QString SystemBusAddress();

// Calls Call on the bus at Address, a D-Bus address list of which only the
// "unix:" entries (path= or abstract=) are tried, separated by ';', the first
// that connects is taken. Descriptors are asked for only when WantDescriptor
// is set.
TBusReply CallBus(const QString& Address, const TBusCall& Call, const TBusLimits& Limits,
                  bool WantDescriptor = false);
