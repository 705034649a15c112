#include "dialogs/StyleUtils.h"

#include "common/Exceptions.h"
#include "common/IniFileUtils.h"
#include "common/StringUtils.h"
#include "dialogs/ShowMessageDlg.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStyle>

#include <cmath>

namespace {

// The style names: Start and the start palette are taken from the
// application the first time they are needed; Light and Dark are the start
// style's name until SetDarkStyleName.
struct TStyleNames
{
  bool Known = false;
  QString Start;
  QString Light;
  QString Dark;
  QString Active;
  QPalette StartPalette;
};

TStyleNames& Names()
{
  static TStyleNames Instance;
  if (!Instance.Known && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    Instance.Known = true;
    Instance.Start = QApplication::style()->name();
    Instance.Light = Instance.Start;
    Instance.Dark = Instance.Start;
    Instance.Active = Instance.Start;
    Instance.StartPalette = QApplication::palette();
  }
  return Instance;
}

bool SameName(const QString& A, const QString& B)
{
  return A.compare(B, Qt::CaseInsensitive) == 0;
}

bool LightStyleActive()
{
  const TStyleNames& N = Names();
  return !N.Known || SameName(N.Active, N.Start);
}

// The styles a program can switch to: the one it started with and the dark
// one.
bool ActivateStyle(const QString& Name)
{
  TStyleNames& N = Names();
  if (!N.Known)
    return false;
  if (SameName(Name, N.Start)) {
    if (!QApplication::setStyle(N.Start))
      return false;
    QApplication::setPalette(N.StartPalette);
  } else if (SameName(Name, DarkStyleName)) {
    if (!QApplication::setStyle(QStringLiteral("Fusion")))
      return false;
    QApplication::setPalette(DarkStylePalette());
  } else {
    return false;
  }
  N.Active = Name;
  return true;
}

struct TPaletteEntry
{
  QPalette::ColorGroup Group;
  QPalette::ColorRole Role;
};

// The palette entry that stands for a system colour index; false for an index
// the suite does not use.
bool SystemColorEntry(TColor Color, TPaletteEntry& Entry)
{
  using P = QPalette;
  switch (Color & 0xFF) {
  case 4:
    Entry = {P::Active, P::Window};
    return true;
  case 5:
    Entry = {P::Active, P::Base};
    return true;
  case 7:
    Entry = {P::Active, P::WindowText};
    return true;
  case 8:
    Entry = {P::Active, P::Text};
    return true;
  case 13:
    Entry = {P::Active, P::Highlight};
    return true;
  case 14:
    Entry = {P::Active, P::HighlightedText};
    return true;
  case 15:
    Entry = {P::Active, P::Button};
    return true;
  case 16:
    Entry = {P::Active, P::Dark};
    return true;
  case 17:
    Entry = {P::Disabled, P::Text};
    return true;
  case 18:
    Entry = {P::Active, P::ButtonText};
    return true;
  case 20:
    Entry = {P::Active, P::Light};
    return true;
  case 21:
    Entry = {P::Active, P::Shadow};
    return true;
  case 22:
    Entry = {P::Active, P::Midlight};
    return true;
  case 23:
    Entry = {P::Active, P::ToolTipText};
    return true;
  case 24:
    Entry = {P::Active, P::ToolTipBase};
    return true;
  case 26:
    Entry = {P::Active, P::Link};
    return true;
  }
  return false;
}

bool IsSystemColor(TColor Color)
{
  return (Color & 0xFF000000) != 0;
}

TColor PaletteColor(QPalette::ColorGroup Group, QPalette::ColorRole Role)
{
  return QColorToColor(QApplication::palette().color(Group, Role));
}

} // namespace

bool ColorSchemeIsDark(const QVariant& Value)
{
  QVariant Inner = Value;
  for (int Depth = 0; Depth < 8 && Inner.metaType() == QMetaType::fromType<QDBusVariant>(); ++Depth)
    Inner = Inner.value<QDBusVariant>().variant();
  return Inner.metaType() == QMetaType::fromType<uint>() && Inner.toUInt() == 1;
}

bool WindowsUsesDarkMode()
{
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
    return false;
  QDBusConnection Bus = QDBusConnection::sessionBus();
  if (!Bus.isConnected())
    return false;
  // ReadOne is the current method; portals before version 2 know only Read,
  // which wraps the value in one more variant.
  for (const QString& Method : {QStringLiteral("ReadOne"), QStringLiteral("Read")}) {
    QDBusMessage Call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), Method);
    Call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage Reply = Bus.call(Call, QDBus::Block, 500);
    if (Reply.type() == QDBusMessage::ReplyMessage)
      return !Reply.arguments().isEmpty() && ColorSchemeIsDark(Reply.arguments().constFirst());
    if (Reply.errorName() != u"org.freedesktop.DBus.Error.UnknownMethod")
      return false;
  }
  return false;
}

void SetDarkStyleName(const QString& Name)
{
  TStyleNames& N = Names();
  N.Light = N.Start;
  N.Dark = Name;
}

void ApplyDarkStyle(bool Dark)
{
  const TStyleNames& N = Names();
  if (!N.Known)
    return;
  const QString Target = Dark ? N.Dark : N.Light;
  if (SameName(N.Active, Target))
    return;
  if (!ActivateStyle(Target))
    ErrorDialog(FormatSafe(DialogsText("Style '%s' not found"), {Target}));
}

void ApplySystemDarkMode()
{
  ApplyDarkStyle(WindowsUsesDarkMode());
}

QString ActiveStyleName()
{
  return Names().Active;
}

bool DarkOptionGiven(const QStringList& Arguments)
{
  for (const QString& Argument : Arguments) {
    QString Option;
    if (!SplitOptionArgument(Argument, Option))
      continue;
    const QString Name = Option.left(Option.indexOf(u':'));
    if (!Name.isEmpty() && MatchesOptionName(Name, QStringLiteral("dark")))
      return true;
  }
  return false;
}

void ApplyStartStyle(bool DarkOption, const QString& ConfigFileName)
{
  SetDarkStyleName(DarkStyleName);
  if (DarkOption) {
    ApplyDarkStyle(true);
    return;
  }
  bool FollowDesktop = false;
  try {
    FollowDesktop = ReadIniBool(ConfigFileName, QStringLiteral("Config"), QStringLiteral("DarkMode"), false);
  } catch (const EKeldraError&) {
    // An unreadable configuration file keeps the start style.
  }
  if (FollowDesktop)
    ApplySystemDarkMode();
}

QPalette DarkStylePalette()
{
  const QColor White(255, 255, 255);
  const QColor Gray(127, 127, 127);
  QPalette P;
  P.setColor(QPalette::Window, QColor(43, 43, 43));
  P.setColor(QPalette::WindowText, White);
  P.setColor(QPalette::Base, QColor(30, 30, 30));
  P.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
  P.setColor(QPalette::ToolTipBase, QColor(43, 43, 43));
  P.setColor(QPalette::ToolTipText, White);
  P.setColor(QPalette::PlaceholderText, QColor(154, 154, 154));
  P.setColor(QPalette::Text, White);
  P.setColor(QPalette::Button, QColor(51, 51, 51));
  P.setColor(QPalette::ButtonText, White);
  P.setColor(QPalette::BrightText, QColor(255, 80, 80));
  P.setColor(QPalette::Light, QColor(90, 90, 90));
  P.setColor(QPalette::Midlight, QColor(71, 71, 71));
  P.setColor(QPalette::Mid, QColor(38, 38, 38));
  P.setColor(QPalette::Dark, QColor(26, 26, 26));
  P.setColor(QPalette::Shadow, QColor(0, 0, 0));
  P.setColor(QPalette::Highlight, QColor(0, 120, 215));
  P.setColor(QPalette::HighlightedText, White);
  P.setColor(QPalette::Link, QColor(77, 166, 255));
  P.setColor(QPalette::LinkVisited, QColor(180, 142, 255));
  for (const QPalette::ColorRole Role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    P.setColor(QPalette::Disabled, Role, Gray);
  P.setColor(QPalette::Disabled, QPalette::Highlight, QColor(70, 70, 70));
  P.setColor(QPalette::Disabled, QPalette::HighlightedText, Gray);
  return P;
}

TColor StyleColor(TStyleColor Element, TColor Default)
{
  if (LightStyleActive())
    return Default;
  switch (Element) {
  case scButtonNormal:
    return PaletteColor(QPalette::Active, QPalette::Button);
  case scButtonPressed:
    return PaletteColor(QPalette::Active, QPalette::Midlight);
  case scComboBox:
  case scEdit:
  case scListBox:
  case scListView:
  case scTreeView:
    return PaletteColor(QPalette::Active, QPalette::Base);
  case scHintGradientEnd:
    return PaletteColor(QPalette::Active, QPalette::Highlight);
  case scPanel:
  case scWindow:
    break;
  }
  return PaletteColor(QPalette::Active, QPalette::Window);
}

TColor StyleFontColor(TStyleFont Element, TColor Default)
{
  if (LightStyleActive())
    return Default;
  switch (Element) {
  case sfComboBoxItemDisabled:
  case sfListItemTextDisabled:
    return PaletteColor(QPalette::Disabled, QPalette::Text);
  case sfListItemTextSelected:
    return PaletteColor(QPalette::Active, QPalette::HighlightedText);
  case sfListItemTextHot:
    return PaletteColor(QPalette::Active, QPalette::Link);
  case sfWindowTextNormal:
    return PaletteColor(QPalette::Active, QPalette::WindowText);
  case sfComboBoxItemNormal:
  case sfComboBoxItemSelected:
  case sfListItemTextNormal:
    break;
  }
  return PaletteColor(QPalette::Active, QPalette::Text);
}

TColor StyleSystemColor(TColor Color)
{
  TPaletteEntry Entry;
  if (LightStyleActive() || !IsSystemColor(Color) || !SystemColorEntry(Color, Entry))
    return Color;
  return PaletteColor(Entry.Group, Entry.Role);
}

int ColorDistance(TColor A, TColor B)
{
  if (A == B)
    return 0;
  if (IsSystemColor(A) != IsSystemColor(B))
    return 255;
  const int DR = int(A & 0xFF) - int(B & 0xFF);
  const int DG = int((A >> 8) & 0xFF) - int((B >> 8) & 0xFF);
  const int DB = int((A >> 16) & 0xFF) - int((B >> 16) & 0xFF);
  return int(std::lround(std::sqrt((DR * DR + DG * DG + DB * DB) / 3.0)));
}

QColor ColorToQColor(TColor Color)
{
  if (!IsSystemColor(Color))
    return QColor(int(Color & 0xFF), int((Color >> 8) & 0xFF), int((Color >> 16) & 0xFF));
  TPaletteEntry Entry;
  if (!SystemColorEntry(Color, Entry))
    return QColor(0, 0, 0);
  return QGuiApplication::palette().color(Entry.Group, Entry.Role);
}

TColor QColorToColor(const QColor& Color)
{
  const QRgb Rgb = Color.rgb();
  return TColor(qRed(Rgb)) | TColor(qGreen(Rgb)) << 8 | TColor(qBlue(Rgb)) << 16;
}
