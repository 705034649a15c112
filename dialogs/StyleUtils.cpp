#include "dialogs/StyleUtils.h"

#include "common/Exceptions.h"
#include "common/IniFileUtils.h"
#include "common/StringUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/SuiteIcons.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <cmath>

namespace {

const QString FusionName = QStringLiteral("Fusion");

// The colour Fusion derives its outlines from, for a window colour: Window
// itself when every shade Fusion takes of it (darker by 140 % or 150 %, the
// first lightened again by up to 10 %) reaches OutlineContrast against the
// window, with room for the antialiasing of round one-pixel outlines; else
// Window darkened or lightened in steps until they do.
QColor OutlineBase(const QColor& Window)
{
  constexpr double Needed = OutlineContrast * 4 / 3;
  const auto Reaches = [&Window](const QColor& Base) {
    const QColor Outline = Base.darker(140);
    for (const QColor& Shade : {Base.darker(150), Outline, Outline.lighter(108), Outline.lighter(110)})
      if (ContrastRatio(Shade, Window) < Needed)
        return false;
    return true;
  };
  // Towards black on a light window, towards white on a dark one.
  const bool Darken = ContrastRatio(Window, Qt::black) > ContrastRatio(Window, Qt::white);
  const int Hue = Window.hsvHue();
  const int Saturation = Window.hsvSaturation();
  QColor Base = Window;
  for (int Value = Window.value(); !Reaches(Base) && Value > 0 && Value < 255;) {
    Value = Darken ? std::max(Value - 3, 0) : std::min(Value + 3, 255);
    Base = QColor::fromHsv(Hue, Saturation, Value);
  }
  return Base;
}

// The outline Fusion draws around a focused or default control, from the
// highlight colour.
QColor FusionHighlightedOutline(const QColor& Highlight)
{
  QColor Outline = Highlight.darker(125);
  if (Outline.value() > 160)
    Outline.setHsl(Outline.hue(), Outline.saturation(), 160);
  return Outline;
}

// The highlight colour to hand Fusion so that the outline of a focused or
// default control reaches OutlineContrast against Window (with the room of
// OutlineBase): Highlight itself when it does, else lightened or darkened in
// steps.
QColor HighlightBase(const QColor& Window, const QColor& Highlight)
{
  constexpr double Needed = OutlineContrast * 4 / 3;
  const bool Darken = ContrastRatio(Window, Qt::black) > ContrastRatio(Window, Qt::white);
  QColor Base = Highlight;
  for (int Value = Highlight.value();
       ContrastRatio(FusionHighlightedOutline(Base), Window) < Needed && Value > 0 && Value < 255;) {
    Value = Darken ? std::max(Value - 3, 0) : std::min(Value + 3, 255);
    Base = QColor::fromHsv(Highlight.hsvHue(), Highlight.hsvSaturation(), Value);
  }
  return Base;
}

// Fusion with outlines that can be seen: the elements that draw an outline
// get a window and a highlight colour from which Fusion's shades stand out
// against the real window (OutlineBase, HighlightBase). Fills, texts and
// everything else are Fusion's own.
class TReadableFusionStyle : public QProxyStyle
{
public:
  TReadableFusionStyle() : QProxyStyle(QStyleFactory::create(FusionName)) {}

  void drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                     const QWidget* Widget) const override
  {
    switch (Element) {
    case PE_IndicatorCheckBox:
    case PE_IndicatorRadioButton:
    case PE_FrameLineEdit:
    case PE_PanelButtonCommand:
    case PE_Frame:
      // The most derived option first: Fusion reads the features of a button.
      if (DrawOutlined<QStyleOptionButton>(Element, Option, Painter, Widget) ||
          DrawOutlined<QStyleOptionToolButton>(Element, Option, Painter, Widget) ||
          DrawOutlined<QStyleOptionFrame>(Element, Option, Painter, Widget) ||
          DrawOutlined<QStyleOption>(Element, Option, Painter, Widget))
        return;
      break;
    default:
      break;
    }
    QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
  }

private:
  template <typename TOption>
  bool DrawOutlined(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                    const QWidget* Widget) const
  {
    const auto* Typed = qstyleoption_cast<const TOption*>(Option);
    if (!Typed)
      return false;
    TOption Copy(*Typed);
    const QColor Window = Option->palette.color(QPalette::Window);
    const QColor Highlight = Option->palette.color(QPalette::Highlight);
    if (Window != FWindow || Highlight != FHighlight) {
      FWindow = Window;
      FHighlight = Highlight;
      FOutlineBase = OutlineBase(Window);
      FHighlightBase = HighlightBase(Window, Highlight);
    }
    Copy.palette.setColor(QPalette::Window, FOutlineBase);
    Copy.palette.setColor(QPalette::Highlight, FHighlightBase);
    QProxyStyle::drawPrimitive(Element, &Copy, Painter, Widget);
    return true;
  }

  // The last colours and their bases: palettes rarely change.
  mutable QColor FWindow;
  mutable QColor FHighlight;
  mutable QColor FOutlineBase;
  mutable QColor FHighlightBase;
};

// A style object for Name; the readable Fusion for Fusion.
QStyle* NewStyle(const QString& Name)
{
  if (Name.compare(FusionName, Qt::CaseInsensitive) == 0)
    return new TReadableFusionStyle;
  return QStyleFactory::create(Name);
}

// The name of Style, or of the style it stands in for.
QString StyleNameOf(const QStyle* Style)
{
  if (const auto* Proxy = qobject_cast<const QProxyStyle*>(Style))
    return Proxy->baseStyle()->name();
  return Style->name();
}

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
    Instance.Start = StyleNameOf(QApplication::style());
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

// Colour drawn over Back, as the eye sees it.
QColor Opaque(const QColor& Color, const QColor& Back)
{
  const float Alpha = Color.alphaF();
  return QColor::fromRgbF(Color.redF() * Alpha + Back.redF() * (1 - Alpha),
                          Color.greenF() * Alpha + Back.greenF() * (1 - Alpha),
                          Color.blueF() * Alpha + Back.blueF() * (1 - Alpha));
}

// Palette with the texts Qt derives from it readable: the placeholder text of
// empty edits (by default the text colour at half strength, 4:1 on white)
// and selected text (white on Fusion's light blue is 3.7:1).
QPalette ReadablePalette(QPalette Palette)
{
  for (const QPalette::ColorGroup Group : {QPalette::Active, QPalette::Inactive}) {
    const QColor Base = Palette.color(Group, QPalette::Base);
    Palette.setColor(
        Group, QPalette::PlaceholderText,
        ReadableColor(Opaque(Palette.color(Group, QPalette::PlaceholderText), Base), Base, TextContrast));
    Palette.setColor(Group, QPalette::Highlight,
                     ReadableColor(Palette.color(Group, QPalette::Highlight),
                                   Palette.color(Group, QPalette::HighlightedText), TextContrast + 0.1));
  }
  return Palette;
}

// Makes Name the application's style.
bool SetApplicationStyle(const QString& Name)
{
  QStyle* Style = NewStyle(Name);
  if (!Style)
    return false;
  // Fusion keeps drawn buttons in the pixmap cache under keys that do not
  // hold the outline colour.
  QPixmapCache::clear();
  QApplication::setStyle(Style);
  return true;
}

// The styles a program can switch to: the one it started with and the dark
// one.
bool ActivateStyle(const QString& Name)
{
  TStyleNames& N = Names();
  if (!N.Known)
    return false;
  if (SameName(Name, N.Start)) {
    if (!SetApplicationStyle(N.Start))
      return false;
    QApplication::setPalette(ReadablePalette(N.StartPalette));
  } else if (SameName(Name, DarkStyleName)) {
    if (!SetApplicationStyle(FusionName))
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

QStyle* NewApplicationStyle()
{
  return NewStyle(StyleNameOf(QApplication::style()));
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
  const QString Program = QGuiApplication::desktopFileName();
  if (HasBuiltInSuiteIcon(Program))
    QApplication::setWindowIcon(SuiteIcon(Program));
  // The start style again, with readable outlines when it is Fusion.
  if (Names().Known && LightStyleActive())
    ActivateStyle(Names().Start);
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
  // White on it reaches 5:1.
  P.setColor(QPalette::Highlight, QColor(0, 110, 200));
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
