#include "common/PrinterSettings.h"

#include "common/IniFileUtils.h"

#include <algorithm>

namespace {

QString& RememberedViewSettingsFile()
{
  static QString Name;
  return Name;
}

} // namespace

TPrinterSettings LoadPrinterSettings(const QString& IniName, const QString& Section)
{
  RememberedViewSettingsFile() = IniName;
  TPrinterSettings Settings;
  Settings.Init();
  if (IniName.isEmpty() || Section.isEmpty())
    return Settings;
  try {
    const TMemIniFile Ini(IniName);
    Settings.PrtName = Ini.ReadString(Section, QStringLiteral("Printer"), Settings.PrtName);
    Settings.Margins.Top = Ini.ReadInteger(Section, QStringLiteral("TopMargin"), Settings.Margins.Top);
    Settings.Margins.Bottom =
        Ini.ReadInteger(Section, QStringLiteral("BottomMargin"), Settings.Margins.Bottom);
    Settings.Margins.Left = Ini.ReadInteger(Section, QStringLiteral("LeftMargin"), Settings.Margins.Left);
    Settings.Margins.Right = Ini.ReadInteger(Section, QStringLiteral("RightMargin"), Settings.Margins.Right);
    const QString FontName = Ini.ReadString(Section, QStringLiteral("FontName"), Settings.FontName);
    if (!FontName.isEmpty())
      Settings.FontName = FontName;
    Settings.FontSize = std::clamp(Ini.ReadInteger(Section, QStringLiteral("FontSize"), Settings.FontSize),
                                   MinPrintFontSize, MaxPrintFontSize);
    Settings.FontStyle.Bits = std::uint8_t(Ini.ReadInteger(Section, QStringLiteral("FontStyle"), 0) & 0x0F);
    Settings.Orientation =
        Ini.ReadInteger(Section, QStringLiteral("Orientation"), 0) == 1 ? poLandscape : poPortrait;
  } catch (const EKeldraError&) {
    Settings.Init();
  }
  return Settings;
}

QString ViewSettingsFile()
{
  return RememberedViewSettingsFile();
}
