#include "base/power/SystemBus.h"

#include "base/power/PowerText.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>

namespace {

using namespace Qt::StringLiterals;

// The longest a wait on the descriptors lasts before StopRequested is asked
// again.
constexpr std::uint64_t SliceUsec = 100000;

struct TBusClose
{
  void operator()(sd_bus* Bus) const { sd_bus_close_unref(Bus); }
};
struct TSlotUnref
{
  void operator()(sd_bus_slot* Slot) const { sd_bus_slot_unref(Slot); }
};
struct TMessageUnref
{
  void operator()(sd_bus_message* Message) const { sd_bus_message_unref(Message); }
};
using TBus = std::unique_ptr<sd_bus, TBusClose>;
using TSlot = std::unique_ptr<sd_bus_slot, TSlotUnref>;
using TMessage = std::unique_ptr<sd_bus_message, TMessageUnref>;

// Now on sd-bus's clock (CLOCK_MONOTONIC), in microseconds.
std::uint64_t NowUsec()
{
  timespec Now{};
  ::clock_gettime(CLOCK_MONOTONIC, &Now);
  return std::uint64_t(Now.tv_sec) * 1000000u + std::uint64_t(Now.tv_nsec) / 1000u;
}

QString SystemText(int Error)
{
  return QString::fromLocal8Bit(std::strerror(Error));
}

QString Seconds(int Ms)
{
  return QString::number((std::max(Ms, 0) + 999) / 1000);
}

// The entries of an address list that name a local socket; the others
// (another computer, a program to start) are never tried.
QByteArray LocalAddresses(const QString& Address)
{
  QStringList Local;
  for (const QString& Entry : Address.split(u';', Qt::SkipEmptyParts))
    if (Entry.startsWith(u"unix:"_s))
      Local << Entry;
  return Local.join(u';').toUtf8();
}

enum TWaitEnd
{
  weReached,
  weTimedOut,
  weStopped,
  weFailed
};

bool StopAsked(const TBusLimits& Limits)
{
  return Limits.StopRequested && Limits.StopRequested();
}

// Runs Bus until Reached() holds, Deadline passes, a stop is asked for, or
// the connection fails (Error: the errno). Everything the bus has ready is
// taken before each wait, so an answer that came in time is never missed.
TWaitEnd RunBusUntil(sd_bus* Bus, const std::function<bool()>& Reached, std::uint64_t Deadline,
                     const TBusLimits& Limits, int& Error)
{
  for (;;) {
    int Processed = 0;
    do {
      Processed = sd_bus_process(Bus, nullptr);
      if (Processed < 0) {
        Error = -Processed;
        return weFailed;
      }
      if (Reached())
        return weReached;
    } while (Processed > 0);
    if (sd_bus_is_open(Bus) <= 0) {
      Error = ECONNRESET;
      return weFailed;
    }
    if (StopAsked(Limits))
      return weStopped;
    const int Fd = sd_bus_get_fd(Bus);
    const int Events = sd_bus_get_events(Bus);
    if (Fd < 0 || Events < 0) {
      Error = Fd < 0 ? -Fd : -Events;
      return weFailed;
    }
    const std::uint64_t Now = NowUsec();
    const bool Late = Now >= Deadline;
    std::uint64_t Until = std::min(Deadline, Now + SliceUsec);
    std::uint64_t BusDue = 0;
    if (sd_bus_get_timeout(Bus, &BusDue) >= 0)
      Until = std::min(Until, BusDue);
    const int WaitMs = Late || Until <= Now ? 0 : int((Until - Now + 999) / 1000);
    pollfd Ready[2] = {{Fd, short(Events), 0}, {Limits.StopDescriptor, POLLIN, 0}};
    const int Count = ::poll(Ready, Limits.StopDescriptor >= 0 ? 2 : 1, WaitMs);
    if (Count < 0 && errno != EINTR) {
      Error = errno;
      return weFailed;
    }
    // Readable, or closed: either way nobody waits for the answer any more.
    if (Count > 0 && Limits.StopDescriptor >= 0 && Ready[1].revents != 0)
      return weStopped;
    if (Late)
      return weTimedOut;
  }
}

int TakeAnswer(sd_bus_message* Answer, void* Into, sd_bus_error*)
{
  static_cast<TMessage*>(Into)->reset(sd_bus_message_ref(Answer));
  return 0;
}

// The call's message with its arguments; an errno when a name or a text
// is none the bus can carry.
int MakeCall(sd_bus* Bus, const TBusCall& Call, TMessage& Message)
{
  sd_bus_message* Made = nullptr;
  int Result = sd_bus_message_new_method_call(
      Bus, &Made, Call.Destination.toUtf8().constData(), Call.Path.toUtf8().constData(),
      Call.Interface.isEmpty() ? nullptr : Call.Interface.toUtf8().constData(),
      Call.Member.toUtf8().constData());
  Message.reset(Made);
  for (auto Argument = Call.Arguments.begin(); Result >= 0 && Argument != Call.Arguments.end(); ++Argument) {
    if (const bool* Flag = std::get_if<bool>(&*Argument)) {
      const int Value = *Flag ? 1 : 0;
      Result = sd_bus_message_append_basic(Made, 'b', &Value);
    } else if (const std::uint32_t* Number = std::get_if<std::uint32_t>(&*Argument)) {
      Result = sd_bus_message_append_basic(Made, 'u', Number);
    } else {
      const QByteArray Text = std::get<QString>(*Argument).toUtf8();
      Result = sd_bus_message_append_basic(Made, 's', Text.constData());
    }
  }
  return Result;
}

// What an answer says: success, with its descriptor where one was asked
// for, or the error's name and message (else the name again).
TBusReply ReadAnswer(sd_bus* Bus, sd_bus_message* Answer, bool WantDescriptor)
{
  TBusReply Reply;
  if (sd_bus_message_is_method_error(Answer, nullptr) > 0) {
    const sd_bus_error* Error = sd_bus_message_get_error(Answer);
    // sd-bus answers a call itself when the connection went before the bus
    // did.
    if (sd_bus_is_open(Bus) <= 0 && sd_bus_error_has_name(Error, SD_BUS_ERROR_NO_REPLY)) {
      Reply.Error = PowerText("The bus closed the connection.");
      return Reply;
    }
    if (Error && Error->name)
      Reply.ErrorName = QString::fromUtf8(Error->name);
    if (Error && Error->message && *Error->message)
      Reply.Error = QString::fromUtf8(Error->message);
    else if (!Reply.ErrorName.isEmpty())
      Reply.Error = Reply.ErrorName;
    else
      Reply.Error = PowerText("The request failed.");
    return Reply;
  }
  Reply.Ok = true;
  const char* Signature = sd_bus_message_get_signature(Answer, 1);
  int Fd = -1;
  if (WantDescriptor && Signature && Signature[0] == 'h' && sd_bus_message_read_basic(Answer, 'h', &Fd) > 0)
    Reply.Descriptor = ::fcntl(Fd, F_DUPFD_CLOEXEC, 3);
  return Reply;
}

} // namespace

bool StopPending(const std::function<bool()>& StopRequested, int StopDescriptor)
{
  if (StopRequested && StopRequested())
    return true;
  if (StopDescriptor < 0)
    return false;
  pollfd Ready{StopDescriptor, POLLIN, 0};
  int Count = 0;
  while ((Count = ::poll(&Ready, 1, 0)) < 0 && errno == EINTR)
    ;
  return Count > 0;
}

QString SystemBusAddress()
{
  const QString Address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
  return Address.isEmpty() ? u"unix:path=/var/run/dbus/system_bus_socket"_s : Address;
}

TBusReply CallBus(const QString& Address, const TBusCall& Call, const TBusLimits& Limits, bool WantDescriptor)
{
  TBusReply Reply;
  const auto Stopped = [&Reply] {
    Reply.Stopped = true;
    Reply.Error = PowerText("Stopped while waiting for the bus.");
    return Reply;
  };
  // A stop that came before the call asks for none.
  if (StopPending(Limits.StopRequested, Limits.StopDescriptor))
    return Stopped();
  const QByteArray Local = LocalAddresses(Address);
  if (Local.isEmpty()) {
    Reply.Error = PowerText("No bus address that can be used: \"%1\"").arg(Address);
    return Reply;
  }
  // A bus object of its own: the library's shared connections would wait
  // without a bound.
  sd_bus* Made = nullptr;
  int Result = sd_bus_new(&Made);
  const TBus Bus(Made);
  if (Result >= 0)
    Result = sd_bus_set_address(Made, Local.constData());
  if (Result >= 0)
    Result = sd_bus_set_bus_client(Made, 1);
  if (Result >= 0)
    Result = sd_bus_negotiate_fds(Made, WantDescriptor ? 1 : 0);
  // Connects and begins the authentication; the rest comes as the bus
  // answers.
  if (Result >= 0)
    Result = sd_bus_start(Made);
  const auto Failed = [&Reply](const QString& Text) {
    Reply.Error = Text;
    return Reply;
  };
  const QString ConnectFailed = PowerText("Cannot connect to the bus at \"%1\": %2");
  if (Result < 0)
    return Failed(ConnectFailed.arg(Address, SystemText(-Result)));

  // Taken: authenticated, and the Hello answered.
  int Error = 0;
  TWaitEnd End = RunBusUntil(
      Made, [Made] { return sd_bus_is_ready(Made) > 0; },
      NowUsec() + std::uint64_t(std::max(Limits.ConnectMs, 0)) * 1000, Limits, Error);
  if (End == weStopped)
    return Stopped();
  if (End == weTimedOut)
    return Failed(PowerText("The bus at \"%1\" did not take the connection within %2 seconds.")
                      .arg(Address, Seconds(Limits.ConnectMs)));
  if (End == weFailed)
    return Failed(ConnectFailed.arg(Address, SystemText(Error)));

  TMessage Message;
  Result = MakeCall(Made, Call, Message);
  if (Result < 0)
    return Failed(
        PowerText("The request to %1 could not be made: %2").arg(Call.Destination, SystemText(-Result)));
  // The last look before anything goes out: the bus may have taken the
  // connection without a wait, before the wait above asked for a stop.
  if (StopPending(Limits.StopRequested, Limits.StopDescriptor))
    return Stopped();
  TMessage Answer;
  sd_bus_slot* Pending = nullptr;
  // No timeout of the library's own: the bound is the wait's.
  Result = sd_bus_call_async(Made, &Pending, Message.get(), TakeAnswer, &Answer, UINT64_MAX);
  // Dropped before the bus, so that no answer reaches Answer afterwards.
  const TSlot Slot(Pending);
  if (Result < 0)
    return Failed(PowerText("The bus closed the connection: %1").arg(SystemText(-Result)));
  End = RunBusUntil(
      Made, [&Answer] { return Answer != nullptr; },
      NowUsec() + std::uint64_t(std::max(Limits.ReplyMs, 0)) * 1000, Limits, Error);
  if (End == weStopped)
    return Stopped();
  if (End == weTimedOut)
    return Failed(
        PowerText("%1 did not answer within %2 seconds.").arg(Call.Destination, Seconds(Limits.ReplyMs)));
  if (End == weFailed)
    return Failed(PowerText("The bus closed the connection: %1").arg(SystemText(Error)));
  return ReadAnswer(Made, Answer.get(), WantDescriptor);
}
