// Times the names KeldraWatchdog gives the copies of many files whose names
// differ only in case, on a destination that folds case:
//   names    the names of one pass alone (TStoredNames over the source
//            folder, no file copied), with the rules of a FAT-like
//            destination, for each count given
//   pass     one whole pass (TBackupThread) of those files into the
//            folder DEST, which must lie on a file system that folds case
//            (exFAT through FUSE, the suite's testfs --fat)
// Usage: CaseVariantsBench [names|pass DEST] [COUNT...]   (default 5000 20000)
// The source files are made in $TMPDIR (or /tmp); each holds its own name.
#include "watchdog/core/BackupThread.h"
#include "watchdog/core/StoredNames.h"

#include "bench/support/BenchSupport.h"
#include "common/TextEncoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <dirent.h>
#include <memory>

namespace {

using namespace Qt::StringLiterals;

// The I-th spelling of one name: each bit of I sets one letter upper case.
QString Variant(int I)
{
  QString Name = u"abcdefghijklmnopqrst"_s;
  for (int Bit = 0; Bit < Name.size(); ++Bit)
    if (I & (1 << Bit))
      Name[Bit] = Name[Bit].toUpper();
  return Name + u".txt"_s;
}

// Count files whose names differ only in case, in a new folder of Base.
QStringList MakeVariants(const QString& Folder, int Count)
{
  Require(QDir().mkpath(Folder), "making the source folder");
  QStringList Names;
  for (int I = 0; I < Count; ++I) {
    Names.append(Variant(I));
    WriteFile(Folder + u'/' + Names.back(), Names.back().toUtf8());
  }
  return Names;
}

void Names(const QString& Base, int Count)
{
  QTemporaryDir Temp(Base + u"/keldra-cv-XXXXXX"_s);
  const QString Source = Temp.filePath(u"src"_s);
  const QStringList Files = MakeVariants(Source, Count);
  const TDestNameRules Fat{.FoldsCase = true, .FatNames = true, .Utf8Only = true};
  QSet<QString> Given;
  const double Took = Seconds([&] {
    Watchdog::TStoredNames Stored(
        Fat, [](const QString&) { return QString(); }, {}, [](const QString&) { return QStringList(); });
    for (const QString& Name : Files)
      Given.insert(Stored.PathOf(Source, QString(), Name).toCaseFolded());
  });
  Require(Given.size() == Count, "a name of its own for every file");
  std::printf("names    %6d case variants: %.3f s\n", Count, Took);
}

void Pass(const QString& Base, const QString& Dest, int Count)
{
  QTemporaryDir Temp(Base + u"/keldra-cv-XXXXXX"_s);
  const QString Source = Temp.filePath(u"src"_s);
  TBackupJob Job;
  Job.Id = 1;
  Job.Dest = Dest + u"/run"_s + QString::number(Count) + u'/';
  Job.Base = Source;
  Job.Files = MakeVariants(Source, Count);
  TBackupThread Thread(Job, std::make_shared<TTargetClaims>(), {}, {}, false);
  const double Took = Seconds([&] { Thread.RunHere(); });
  int Copied = 0;
  for (const TFileResult& Result : Thread.Results())
    Copied += Result.Outcome == foCopied;
  Require(Copied == Count, "every file copied");
  std::printf("pass     %6d case variants into %s: %.3f s\n", Count, qPrintable(Dest), Took);
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  QStringList Args = App.arguments().mid(1);
  const QString Base = QDir::tempPath();
  QString Part = u"names"_s, Dest;
  if (!Args.isEmpty() && (Args.front() == u"names"_s || Args.front() == u"pass"_s)) {
    Part = Args.takeFirst();
    if (Part == u"pass"_s) {
      Require(!Args.isEmpty(), "a destination folder for the pass");
      Dest = Args.takeFirst();
    }
  }
  std::vector<int> Counts;
  for (const QString& Arg : Args)
    Counts.push_back(Arg.toInt());
  if (Counts.empty())
    Counts = {5000, 20000};
  for (const int Count : Counts)
    Part == u"pass"_s ? Pass(Base, Dest, Count) : Names(Base, Count);
  return 0;
}
