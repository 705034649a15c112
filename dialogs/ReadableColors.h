#pragma once

#include <QColor>
#include <QIcon>
#include <QStyle>

class QWidget;

// Colours and glyphs that stay readable on whatever background a style gives.

// What the accessibility guidelines ask: text 4.5:1 against its background,
// outlines of controls and glyphs 3:1.
inline constexpr double TextContrast = 4.5;
inline constexpr double OutlineContrast = 3.0;

// The contrast ratio of two colours, (L1 + 0.05) / (L2 + 0.05) of their
// relative luminances in sRGB (L1 the lighter): 1 for equal colours, 21 for
// black and white. Alpha is ignored.
double ContrastRatio(const QColor& A, const QColor& B);

// Fore when it reaches Ratio against Back; otherwise Fore blended towards
// black or white, whichever Back leaves more room to, just far enough to
// reach Ratio (or as far as that colour when even it does not).
QColor ReadableColor(const QColor& Fore, const QColor& Back, double Ratio);

// Icon itself when its glyph (the mean colour of its opaque pixels) reaches
// OutlineContrast against Back; else the same shapes in Tint. Standard glyphs
// are dark pictures that vanish on a dark button.
QIcon ReadableIcon(const QIcon& Icon, const QColor& Back, const QColor& Tint);

// The standard glyph Pixmap of Button's style, readable on the button: Tint
// is its text colour.
QIcon ButtonGlyph(QStyle::StandardPixmap Pixmap, const QWidget* Button);
