/*
 * Measures the contrast of two colours by the sRGB relative-luminance formula and uses it to keep
 * text and glyphs readable. ReadableColor moves a colour towards black or white in 32 even steps
 * until it reaches a ratio. ReadableIcon samples an icon's mean glyph colour and, when that is too
 * close to the background, repaints the icon's shapes in a tint. ButtonGlyph passes a style's
 * standard icon through ReadableIcon with the button's own palette.
 */
#include "dialogs/ReadableColors.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cmath>

double ContrastRatio(const QColor& A, const QColor& B)
{
  const auto Luminance = [](const QColor& Color) {
    const auto Linear = [](double Channel) {
      // Undoes the sRGB gamma of a channel in 0..1: a straight line below 0.04045, the 2.4 power
      // curve above it.
      return Channel <= 0.04045 ? Channel / 12.92 : std::pow((Channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * Linear(Color.redF()) + 0.7152 * Linear(Color.greenF()) + 0.0722 * Linear(Color.blueF());
  };
  const double La = Luminance(A.toRgb());
  const double Lb = Luminance(B.toRgb());
  // The 0.05 keeps the ratio finite for black: white against black gives (1 + 0.05) / (0 + 0.05) =
  // 21.
  return (std::max(La, Lb) + 0.05) / (std::min(La, Lb) + 0.05);
}

QColor ReadableColor(const QColor& Fore, const QColor& Back, double Ratio)
{
  if (ContrastRatio(Fore, Back) >= Ratio)
    return Fore;
  const QColor Target =
      ContrastRatio(Back, Qt::black) > ContrastRatio(Back, Qt::white) ? Qt::black : Qt::white;
  const QColor From = Fore.toRgb();
  QColor Blend = From;
  // Step 32 reaches Target itself, so the loop ends there even when that falls short of Ratio;
  // step 8 (T = 0.25) is a quarter of the way.
  for (int Step = 1; Step <= 32 && ContrastRatio(Blend, Back) < Ratio; ++Step) {
    const double T = Step / 32.0;
    Blend = QColor::fromRgbF(float(From.redF() + (Target.redF() - From.redF()) * T),
                             float(From.greenF() + (Target.greenF() - From.greenF()) * T),
                             float(From.blueF() + (Target.blueF() - From.blueF()) * T));
  }
  return Blend;
}

QIcon ReadableIcon(const QIcon& Icon, const QColor& Back, const QColor& Tint)
{
  if (Icon.isNull())
    return Icon;
  // The glyph's colour: the mean of its opaque pixels at the usual size.
  const QImage Sample = Icon.pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
  double Red = 0, Green = 0, Blue = 0;
  int Opaque = 0;
  for (int Y = 0; Y < Sample.height(); ++Y)
    for (int X = 0; X < Sample.width(); ++X) {
      const QRgb Pixel = Sample.pixel(X, Y);
      // Only pixels at least half opaque count as glyph.
      if (qAlpha(Pixel) < 128)
        continue;
      Red += qRed(Pixel);
      Green += qGreen(Pixel);
      Blue += qBlue(Pixel);
      ++Opaque;
    }
  if (Opaque == 0 ||
      ContrastRatio(QColor(qRound(Red / Opaque), qRound(Green / Opaque), qRound(Blue / Opaque)), Back) >=
          OutlineContrast)
    return Icon;
  QIcon Tinted;
  // Six pixmaps (16, 24 and 32 pixels at device pixel ratios 1 and 2), so the tinted icon has a
  // sharp size for the usual button sizes and screens.
  for (const qreal Ratio : {1.0, 2.0})
    for (const int Size : {16, 24, 32}) {
      QImage Image = Icon.pixmap(QSize(Size, Size), Ratio)
                         .toImage()
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
      QPainter Painter(&Image);
      // SourceIn keeps each pixel's alpha and replaces its colour with Tint, so the shapes and
      // their antialiased edges stay.
      Painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
      Painter.fillRect(Image.rect(), Tint);
      Painter.end();
      Tinted.addPixmap(QPixmap::fromImage(Image));
    }
  return Tinted;
}

QIcon ButtonGlyph(QStyle::StandardPixmap Pixmap, const QWidget* Button)
{
  const QPalette& Colors = Button->palette();
  return ReadableIcon(Button->style()->standardIcon(Pixmap, nullptr, Button), Colors.color(QPalette::Button),
                      Colors.color(QPalette::ButtonText));
}
