/*
 * Lays the viewer's lines out as pages of positioned pieces and prints them. TPaginator walks the
 * lines with a running Y in units of 0.1 mm. PageCheck starts each page with its header, and
 * PrintWrapped with CutChunk cuts lines that are too wide. Widths come only from the
 * TPrintTextWidth callback, so pagination needs no painter. PrintTextLines builds that callback
 * from the printer's font metrics and paginates. It then scales a painter to 0.1 mm units and
 * draws each page with RenderPrintPage.
 */
#include "dialogs/ShowMemoPrint.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "dialogs/TKeldraDialog.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

#include <cmath>

namespace {

constexpr int HeaderRuleGap = 20; // 2 mm below the header's rule
// Characters in the header's file line, label included; the name gets whatever the "File: " label
// leaves.
constexpr int FileNameLength = 80;
constexpr int TabStop = 8;

// The characters after which PrintWrapped prefers to cut; the break character stays at the end of
// the earlier piece.
bool IsPrintBreak(QChar Ch)
{
  return Ch == u' ' || Ch == u'\\' || Ch == u'/' || Ch == u'}';
}

// One character of Text from its start: a surrogate pair is never split.
qsizetype FirstCharLength(const QString& Text)
{
  return Text.size() > 1 && Text[0].isHighSurrogate() && Text[1].isLowSurrogate() ? 2 : 1;
}

// Paginate keeps adding to FPages and FY, so each layout takes a new paginator. The referenced
// settings, title, name and width function must outlive it, as PaginateText's arguments do.
class TPaginator
{
public:
  TPaginator(const TPrinterSettings& Settings, const QSize& PageSize, const QString& Title,
             const QString& FileName, const TPrintTextWidth& TextWidth)
      : FSettings(Settings), FTitle(Title), FFileName(FileName), FTextWidth(TextWidth),
        FStep(PrintLineHeight(Settings.FontSize) + 3), FLeft(Settings.Margins.Left),
        FRight(PageSize.width() - Settings.Margins.Right),
        FBottom(PageSize.height() - Settings.Margins.Bottom), FY(Settings.Margins.Top)
  {
  }

  bool PageTooSmall() const
  {
    // Fits is strict, so ten X's in the text font must be narrower than the room between the
    // margins.
    if (FSettings.FontSize < 1 || !Fits(QString(10, u'X')))
      return true;
    const int FirstLine = FSettings.Margins.Top + 2 * FStep + HeaderRuleGap;
    // Counts the line tops above FBottom, since PageCheck breaks only once FY reaches FBottom.
    // E.g. top 100 and font size 10 (H 35, step 38) put the first line at 196, and a bottom at
    // 2800 leaves (2800 - 196 + 37) / 38 = 69 lines.
    const int Lines = FirstLine < FBottom ? (FBottom - FirstLine + FStep - 1) / FStep : 0;
    return Lines < 3;
  }

  // With no lines, the single page holds no pieces at all, not even a header.
  QList<TPrintPage> Paginate(const QStringList& Lines)
  {
    FPages.append(TPrintPage());
    for (const QString& Line : Lines) {
      PageCheck();
      PrintWrapped(ExpandTabs(Line));
    }
    return FPages;
  }

private:
  bool Fits(const QString& Text) const { return FTextWidth(Text, false) < FRight - FLeft; }

  void Emit(TPrintPieceKind Kind, const QString& Text, int X)
  {
    FPages.last().append({Kind, X, FY, Text, 0});
  }

  void PageCheck()
  {
    if (FY >= FBottom) {
      FY = FSettings.Margins.Top;
      FPages.append(TPrintPage());
    }
    // The header goes only at the top of a page; the page number is the page count so far, so the
    // first page is 1.
    if (FY != FSettings.Margins.Top)
      return;
    Emit(pkHeader, FTitle, FLeft);
    const QString PageText = FormatSafe(DialogsText("Page: %u"), {unsigned(FPages.size())});
    Emit(pkHeader, PageText, FRight - FTextWidth(PageText, true));
    FY += FStep;
    const QString FileLabel = DialogsText("File: ");
    Emit(pkHeader, FileLabel + ShortenPathText(FFileName, FileNameLength - FileLabel.size()), FLeft);
    FY += FStep;
    FPages.last().append({pkRule, FLeft, FY, QString(), FRight});
    FY += HeaderRuleGap;
  }

  // The widest front of S that fits behind Prefix: whole pieces up to a
  // break character while they fit, else as many characters as fit, but at
  // least one, so that every piece makes progress.
  QString CutChunk(const QString& Prefix, QString& S) const
  {
    QString Chunk;
    for (;;) {
      const auto Break = std::find_if(S.cbegin(), S.cend(), IsPrintBreak);
      if (Break == S.cend())
        break;
      // The piece runs up to and including the break, so "C:\dir\file.txt" can be cut after "C:\"
      // or "C:\dir\".
      const qsizetype Length = Break - S.cbegin() + 1;
      if (!Fits(Prefix + Chunk + S.left(Length)))
        break;
      Chunk += S.left(Length);
      S.remove(0, Length);
    }
    if (!Chunk.isEmpty())
      return Chunk;
    while (!S.isEmpty() && Fits(Prefix + Chunk + S.left(FirstCharLength(S)))) {
      Chunk += S.left(FirstCharLength(S));
      S.remove(0, FirstCharLength(S));
    }
    // Not even one character fits beside the prefix: it is taken anyway so that PrintWrapped's
    // loop always shrinks S.
    if (Chunk.isEmpty() && !S.isEmpty()) {
      Chunk = S.left(FirstCharLength(S));
      S.remove(0, Chunk.size());
    }
    return Chunk;
  }

  // Each piece after the first carries the "* " prefix, which counts against the width; an empty
  // line still takes one step.
  void PrintWrapped(QString S)
  {
    QString Prefix;
    while (!S.isEmpty() && !Fits(Prefix + S)) {
      Emit(pkText, Prefix + CutChunk(Prefix, S), FLeft);
      Prefix = QStringLiteral("* ");
      FY += FStep;
      // Continuations can cross the bottom, so each checks for a page break; Paginate already
      // checked the first piece.
      PageCheck();
    }
    Emit(pkText, Prefix + S, FLeft);
    FY += FStep;
  }

  const TPrinterSettings& FSettings;
  const QString& FTitle;
  const QString& FFileName;
  const TPrintTextWidth& FTextWidth;
  const int FStep;
  const int FLeft;
  const int FRight;
  const int FBottom;
  int FY;
  QList<TPrintPage> FPages;
};

} // namespace

int PrintLineHeight(int FontSize)
{
  // A point is 1/72 inch, about 3.53 units of 0.1 mm; e.g. size 10 gives 35.3, rounded to 35.
  return int(std::lround(FontSize * 3.53));
}

QSize PrintPageSize(double WidthMm, double HeightMm)
{
  const int Width = int(std::lround(WidthMm * 10));
  const int Height = int(std::lround(HeightMm * 10));
  // Each dimension falls back on its own, so only a bad height becomes 2900.
  return {Width > 0 ? Width : 2000, Height > 0 ? Height : 2900};
}

QString ExpandTabs(const QString& Line)
{
  if (!Line.contains(u'\t'))
    return Line;
  QString Result;
  Result.reserve(Line.size() + TabStop);
  for (const QChar Ch : Line) {
    // Pads to the next multiple of TabStop: in "ab\tc" the tab becomes six blanks, putting c in
    // column 8.
    if (Ch == u'\t')
      Result.append(QString(TabStop - Result.size() % TabStop, u' '));
    else
      Result.append(Ch);
  }
  return Result;
}

TPrintLayout PaginateText(const QStringList& Lines, const TPrinterSettings& Settings, const QSize& PageSize,
                          const QString& Title, const QString& FileName, const TPrintTextWidth& TextWidth)
{
  TPrintLayout Layout;
  // Set before the check, so a refused layout still reports H.
  Layout.LineHeight = PrintLineHeight(Settings.FontSize);
  TPaginator Paginator(Settings, PageSize, Title, FileName, TextWidth);
  if (Paginator.PageTooSmall()) {
    Layout.Error = DialogsText("The margins and the font size leave too little room on the page!");
    return Layout;
  }
  Layout.Pages = Paginator.Paginate(Lines);
  return Layout;
}

QFont PrintFont(const TPrinterSettings& Settings, bool Header)
{
  QFont Font(Settings.FontName);
  // Where the font is missing, a fixed-pitch one stands in for it.
  Font.setStyleHint(QFont::TypeWriter);
  Font.setBold(Header || Settings.FontStyle.Contains(fsBold));
  Font.setItalic(Settings.FontStyle.Contains(fsItalic));
  Font.setUnderline(Settings.FontStyle.Contains(fsUnderline));
  Font.setStrikeOut(Settings.FontStyle.Contains(fsStrikeOut));
  // H is the height of the whole character cell, descenders included, so
  // that the lines 3 units apart never touch: the size is found from the
  // cell height of a large sample.
  constexpr int Sample = 1000;
  Font.setPixelSize(Sample);
  const qreal Cell = QFontMetricsF(Font).height();
  const int Height = std::max(1, PrintLineHeight(Settings.FontSize));
  // E.g. a cell 1170 high at size 1000 with H 35 gives 35000 / 1170 = 29.9, truncated to 29, so
  // the cell stays within H.
  Font.setPixelSize(Cell > 0 ? std::max(1, int(Height * Sample / Cell)) : Height);
  return Font;
}

void RenderPrintPage(QPainter& Painter, const TPrintPage& Page, const TPrinterSettings& Settings)
{
  const QFont Fonts[2] = {PrintFont(Settings, false), PrintFont(Settings, true)};
  Painter.save();
  QPen Pen(Qt::black);
  // A cosmetic pen stays one device pixel wide whatever scale the painter has.
  Pen.setCosmetic(true);
  Painter.setPen(Pen);
  for (const TPrintPiece& Piece : Page) {
    if (Piece.Kind == pkRule) {
      Painter.drawLine(QPointF(Piece.X, Piece.Y), QPointF(Piece.X2, Piece.Y));
      continue;
    }
    Painter.setFont(Fonts[Piece.Kind == pkHeader]);
    // drawText places text by its baseline, so the ascent is added to the piece's top.
    Painter.drawText(QPointF(Piece.X, Piece.Y + Painter.fontMetrics().ascent()), Piece.Text);
  }
  Painter.restore();
}

QString PrintTextLines(QPrinter& Printer, const QStringList& Lines, const TPrinterSettings& Settings,
                       const QString& Title, const QString& FileName)
{
  const QRectF Area = Printer.pageLayout().paintRect(QPageLayout::Millimeter);
  const QFontMetricsF Metrics[2] = {QFontMetricsF(PrintFont(Settings, false), &Printer),
                                    QFontMetricsF(PrintFont(Settings, true), &Printer)};
  // Measured with the fonts the renderer uses and rounded up, so a piece judged to fit is not
  // short by a fraction.
  const TPrintTextWidth TextWidth = [&Metrics](const QString& Text, bool Header) {
    return int(std::ceil(Metrics[Header].horizontalAdvance(Text)));
  };
  // Laid out before the painter begins, so a refused layout returns without a print job.
  const TPrintLayout Layout =
      PaginateText(Lines, Settings, PrintPageSize(Area.width(), Area.height()), Title, FileName, TextWidth);
  if (!Layout.Error.isEmpty())
    return Layout.Error;

  QPainter Painter;
  if (!Painter.begin(&Printer))
    return DialogsText("Printing could not be started!");
  // Dots per inch over 254 units per inch gives dots per 0.1 mm; e.g. 600 dpi scales by about
  // 2.36.
  const double Scale = Printer.resolution() / 254.0;
  Painter.scale(Scale, Scale);
  for (qsizetype I = 0; I < Layout.Pages.size(); ++I) {
    // newPage comes between pages, never before the first; on its failure the painter is ended
    // before returning.
    if (I > 0 && !Printer.newPage()) {
      Painter.end();
      return DialogsText("Printing failed!");
    }
    RenderPrintPage(Painter, Layout.Pages[I], Settings);
  }
  return Painter.end() ? QString() : DialogsText("Printing failed!");
}
