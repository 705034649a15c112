#pragma once

#include "dialogs/ReadableColors.h"

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QStyle>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>

// The light and the dark look of the programs. The light style is the style
// and palette the program started with; the dark style "Windows10 Dark" is
// Fusion with a dark palette. Owner-drawn controls take their colours through
// StyleColor, StyleFontColor and StyleSystemColor, so they follow the switch.
// Everything runs on the GUI thread.

// A colour as the suite keeps it: an RGB colour 0x00BBGGRR (red in the lowest
// byte), or, with a non-zero high byte, a system colour 0xFF0000nn that the
// active palette resolves.
using TColor = std::uint32_t;

inline constexpr TColor clSystemColor = 0xFF000000;
inline constexpr TColor clMenu = clSystemColor | 4;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clMenuText = clSystemColor | 7;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;
inline constexpr TColor cl3DLight = clSystemColor | 22;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;
inline constexpr TColor clHotLight = clSystemColor | 26;

// Backgrounds of the elements the suite draws itself.
enum TStyleColor
{
  scButtonNormal,
  scButtonPressed,
  scComboBox,
  scEdit,
  scHintGradientEnd,
  scListBox,
  scListView,
  scPanel,
  scTreeView,
  scWindow
};

// Text colours of the elements the suite draws itself.
enum TStyleFont
{
  sfComboBoxItemNormal,
  sfComboBoxItemSelected,
  sfComboBoxItemDisabled,
  sfListItemTextNormal,
  sfListItemTextSelected,
  sfListItemTextHot,
  sfListItemTextDisabled,
  sfWindowTextNormal
};

// The name of the dark style every program registers.
inline const QString DarkStyleName = QStringLiteral("Windows10 Dark");

// True when the desktop prefers dark applications: the color-scheme setting
// of the desktop portal (org.freedesktop.appearance) is 1. False when there is
// no session bus or portal, on any error, and when the answer takes longer
// than half a second.
bool WindowsUsesDarkMode();

// True when a color-scheme value read from the portal, possibly wrapped in
// D-Bus variants, is the unsigned 32-bit number 1 (prefer dark). Any other
// value or type, 0 "no preference" and 2 "prefer light" included, is false.
bool ColorSchemeIsDark(const QVariant& Value);

// The light style becomes the style the program started with, the dark style
// Name. Before the first call both are the start style, so switching does
// nothing.
void SetDarkStyleName(const QString& Name);

// Activates the dark (true) or the light (false) style. Nothing happens when
// that style is already active (names compared without regard to case). A
// name that is neither the start style nor "Windows10 Dark" leaves the active
// style and shows the error "Style '%s' not found".
void ApplyDarkStyle(bool Dark);

// ApplyDarkStyle(WindowsUsesDarkMode()).
void ApplySystemDarkMode();

// The name of the active style.
QString ActiveStyleName();

// A new style object that draws like the application's style, for a widget
// that needs a style of its own on top of it (a QProxyStyle base); the caller
// owns it.
QStyle* NewApplicationStyle();

// True when Arguments (without the program name) hold an option whose name,
// before any ":", is a leading part of "dark" ("/dark", "-d", "/Da:1").
// Options are told from names as IsOptionArgument does.
bool DarkOptionGiven(const QStringList& Arguments);

// The choice every program makes at start-up, once its settings are read:
// the start style is activated again (with readable outlines and texts, see
// below); SetDarkStyleName("Windows10 Dark"); with DarkOption the dark style;
// else, when [Config] DarkMode of ConfigFileName (Keldra.cfg) is true, the
// style the desktop prefers; else the start style stays. The desktop is
// asked only in the second case. Every window without an icon of its own
// then shows the program's icon: the suite icon (SuiteIcon) named as the
// program's desktop entry (QGuiApplication::desktopFileName,
// "keldra-restore"), when there is one.
void ApplyStartStyle(bool DarkOption, const QString& ConfigFileName);

// The palette of "Windows10 Dark".
QPalette DarkStylePalette();

// Fusion, the style of the dark palette and of most light desktops without a
// style of their own, draws the outlines of buttons, edits, check boxes and
// radio buttons in shades of the window colour that nearly vanish (about 2:1
// on the light palette, 1.2:1 on the dark one). Whenever the suite activates
// Fusion it activates it with outlines that reach OutlineContrast against the
// window; other styles are left as the desktop draws them. The start palette
// is activated with its placeholder and selected texts made to reach
// TextContrast.

// The colour of Element in the active style; Default while the light style is
// active.
TColor StyleColor(TStyleColor Element, TColor Default);

// The text colour of Element in the active style; Default while the light
// style is active.
TColor StyleFontColor(TStyleFont Element, TColor Default);

// The system colour Color as the active style's palette gives it (an RGB
// colour); Color unchanged while the light style is active and for an RGB
// colour or an unknown system colour.
TColor StyleSystemColor(TColor Color);

// How far apart two colours are, 0 to 255: 0 for equal values; 255 when one
// is a system colour and the other an RGB colour; otherwise the root of the
// mean square difference of the three low bytes, rounded.
int ColorDistance(TColor A, TColor B);

// The colour to paint with: an RGB colour as it is, a system colour from the
// application's palette (black for an unknown one).
QColor ColorToQColor(TColor Color);

// The RGB colour of Color (its alpha is dropped).
TColor QColorToColor(const QColor& Color);
