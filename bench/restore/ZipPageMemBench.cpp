// Memory and time of a large zip archive's directory, as the reader holds it
// and as the zip page of the restore program shows it. One step per process,
// so that each peak is its own:
//
//   ZipPageMemBench dir <archive>   reads the central directory
//   ZipPageMemBench page <archive>  loads the archive as the zip page does
//                                   (the load run), fills the folder tree
//                                   and shows the first folder's files
//
// Each prints the entries, the seconds to the last step, the resident memory
// that the step added (per entry too) and the process's peak. An archive of
// many small entries, for instance 1,000,000 files of 16 bytes in 1,000
// folders, shows the cost per entry.
#include "bench/restore/RestoreBenchRun.h"

#include "engine/ZipRead.h"
#include "restore/core/ZipFileRows.h"
#include "restore/core/ZipFolderTree.h"
#include "restore/core/ZipSource.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The resident bytes of this process now.
long long ResidentBytes()
{
  long long Pages = 0, Resident = 0;
  if (FILE* Statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(Statm, "%lld %lld", &Pages, &Resident) != 2)
      Resident = 0;
    std::fclose(Statm);
  }
  return Resident * sysconf(_SC_PAGESIZE);
}

long PeakKiB()
{
  struct rusage Usage;
  getrusage(RUSAGE_SELF, &Usage);
  return Usage.ru_maxrss;
}

void Report(const char* What, long long Entries, double Seconds, long long Before)
{
  const long long Added = ResidentBytes() - Before;
  std::printf("%s: %lld entries, %.2f s, %.1f MB added (%.3f KiB per entry), peak %.1f MB\n", What, Entries,
              Seconds, double(Added) / 1e6, Entries > 0 ? double(Added) / 1024.0 / double(Entries) : 0.0,
              double(PeakKiB()) * 1024.0 / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  if (argc != 3 || (std::strcmp(argv[1], "dir") != 0 && std::strcmp(argv[1], "page") != 0)) {
    std::fprintf(stderr, "usage: %s dir|page <archive>\n", argv[0]);
    return 2;
  }
  const QString Archive = QString::fromLocal8Bit(argv[2]);
  const long long Before = ResidentBytes();
  if (std::strcmp(argv[1], "dir") == 0) {
    TZipRead Zip(Archive);
    const double Time = Seconds([&] { Zip.ReadDirectory(); });
    Report("directory", (long long)Zip.Directory().size(), Time, Before);
    return 0;
  }

  auto Source = std::make_shared<TZipSource>();
  TZipFolderTree Tree;
  TZipFileRows Rows(Tree);
  TBenchUi Ui;
  TRunControl Control;
  TRestoreResult Result;
  const double Time = Seconds([&] {
    TRestoreRequest Request;
    Request.Kind = rkZipLoad;
    Request.Source = Archive;
    Request.Zip = Source;
    TRestoreRunner Runner(DefaultRestoreSettings(), Ui, Control);
    Result = Runner.Run(Request);
    Tree.SetSource(&Source->List);
    const QModelIndex Root = Tree.RootIndex();
    Rows.ShowNodeFiles(Tree.rowCount(Root) > 0 ? Tree.index(0, 0, Root) : Root);
  });
  Require(Result.Started, "the load run");
  Report("zip page", (long long)Result.Total, Time, Before);
  std::printf("  first folder: %d rows\n", Rows.rowCount());
  return 0;
}
