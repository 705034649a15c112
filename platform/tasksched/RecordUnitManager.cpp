/*
 * Records the commands of the systemctl unit manager instead of running them: each call, a
 * systemd-run one included, is joined at blanks and appended to the file as one line without CR.
 */
#include "platform/tasksched/SystemctlUnitManager.h"

#include "common/ExtSysUtils.h"
#include "common/SafeWrite.h"

namespace {

using namespace Qt::StringLiterals;

class TRecordUnitManager final : public TSystemctlUnitManager
{
public:
  explicit TRecordUnitManager(const QString& FileName) : FFileName(FileName) {}

protected:
  // One block per line, so lines of several processes never mix.
  TTaskResult CallRun(const QStringList& Arguments) override
  {
    return Call(QStringList{u"systemd-run"_s} + Arguments);
  }

  TTaskResult Call(const QStringList& Arguments) override
  {
    // A failing append returns its error code with the system's error text and the file name;
    // otherwise a default result.
    if (const int Error = AppendLogLines(FFileName, {Arguments.join(u' ')}, {.CrLf = false}))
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
