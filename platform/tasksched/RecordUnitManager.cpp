#include "platform/tasksched/SystemctlUnitManager.h"

#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/SafeWrite.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>

namespace {

using namespace Qt::StringLiterals;

class TRecordUnitManager final : public TSystemctlUnitManager
{
public:
  explicit TRecordUnitManager(const QString& FileName) : FFileName(FileName) {}

protected:
  // One write per line with O_APPEND, so lines of several processes never mix.
  TTaskResult CallRun(const QStringList& Arguments) override
  {
    return Call(QStringList{u"systemd-run"_s} + Arguments);
  }

  TTaskResult Call(const QStringList& Arguments) override
  {
    const TUniqueFd Fd(
        ::open(QFile::encodeName(FFileName).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!Fd.IsValid())
      return {errno, SystemErrorText(errno) + u": "_s + FFileName};
    const QByteArray Line = Arguments.join(u' ').toUtf8() + '\n';
    if (const int Error = WriteAll(Fd.Get(), Line.constData(), size_t(Line.size())))
      return {Error, SystemErrorText(Error) + u": "_s + FFileName};
    return {};
  }

private:
  QString FFileName;
};

} // namespace

std::unique_ptr<TUnitManager> CreateRecordUnitManager(const QString& FileName)
{
  return std::make_unique<TRecordUnitManager>(FileName);
}
