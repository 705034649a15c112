// Writes SOURCE onto TARGET with one of the suite's writers, for the test
// that kills it in the middle of the write:
//   keldra_write_kill_helper copy|stream|save SOURCE TARGET
// It writes the line "writing" to its standard output when the write begins.
// Exit code 0 when the write was committed, 1 when it failed, 2 for a wrong
// command line.
#include "common/FileUtils.h"
#include "common/SafeWrite.h"
#include "engine/WriteFileStream.h"

#include <QFile>

#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

int WriteStream(const QString& Source, const QString& Target)
{
  TUniqueFd In(open(QFile::encodeName(Source).constData(), O_RDONLY | O_CLOEXEC));
  if (!In.IsValid())
    return 1;
  TWriteFileStream Out(Target, true);
  std::vector<char> Buffer(512 * 1024);
  for (;;) {
    const ssize_t Got = read(In.Get(), Buffer.data(), Buffer.size());
    if (Got < 0)
      return 1;
    if (Got == 0)
      break;
    if (!Out.Write(Buffer.data(), Got))
      return 1;
  }
  return Out.Close(false) == 0 && Out.Commit() == 0 ? 0 : 1;
}

int Save(const QString& Source, const QString& Target)
{
  QFile In(Source);
  if (!In.open(QIODevice::ReadOnly))
    return 1;
  return SaveFileSafely(Target, In.readAll(), 0644) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 4)
    return 2;
  const QString Source = QFile::decodeName(argv[2]);
  const QString Target = QFile::decodeName(argv[3]);
  if (WriteAll(STDOUT_FILENO, "writing\n", 8) != 0)
    return 2;
  try {
    if (std::strcmp(argv[1], "copy") == 0) {
      CopyFileWithAttributes(Source, Target, -1, 512 * 1024);
      return 0;
    }
    if (std::strcmp(argv[1], "stream") == 0)
      return WriteStream(Source, Target);
    if (std::strcmp(argv[1], "save") == 0)
      return Save(Source, Target);
  } catch (const EKeldraError&) {
    return 1;
  }
  return 2;
}
