#include "base/power/TPowerBackend.h"

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

using namespace Qt::StringLiterals;

TEST(PowerBackend, RecordsEveryRequestAsOneLine)
{
  const QTemporaryDir Dir;
  const QString Record = Dir.filePath(u"power.log"_s);
  TEnvironment Setting;
  Setting.Set("KELDRA_POWER_BACKEND", u"record:"_s + Record);
  const struct
  {
    std::function<TPowerResult(TPowerBackend&)> Request;
    const char* Line;
  } Cases[] = {
      {[](TPowerBackend& B) { return B.Suspend(); }, "suspend"},
      {[](TPowerBackend& B) { return B.Hibernate(); }, "hibernate"},
      {[](TPowerBackend& B) { return B.PowerOff(); }, "power-off"},
      {[](TPowerBackend& B) { return B.Reboot(); }, "reboot"},
      {[](TPowerBackend& B) { return B.LogOff(); }, "log-off"},
      {[](TPowerBackend& B) { return B.LockScreen(); }, "lock-screen"},
      {[](TPowerBackend& B) { return B.BlockShutdown(u"Backup läuft\r\nnoch"_s); },
       "block-shutdown Backup l\xC3\xA4uft  noch"},
      {[](TPowerBackend& B) { return B.UnblockShutdown(); }, "unblock-shutdown"},
      {[](TPowerBackend& B) { return B.EnableLinger(); }, "enable-linger"},
  };
  QByteArray Expected;
  for (const auto& Case : Cases) {
    // A new backend for each request: the choice is made from the setting.
    const TPowerResult Result = Case.Request(*CreatePowerBackend());
    EXPECT_TRUE(Result.Ok) << Case.Line << ": " << Result.ErrorText.toStdString();
    Expected += QByteArray(Case.Line) + '\n';
  }
  EXPECT_EQ(ReadFileBytes(Record), Expected);
  struct stat Info;
  ASSERT_EQ(::stat(QFile::encodeName(Record).constData(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 0777, 0600u);
}

TEST(PowerBackend, SettingsWithoutAUsableRecordFileRefuse)
{
  const QTemporaryDir Dir;
  const QString Missing = Dir.filePath(u"no-such-folder/power.log"_s);
  const QString Misspelt = Dir.filePath(u"misspelt.log"_s);
  for (const QString& Value : {u"record:"_s, u"logind"_s, u"recrod:"_s + Misspelt, u"record:"_s + Missing}) {
    TEnvironment Setting;
    Setting.Set("KELDRA_POWER_BACKEND", Value);
    // Unblocking is the one request that logind's backend answers without the
    // bus, so even a wrong choice of backend reaches nothing here.
    const TPowerResult Result = CreatePowerBackend()->UnblockShutdown();
    EXPECT_FALSE(Result.Ok) << Value.toStdString();
    EXPECT_FALSE(Result.ErrorText.isEmpty()) << Value.toStdString();
  }
  EXPECT_FALSE(QFile::exists(Misspelt));
}

} // namespace
