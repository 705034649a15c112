#include "base/power/SystemBus.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;
using TClock = std::chrono::steady_clock;

// The longest message taken from a bus; a longer one ends the call.
constexpr std::uint32_t MaxMessage = 1 << 20;
// How long one wait on the socket lasts before the stop is asked again and
// the caller's events are seen.
constexpr int SliceMs = 50;

enum TMessageType : std::uint8_t
{
  mtCall = 1,
  mtReturn = 2,
  mtError = 3
};

enum TField : std::uint8_t
{
  hfPath = 1,
  hfInterface = 2,
  hfMember = 3,
  hfErrorName = 4,
  hfReplySerial = 5,
  hfDestination = 6,
  hfSignature = 8,
  hfUnixFds = 9
};

class TOwnedFd
{
public:
  explicit TOwnedFd(int Fd = -1) : FFd(Fd) {}
  ~TOwnedFd() { Reset(); }
  TOwnedFd(const TOwnedFd&) = delete;
  TOwnedFd& operator=(const TOwnedFd&) = delete;
  int Get() const { return FFd; }
  int Release() { return std::exchange(FFd, -1); }
  void Reset(int Fd = -1)
  {
    if (FFd >= 0)
      ::close(FFd);
    FFd = Fd;
  }

private:
  int FFd;
};

// A message in the bus's wire form, little-endian, as it is built.
class TWriter
{
public:
  void Align(int To)
  {
    while (FData.size() % To)
      FData.append('\0');
  }
  void Byte(std::uint8_t Value) { FData.append(char(Value)); }
  void U32(std::uint32_t Value)
  {
    Align(4);
    for (int Shift = 0; Shift < 32; Shift += 8)
      FData.append(char((Value >> Shift) & 0xFF));
  }
  void Text(const QByteArray& Value)
  {
    U32(std::uint32_t(Value.size()));
    FData += Value;
    FData.append('\0');
  }
  void Signature(const QByteArray& Value)
  {
    Byte(std::uint8_t(Value.size()));
    FData += Value;
    FData.append('\0');
  }
  void PutU32At(qsizetype At, std::uint32_t Value)
  {
    for (int Shift = 0; Shift < 32; Shift += 8)
      FData[At + Shift / 8] = char((Value >> Shift) & 0xFF);
  }
  qsizetype Size() const { return FData.size(); }
  const QByteArray& Data() const { return FData; }

private:
  QByteArray FData;
};

QByteArray MethodCall(const TBusCall& Call, std::uint32_t Serial)
{
  TWriter Body;
  QByteArray Types;
  for (const TBusArgument& Argument : Call.Arguments) {
    if (const bool* Flag = std::get_if<bool>(&Argument)) {
      Types += 'b';
      Body.U32(*Flag ? 1 : 0);
    } else if (const std::uint32_t* Number = std::get_if<std::uint32_t>(&Argument)) {
      Types += 'u';
      Body.U32(*Number);
    } else {
      Types += 's';
      Body.Text(std::get<QString>(Argument).toUtf8());
    }
  }
  TWriter Message;
  Message.Byte('l');
  Message.Byte(mtCall);
  Message.Byte(0);
  Message.Byte(1);
  Message.U32(std::uint32_t(Body.Size()));
  Message.U32(Serial);
  const qsizetype LengthAt = Message.Size();
  Message.U32(0);
  Message.Align(8);
  const qsizetype Start = Message.Size();
  const auto Field = [&Message](TField Code, char Type, const QByteArray& Value) {
    Message.Align(8);
    Message.Byte(Code);
    Message.Signature(QByteArray(1, Type));
    if (Type == 'g')
      Message.Signature(Value);
    else
      Message.Text(Value);
  };
  Field(hfPath, 'o', Call.Path.toUtf8());
  if (!Call.Interface.isEmpty())
    Field(hfInterface, 's', Call.Interface.toUtf8());
  Field(hfMember, 's', Call.Member.toUtf8());
  Field(hfDestination, 's', Call.Destination.toUtf8());
  if (!Types.isEmpty())
    Field(hfSignature, 'g', Types);
  Message.PutU32At(LengthAt, std::uint32_t(Message.Size() - Start));
  Message.Align(8);
  return Message.Data() + Body.Data();
}

// A message as the bus sent it, in either byte order.
class TReader
{
public:
  TReader(const QByteArray& Data, bool BigEndian) : FData(Data), FBig(BigEndian) {}

  bool Align(int To)
  {
    FAt = (FAt + To - 1) / To * To;
    return FAt <= FData.size();
  }
  std::optional<std::uint8_t> Byte()
  {
    if (FAt >= FData.size())
      return std::nullopt;
    return std::uint8_t(FData[FAt++]);
  }
  std::optional<std::uint32_t> U32()
  {
    if (!Align(4) || FAt + 4 > FData.size())
      return std::nullopt;
    std::uint32_t Value = 0;
    for (int Index = 0; Index < 4; ++Index) {
      const std::uint32_t Part = std::uint8_t(FData[FAt + Index]);
      Value |= FBig ? Part << (24 - 8 * Index) : Part << (8 * Index);
    }
    FAt += 4;
    return Value;
  }
  std::optional<QByteArray> Text()
  {
    const std::optional<std::uint32_t> Size = U32();
    if (!Size || FAt + qsizetype(*Size) + 1 > FData.size())
      return std::nullopt;
    const QByteArray Value = FData.mid(FAt, *Size);
    FAt += *Size + 1;
    return Value;
  }
  std::optional<QByteArray> Signature()
  {
    const std::optional<std::uint8_t> Size = Byte();
    if (!Size || FAt + *Size + 1 > FData.size())
      return std::nullopt;
    const QByteArray Value = FData.mid(FAt, *Size);
    FAt += *Size + 1;
    return Value;
  }
  qsizetype At() const { return FAt; }
  void Seek(qsizetype At) { FAt = At; }

private:
  const QByteArray& FData;
  bool FBig;
  qsizetype FAt = 0;
};

struct TMessage
{
  std::uint8_t Type = 0;
  std::uint32_t ReplySerial = 0;
  QByteArray ErrorName;
  QByteArray Signature;
  std::uint32_t Descriptors = 0;
  QByteArray Text;                   // the body's first argument, when it is a text
  std::uint32_t DescriptorIndex = 0; // the body's first argument, when it is a descriptor
};

// The length of the whole message at the front of Data, 0 when it is not
// all there yet, -1 when it is none the bus could send.
qint64 MessageLength(const QByteArray& Data)
{
  if (Data.size() < 16)
    return 0;
  if (Data[0] != 'l' && Data[0] != 'B')
    return -1;
  TReader Reader(Data, Data[0] == 'B');
  Reader.Seek(4);
  const std::uint32_t Body = *Reader.U32();
  Reader.Seek(12);
  const std::uint32_t Fields = *Reader.U32();
  if (Body > MaxMessage || Fields > MaxMessage)
    return -1;
  const qint64 Length = (16 + qint64(Fields) + 7) / 8 * 8 + Body;
  if (Length > MaxMessage)
    return -1;
  return Data.size() >= Length ? Length : 0;
}

std::optional<TMessage> ParseMessage(const QByteArray& Data)
{
  TReader Reader(Data, Data[0] == 'B');
  TMessage Message;
  Message.Type = std::uint8_t(Data[1]);
  Reader.Seek(12);
  const std::uint32_t Fields = *Reader.U32();
  const qsizetype End = 16 + Fields;
  while (Reader.At() < End) {
    if (!Reader.Align(8) || Reader.At() >= End)
      break;
    const std::optional<std::uint8_t> Code = Reader.Byte();
    const std::optional<QByteArray> Type = Reader.Signature();
    if (!Code || !Type || Type->size() != 1)
      return std::nullopt;
    std::optional<QByteArray> Text;
    std::optional<std::uint32_t> Number;
    switch (Type->at(0)) {
    case 's':
    case 'o':
      Text = Reader.Text();
      break;
    case 'g':
      Text = Reader.Signature();
      break;
    case 'u':
      Number = Reader.U32();
      break;
    default:
      return std::nullopt;
    }
    if (!Text && !Number)
      return std::nullopt;
    if (*Code == hfReplySerial && Number)
      Message.ReplySerial = *Number;
    else if (*Code == hfErrorName && Text)
      Message.ErrorName = *Text;
    else if (*Code == hfSignature && Text)
      Message.Signature = *Text;
    else if (*Code == hfUnixFds && Number)
      Message.Descriptors = *Number;
  }
  Reader.Seek((End + 7) / 8 * 8);
  if (Message.Signature.startsWith('s')) {
    if (const std::optional<QByteArray> Text = Reader.Text())
      Message.Text = *Text;
  } else if (Message.Signature.startsWith('h')) {
    if (const std::optional<std::uint32_t> Index = Reader.U32())
      Message.DescriptorIndex = *Index;
  }
  return Message;
}

QString Percent(const QString& Text)
{
  return QString::fromUtf8(QByteArray::fromPercentEncoding(Text.toUtf8()));
}

// The socket addresses of an address list that this client can reach.
std::vector<std::pair<QByteArray, bool>> UnixAddresses(const QString& Address)
{
  std::vector<std::pair<QByteArray, bool>> Result; // the name, and whether it is abstract
  for (const QString& Entry : Address.split(u';', Qt::SkipEmptyParts)) {
    if (!Entry.startsWith(u"unix:"_s))
      continue;
    for (const QString& Pair : Entry.mid(5).split(u',', Qt::SkipEmptyParts)) {
      const QString Key = Pair.section(u'=', 0, 0);
      const QString Value = Percent(Pair.section(u'=', 1));
      if (Key == u"path"_s)
        Result.push_back({QFile::encodeName(Value), false});
      else if (Key == u"abstract"_s)
        Result.push_back({Value.toUtf8(), true});
    }
  }
  return Result;
}

// One connection to a bus, every wait bounded by a deadline and the stop.
class TConnection
{
public:
  explicit TConnection(const TBusLimits& Limits) : FLimits(Limits) {}
  ~TConnection()
  {
    for (const int Fd : FDescriptors)
      ::close(Fd);
  }

  bool Open(const QString& Address, QString& Error)
  {
    const std::vector<std::pair<QByteArray, bool>> Sockets = UnixAddresses(Address);
    if (Sockets.empty()) {
      Error = u"No bus address that can be used: \"%1\""_s.arg(Address);
      return false;
    }
    int Failure = 0;
    for (const auto& [Name, Abstract] : Sockets) {
      sockaddr_un Socket = {};
      Socket.sun_family = AF_UNIX;
      const qsizetype Room = qsizetype(sizeof Socket.sun_path) - (Abstract ? 1 : 0);
      if (Name.isEmpty() || Name.size() >= Room) {
        Failure = ENAMETOOLONG;
        continue;
      }
      std::memcpy(Socket.sun_path + (Abstract ? 1 : 0), Name.constData(), size_t(Name.size()));
      const socklen_t Length = socklen_t(offsetof(sockaddr_un, sun_path) + (Abstract ? 1 : 0) + Name.size() +
                                         (Abstract ? 0 : 1));
      FSocket.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (FSocket.Get() < 0)
        Failure = errno;
      else if (::connect(FSocket.Get(), reinterpret_cast<const sockaddr*>(&Socket), Length) == 0)
        return true;
      else
        Failure = errno;
      FSocket.Reset();
    }
    Error = u"Cannot connect to the bus at \"%1\": %2"_s.arg(Address, QString::fromLocal8Bit(std::strerror(Failure)));
    return false;
  }

  // The bus's answer to the authentication, "OK", and whether descriptors
  // may be passed.
  bool Authenticate(bool WantDescriptors, TClock::time_point Deadline, QString& Error)
  {
    const QByteArray Uid = QByteArray::number(qulonglong(::getuid())).toHex();
    if (!Send(QByteArray(1, '\0') + "AUTH EXTERNAL " + Uid + "\r\n", Deadline, Error))
      return false;
    QByteArray Line;
    if (!ReadLine(Line, Deadline, Error))
      return false;
    if (!Line.startsWith("OK ")) {
      Error = u"The bus refused the connection."_s;
      return false;
    }
    if (WantDescriptors) {
      if (!Send("NEGOTIATE_UNIX_FD\r\n", Deadline, Error) || !ReadLine(Line, Deadline, Error))
        return false;
      FPassesDescriptors = Line.startsWith("AGREE_UNIX_FD");
    }
    return Send("BEGIN\r\n", Deadline, Error);
  }

  bool Send(const QByteArray& Data, TClock::time_point Deadline, QString& Error)
  {
    qsizetype Sent = 0;
    while (Sent < Data.size()) {
      const ssize_t Done =
          ::send(FSocket.Get(), Data.constData() + Sent, size_t(Data.size() - Sent), MSG_NOSIGNAL);
      if (Done > 0) {
        Sent += Done;
        continue;
      }
      if (Done < 0 && errno != EAGAIN && errno != EINTR) {
        Error = u"The bus closed the connection: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
      }
      if (!Wait(POLLOUT, Deadline, Error))
        return false;
    }
    return true;
  }

  // The answer to the message Serial: a return or an error.
  std::optional<TMessage> Answer(std::uint32_t Serial, TClock::time_point Deadline, QString& Error)
  {
    for (;;) {
      const qint64 Length = MessageLength(FInput);
      if (Length < 0) {
        Error = u"The bus sent a message that cannot be read."_s;
        return std::nullopt;
      }
      if (Length > 0) {
        const QByteArray Data = FInput.left(Length);
        FInput.remove(0, Length);
        const std::optional<TMessage> Message = ParseMessage(Data);
        if (!Message) {
          Error = u"The bus sent a message that cannot be read."_s;
          return std::nullopt;
        }
        // The descriptors of a message arrive with its first bytes, so they
        // lead the queue while it is read.
        if (Message->ReplySerial == Serial && (Message->Type == mtReturn || Message->Type == mtError))
          return Message;
        for (std::uint32_t Index = 0; Index < Message->Descriptors && !FDescriptors.empty(); ++Index) {
          ::close(FDescriptors.front());
          FDescriptors.pop_front();
        }
        continue;
      }
      if (!Receive(Deadline, Error))
        return std::nullopt;
    }
  }

  // The descriptor at Index of the message just answered, taken from the
  // queue; the others of that message are closed.
  int TakeDescriptor(const TMessage& Message)
  {
    int Result = -1;
    for (std::uint32_t Index = 0; Index < Message.Descriptors && !FDescriptors.empty(); ++Index) {
      const int Fd = FDescriptors.front();
      FDescriptors.pop_front();
      if (Index == Message.DescriptorIndex && Result < 0)
        Result = Fd;
      else
        ::close(Fd);
    }
    return Result;
  }

  bool PassesDescriptors() const { return FPassesDescriptors; }
  // What a wait that runs out says.
  void SetTimeoutText(const QString& Text) { FTimeoutText = Text; }

private:
  bool Stopped() const { return FLimits.StopRequested && FLimits.StopRequested(); }

  // Until the socket is ready for Events, in slices between which the stop
  // is asked for and the caller's events (a signal's, a timer's) are seen.
  bool Wait(short Events, TClock::time_point Deadline, QString& Error)
  {
    for (;;) {
      if (Stopped()) {
        Error = u"Stopped while waiting for the bus."_s;
        return false;
      }
      const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - TClock::now()).count();
      if (Left <= 0) {
        Error = FTimeoutText;
        return false;
      }
      pollfd Ready{FSocket.Get(), Events, 0};
      const int Count = ::poll(&Ready, 1, int(std::min<qint64>(Left, SliceMs)));
      if (Count > 0)
        return true;
      if (Count < 0 && errno != EINTR) {
        Error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
      }
      if (QCoreApplication* App = QCoreApplication::instance(); App && App->thread() == QThread::currentThread())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
  }

  bool Receive(TClock::time_point Deadline, QString& Error)
  {
    for (;;) {
      char Buffer[16384];
      alignas(cmsghdr) char Control[CMSG_SPACE(16 * sizeof(int))];
      iovec Part{Buffer, sizeof Buffer};
      msghdr Header = {};
      Header.msg_iov = &Part;
      Header.msg_iovlen = 1;
      Header.msg_control = Control;
      Header.msg_controllen = sizeof Control;
      const ssize_t Got = ::recvmsg(FSocket.Get(), &Header, MSG_CMSG_CLOEXEC);
      if (Got > 0) {
        for (cmsghdr* Item = CMSG_FIRSTHDR(&Header); Item; Item = CMSG_NXTHDR(&Header, Item))
          if (Item->cmsg_level == SOL_SOCKET && Item->cmsg_type == SCM_RIGHTS) {
            const size_t Count = (Item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t Index = 0; Index < Count; ++Index) {
              int Fd;
              std::memcpy(&Fd, CMSG_DATA(Item) + Index * sizeof(int), sizeof Fd);
              FDescriptors.push_back(Fd);
            }
          }
        FInput.append(Buffer, Got);
        if (FInput.size() > qsizetype(MaxMessage) * 2) {
          Error = u"The bus sent a message that cannot be read."_s;
          return false;
        }
        return true;
      }
      if (Got == 0) {
        Error = u"The bus closed the connection."_s;
        return false;
      }
      if (errno != EAGAIN && errno != EINTR) {
        Error = u"The bus closed the connection: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
      }
      if (!Wait(POLLIN, Deadline, Error))
        return false;
    }
  }

  bool ReadLine(QByteArray& Line, TClock::time_point Deadline, QString& Error)
  {
    while (!FInput.contains("\r\n")) {
      if (FInput.size() > 16384) {
        Error = u"The bus refused the connection."_s;
        return false;
      }
      if (!Receive(Deadline, Error))
        return false;
    }
    const qsizetype End = FInput.indexOf("\r\n");
    Line = FInput.left(End);
    FInput.remove(0, End + 2);
    return true;
  }

  const TBusLimits& FLimits;
  QString FTimeoutText;
  TOwnedFd FSocket;
  QByteArray FInput;
  std::deque<int> FDescriptors;
  bool FPassesDescriptors = false;
};

} // namespace

QString SystemBusAddress()
{
  const QString Address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
  return Address.isEmpty() ? u"unix:path=/var/run/dbus/system_bus_socket"_s : Address;
}

TBusReply CallBus(const QString& Address, const TBusCall& Call, const TBusLimits& Limits, bool WantDescriptor)
{
  TBusReply Reply;
  TConnection Connection(Limits);
  if (!Connection.Open(Address, Reply.Error))
    return Reply;
  // The bus takes the connection (authentication and Hello) within one
  // bound, and answers the call within another.
  const TClock::time_point Taken = TClock::now() + std::chrono::milliseconds(Limits.ConnectMs);
  Connection.SetTimeoutText(u"The bus at \"%1\" did not take the connection within %2 seconds."_s.arg(Address).arg(
      (Limits.ConnectMs + 999) / 1000));
  const TBusCall Hello{u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s,
                       u"Hello"_s, {}};
  if (!Connection.Authenticate(WantDescriptor, Taken, Reply.Error) ||
      !Connection.Send(MethodCall(Hello, 1), Taken, Reply.Error))
    return Reply;
  const std::optional<TMessage> Welcome = Connection.Answer(1, Taken, Reply.Error);
  if (!Welcome)
    return Reply;
  if (Welcome->Type == mtError) {
    Reply.Error = QString::fromUtf8(Welcome->Text.isEmpty() ? Welcome->ErrorName : Welcome->Text);
    return Reply;
  }
  const TClock::time_point Answered = TClock::now() + std::chrono::milliseconds(Limits.ReplyMs);
  Connection.SetTimeoutText(
      u"%1 did not answer within %2 seconds."_s.arg(Call.Destination).arg((Limits.ReplyMs + 999) / 1000));
  if (!Connection.Send(MethodCall(Call, 2), Answered, Reply.Error))
    return Reply;
  const std::optional<TMessage> Answer = Connection.Answer(2, Answered, Reply.Error);
  if (!Answer)
    return Reply;
  if (Answer->Type == mtError) {
    Reply.Error = QString::fromUtf8(Answer->Text.isEmpty() ? Answer->ErrorName : Answer->Text);
    if (Reply.Error.isEmpty())
      Reply.Error = u"The request failed."_s;
    return Reply;
  }
  Reply.Ok = true;
  if (WantDescriptor && Connection.PassesDescriptors())
    Reply.Descriptor = Connection.TakeDescriptor(*Answer);
  return Reply;
}
