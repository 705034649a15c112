/*
 * Records each power request as one UTF-8 text line appended to a file, instead of asking the
 * system. Each override builds its line and hands it to Record. Record first refuses when a stop
 * is pending or the file name is empty. Otherwise it opens, writes and closes the file for that
 * single request.
 */
#include "base/power/TPowerBackend.h"

#include "base/power/PowerText.h"
#include "base/power/SystemBus.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

class TRecordPowerBackend final : public TPowerBackend
{
public:
  explicit TRecordPowerBackend(const QString& FileName) : FFileName(FileName) {}

  TPowerResult Suspend() override { return Record(u"suspend"_s); }
  TPowerResult Hibernate() override { return Record(u"hibernate"_s); }
  TPowerResult PowerOff() override { return Record(u"power-off"_s); }
  TPowerResult Reboot() override { return Record(u"reboot"_s); }
  TPowerResult LogOff() override { return Record(u"log-off"_s); }
  TPowerResult LockScreen() override { return Record(u"lock-screen"_s); }
  TPowerResult BlockShutdown(const QString& Reason) override
  {
    QString OneLine = Reason;
    // Line breaks become blanks, so that a reason cannot split its record over several lines.
    OneLine.replace(u'\r', u' ').replace(u'\n', u' ');
    return Record(u"block-shutdown "_s + OneLine);
  }
  TPowerResult UnblockShutdown() override { return Record(u"unblock-shutdown"_s); }
  TPowerResult EnableLinger() override { return Record(u"enable-linger"_s); }

private:
  // Pairs the system's error text with the file name; Stopped and ErrorName keep their defaults.
  TPowerResult Failed(int Error) const
  {
    return {false, QString::fromLocal8Bit(std::strerror(Error)) + u": "_s + FFileName};
  }

  // One write per line with O_APPEND, so lines of several processes never
  // mix. A stop pending records nothing, as the bus's requests send nothing.
  TPowerResult Record(const QString& Line) const
  {
    if (StopPending(StopRequested, StopDescriptor))
      return {false, PowerText("Stopped while waiting for the bus."), true};
    if (FFileName.isEmpty())
      return {false, PowerText("No file to record power requests in")};
    const int Fd =
        ::open(QFile::encodeName(FFileName).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (Fd < 0)
      return Failed(errno);
    const QByteArray Bytes = Line.toUtf8() + '\n';
    qsizetype Done = 0;
    // A partial write resumes at Done: with 25 bytes and 10 written, the next write gets the
    // remaining 15.
    while (Done < Bytes.size()) {
      const ssize_t Written = ::write(Fd, Bytes.constData() + Done, size_t(Bytes.size() - Done));
      if (Written < 0 && errno == EINTR)
        continue;
      // A write of zero bytes sets no errno, so EIO is reported instead and the loop cannot spin
      // forever.
      if (Written <= 0) {
        const int Error = Written < 0 ? errno : EIO;
        ::close(Fd);
        return Failed(Error);
      }
      Done += Written;
    }
    // An error from close still fails the request, even after every byte was written.
    if (::close(Fd) != 0)
      return Failed(errno);
    return {true, {}};
  }

  QString FFileName;
};

} // namespace

std::unique_ptr<TPowerBackend> CreateRecordPowerBackend(const QString& FileName)
{
  return std::make_unique<TRecordPowerBackend>(FileName);
}
