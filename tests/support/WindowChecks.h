#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QStringList>

class QWidget;

// Checks of a shown window as a desktop user sees it, for the tests of every
// window of the suite: call them on the window once it is exposed (from the
// code that answers a modal dialog, for instance) and fail with the lines
// they return, e.g.
//   const QStringList Faults = WindowGeometryFaults(Dialog) + WindowContrastFaults(Dialog);
//   QVERIFY2(Faults.isEmpty(), qPrintable(Faults.join(u'\n')));
// Each line names the window and the widget (object name, else class).

// The window lies inside the work area of its screen. Below it, every visible
// widget lies inside its parent and overlaps no visible sibling, looking into
// plain containers only (QWidget, QFrame and QGroupBox panels, and the page
// a QStackedWidget or QTabWidget shows), not into the parts of compound
// controls. Nothing is cut: a button, check box or radio
// button is at least as large as its size hint (its text and glyph fit); a
// label with text as large as its size hint, or as high as its wrapped text
// needs, unless it shows a shortened text ("...") with the whole text as its
// tool tip; a line edit and a group box at least as large as their minimum
// size hints; a text area shows its whole text or a vertical scroll bar.
QStringList WindowGeometryFaults(const QWidget* Window);

// Grabs the window and measures, in its pixels: every enabled text (labels,
// text areas, buttons, check boxes, radio buttons, group-box titles, line
// edits and their placeholders, combo boxes) reaches 4.5:1 against the
// background it is drawn on; the glyphs of push buttons and of tool buttons
// that show only an icon, the arrows of the suite's up-down control, and the
// outlines of push and tool buttons, line edits, combo boxes, the indicators
// of check boxes, radio buttons, checkable group boxes and the check boxes
// of list items, of the suite's progress and quality bars, its up-down
// control and its clock reach 3:1 against what surrounds them.
QStringList WindowContrastFaults(QWidget* Window);

// The texts Window shows a user: its title and, for each visible widget,
// its text or group-box title, its tab texts, its list header, the items of
// a combo box, its tool tip and its placeholder text.
QStringList WindowTexts(const QWidget* Window);

// The shown texts (WindowTexts) that a catalog of one of Domains translates
// but Window shows in English, each as a line naming the window. Call it
// while the language of the catalogs is chosen.
QStringList EnglishTexts(const QWidget* Window, const QStringList& Domains);

// --- The measurements themselves, for checks of a widget's own drawing ---

// The colour most pixels of Area of Image have: the background of a text.
QColor DominantColor(const QImage& Image, const QRect& Area);

// The highest contrast ratio of a pixel of Area against Background: the
// contrast of the text or glyph drawn there. 1 for an empty area.
double HighestContrast(const QImage& Image, const QRect& Area, const QColor& Background);

// The contrast of an outline drawn along the edge of Rect: the highest ratio
// of a pixel of the Width-pixel ring just inside Rect against the colour that
// surrounds Rect (the dominant colour of the ring just outside it).
double EdgeContrast(const QImage& Image, const QRect& Rect, int Width = 2);
