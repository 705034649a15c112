/*
 * Checks how ParseStandInCommandLine sorts arguments, given in any order and letter case, into
 * task files, flags, log and INI values, power options and unknown options, and that the edit,
 * clean and verify kinds are only flagged.
 */
#include "mainprogram/core/StandInCommandLine.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

TEST(StandInCommandLine, OptionsInAnyOrderAndTaskFiles)
{
  const TStandInRequest Request = ParseStandInCommandLine(
      {u"/hide"_s, u"/home/u/Jobs/tb-default.buj"_s, u"/PROMPT:quiet"_s, u"relative.buj"_s, u"/force"_s,
       u"/Restore"_s, u"/logdir:/var/log/k"_s, u"-x"_s, u"/end:shutdown"_s, u"/suspend:standby"_s,
       u"/logmode:2"_s, u"/ini:/etc/k.ini"_s, u"/bogus:1"_s, u"/"_s});
  // A relative name is resolved against the current folder, and a lone "/" counts as a task file.
  EXPECT_EQ(Request.TaskFiles, (QStringList{u"/home/u/Jobs/tb-default.buj"_s,
                                            QDir::currentPath() + u"/relative.buj"_s, u"/"_s}));
  EXPECT_TRUE(Request.Restore);
  EXPECT_FALSE(Request.Edit || Request.Clean || Request.Verify);
  EXPECT_EQ(Request.LogDir, u"/var/log/k"_s);
  EXPECT_EQ(Request.IniFile, u"/etc/k.ini"_s);
  EXPECT_EQ(Request.PowerOptions, (QStringList{u"/end:shutdown"_s, u"/suspend:standby"_s}));
  EXPECT_EQ(Request.Unknown, (QStringList{u"-x"_s, u"/bogus:1"_s}));
  // Of the 14 arguments, 3 are task files, so Options keeps the other 11, unknown ones included.
  EXPECT_EQ(Request.Options.size(), 11);
}

TEST(StandInCommandLine, TaskKindsTheStandInDoesNotCarryOut)
{
  const TStandInRequest Request = ParseStandInCommandLine({u"/edit"_s, u"/clean"_s, u"/verify"_s});
  EXPECT_TRUE(Request.Edit && Request.Clean && Request.Verify);
  EXPECT_TRUE(Request.TaskFiles.isEmpty());
  EXPECT_TRUE(Request.Unknown.isEmpty());
}

} // namespace
