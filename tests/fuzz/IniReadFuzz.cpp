// Feeds arbitrary bytes to the INI reader through a file, reads from every
// section, then converts the file to UTF-16LE and checks that it reads back
// with the same sections.

#include "common/IniFileUtils.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

QString ScratchFile(const char* Name)
{
  static const QString Dir = [] {
    QByteArray Template = QDir::tempPath().toLocal8Bit() + "/keldra-fuzz-XXXXXX";
    if (!mkdtemp(Template.data()))
      abort();
    return QString::fromLocal8Bit(Template);
  }();
  return Dir + u'/' + QString::fromLatin1(Name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
  const QString Input = ScratchFile("input.ini");
  {
    QFile File(Input);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate))
      abort();
    File.write(reinterpret_cast<const char*>(Data), qint64(Size));
  }

  const QString Copy = ScratchFile("copy.ini");
  QFile::remove(Copy);
  auto Ini = TUnicodeIniFile::CreateForRead(Input);
  for (const QString& Section : Ini.ReadSections()) {
    Ini.SectionExists(Section);
    Ini.ReadInt64(Section, Section, 0);
    Ini.ReadBool(Section, Section, false);
  }
  // Write the model out as UTF-16LE and check it reads back the same.
  QFile::copy(Input, Copy);
  {
    auto Writer = TUnicodeIniFile::CreateForWrite(Copy, false);
    Writer.UpdateFile();
  }
  auto Again = TUnicodeIniFile::CreateForRead(Copy);
  const QStringList Sections = Ini.ReadSections();
  QStringList Expected = Sections;
  if (!Sections.contains(QStringLiteral("Unicode"), Qt::CaseInsensitive))
    Expected.append(QStringLiteral("Unicode"));
  if (Again.ReadSections() != Expected)
    abort();
  return 0;
}
