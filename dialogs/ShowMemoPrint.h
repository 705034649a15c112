#pragma once

#include "common/BuConsts.h"

#include <QFont>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QPainter;
class QPrinter;

// Printing the text viewer's lines: the pagination is plain arithmetic in
// units of 0.1 mm over a width function, the drawing a thin layer over it.
//
// Every page starts with a header in bold: the title with "Page: n" at the
// right, "File: " with the file's name shortened to 80 characters, and a rule.
// Lines follow H + 3 apart (H = font size x 3.53), a line too wide for the
// margins is cut after a blank, '\', '/' or '}' where possible, else where it
// fills the width (at least one character per piece); its continuations
// begin with "* ".

enum TPrintPieceKind
{
  pkText,
  pkHeader, // in the header's font: the text font made bold
  pkRule    // a line from (X, Y) to (X2, Y)
};

// One thing to draw on a page, at (X, Y) from the top-left corner of the
// printable area, Y being the top of the text.
struct TPrintPiece
{
  TPrintPieceKind Kind = pkText;
  int X = 0;
  int Y = 0;
  QString Text;
  int X2 = 0;
  bool operator==(const TPrintPiece&) const = default;
};

using TPrintPage = QList<TPrintPiece>;

struct TPrintLayout
{
  QList<TPrintPage> Pages; // at least one when Error is empty
  int LineHeight = 0;      // H
  QString Error;           // why nothing can be printed
};

// Width in 0.1 mm of Text in the text font, or in the header font.
using TPrintTextWidth = std::function<int(const QString& Text, bool Header)>;

// H for a font size in points: FontSize x 3.53 rounded.
int PrintLineHeight(int FontSize);

// The printable area in 0.1 mm from its size in millimetres; a size of 0 or
// less becomes 2000 x 2900.
QSize PrintPageSize(double WidthMm, double HeightMm);

// Line with its tabs expanded to stops every 8 columns.
QString ExpandTabs(const QString& Line);

// Lays Lines out on pages of PageSize (0.1 mm) with the margins and the font
// size of Settings. Refused (Error set, no pages) when the font size is below
// 1 or the margins leave room for fewer than 10 characters in a line or fewer
// than 3 lines below the header.
TPrintLayout PaginateText(const QStringList& Lines, const TPrinterSettings& Settings, const QSize& PageSize,
                          const QString& Title, const QString& FileName, const TPrintTextWidth& TextWidth);

// The text font (Header false) or the header font of Settings, whose
// character cells are H units high.
QFont PrintFont(const TPrinterSettings& Settings, bool Header);

// Draws Page on Painter, whose coordinates are units of 0.1 mm from the
// top-left corner of the printable area: black on the page's white.
void RenderPrintPage(QPainter& Painter, const TPrintPage& Page, const TPrinterSettings& Settings);

// Prints Lines on Printer, whose page layout and destination are set, with
// the fonts and margins of Settings. Empty on success, else why nothing or
// not everything was printed.
QString PrintTextLines(QPrinter& Printer, const QStringList& Lines, const TPrinterSettings& Settings,
                       const QString& Title, const QString& FileName);
