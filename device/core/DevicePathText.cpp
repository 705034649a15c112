#include "device/core/PortableDeviceUtils.h"

#include "common/StringUtils.h"
#include "common/TextEncoding.h"

#include <algorithm>

namespace {

// Whether Ch is kept as it is in a device path that escapes its names:
// anything but '%', "\", a control character and what is left of a
// surrogate (a byte that is not UTF-8).
bool KeptInPath(QChar Ch)
{
  return Ch != u'%' && Ch != u'\\' && Ch.unicode() >= 32 && Ch.unicode() != 127 && !Ch.isSurrogate();
}

} // namespace

QString DevicePathOf(const QStringList& Names)
{
  const QString Plain = Names.join(u'\\');
  bool IsPlain = !Plain.isEmpty() && !Plain.front().isSpace() && !Plain.back().isSpace();
  for (const QString& Name : Names)
    for (qsizetype I = 0; IsPlain && I < Name.size(); ++I) {
      if (Name[I].isHighSurrogate() && I + 1 < Name.size() && Name[I + 1].isLowSurrogate())
        ++I; // a character beyond 16 bits
      else if (Name[I] != u'%' && !KeptInPath(Name[I]))
        IsPlain = false;
    }
  if (IsPlain)
    return Plain;
  QString Escaped;
  for (const QString& Name : Names) {
    Escaped += u'\\';
    for (qsizetype I = 0; I < Name.size(); ++I) {
      if (Name[I].isHighSurrogate() && I + 1 < Name.size() && Name[I + 1].isLowSurrogate()) {
        Escaped += Name.mid(I++, 2);
      } else if (KeptInPath(Name[I]) && !(Name[I] == u' ' && I + 1 == Name.size())) {
        Escaped += Name[I];
      } else {
        // The byte it stands for, or the bytes of the character.
        for (const char Byte : EncodeFileName(Name.mid(I, 1)))
          Escaped += u'%' + QString::number(std::uint8_t(Byte), 16).toUpper().rightJustified(2, u'0');
      }
    }
  }
  return Escaped;
}

QStringList DevicePathNames(const QString& Path)
{
  if (!Path.startsWith(u'\\')) {
    QStringList Names = Path.split(u'\\');
    if (Names.size() > 1 && Names.back().isEmpty())
      Names.removeLast();
    if (std::any_of(Names.cbegin(), Names.cend(), [](const QString& Name) { return Name.isEmpty(); }))
      return {};
    return Names;
  }
  QStringList Names;
  for (const QString& Part : Path.mid(1).split(u'\\')) {
    QByteArray Bytes;
    for (qsizetype I = 0; I < Part.size(); ++I) {
      if (Part[I] == u'%' && I + 2 < Part.size() && HexDigitValue(Part[I + 1]) >= 0 &&
          HexDigitValue(Part[I + 2]) >= 0) {
        Bytes += char(HexDigitValue(Part[I + 1]) * 16 + HexDigitValue(Part[I + 2]));
        I += 2;
      } else {
        const qsizetype Size = Part[I].isHighSurrogate() && I + 1 < Part.size() ? 2 : 1;
        Bytes += EncodeFileName(Part.mid(I, Size));
        I += Size - 1;
      }
    }
    if (Bytes.isEmpty())
      return {};
    Names += DecodeFileName(Bytes);
  }
  return Names;
}

QString ShownDevicePath(const QString& DevicePath)
{
  const QStringList Names = DevicePathNames(DevicePath);
  return Names.isEmpty() ? DevicePath : Names.join(u'/');
}
