/*
 * Checks a shown window for layout, colour contrast and untranslated text, returning one line per
 * problem found. The geometry walk starts at the window and goes down through visible children,
 * descending only into containers. For each child it checks that the child lies inside its parent,
 * overlaps no sibling and is not smaller than its text needs. The contrast walk grabs the window
 * into one image and follows the same tree through VisibleChildren and IsContainer, measuring each
 * widget's text, glyph or outline pixels against the dominant colour around them. The text walk
 * gathers every visible string and asks the translation catalogs whether any of them would change.
 */
#include "tests/support/WindowChecks.h"

#include "common/Translate.h"
#include "dialogs/StyleUtils.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionComplex>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Every fault line names something: the object name when one is set, else the class name, so an
// unnamed push button appears as "QPushButton".
QString NameOf(const QWidget* Widget)
{
  const QString Name = Widget->objectName();
  return Name.isEmpty() ? QString::fromLatin1(Widget->metaObject()->className()) : Name;
}

// Every fault line has the form "Window / Widget: text".
QString Fault(const QWidget* Window, const QWidget* Widget, const QString& Text)
{
  return NameOf(Window) + u" / "_s + NameOf(Widget) + u": "_s + Text;
}

// A 120 by 30 size reads "120x30".
QString SizeText(const QSize& Size)
{
  return QString::number(Size.width()) + u'x' + QString::number(Size.height());
}

// Widgets whose children are laid out by the suite: panels, group boxes and
// the pages of stacked and tab widgets, of which the page shown is looked
// into. Compound controls (scroll areas, spin boxes, combo boxes) are leaves.
bool IsContainer(const QWidget* Widget)
{
  // The meta-object is compared exactly, so only plain QWidget and QFrame panels count; subclasses
  // such as QLabel or QScrollArea are checked as leaves and never looked into.
  const QMetaObject* Meta = Widget->metaObject();
  return Meta == &QWidget::staticMetaObject || Meta == &QFrame::staticMetaObject ||
         qobject_cast<const QGroupBox*>(Widget) || qobject_cast<const QStackedWidget*>(Widget) ||
         qobject_cast<const QTabWidget*>(Widget) || Widget->isWindow();
}

// Visibility is judged relative to Window, so a child that is hidden, or under a hidden ancestor
// below Window, is skipped. Top-level children such as dialogs are left out.
QList<QWidget*> VisibleChildren(const QWidget* Parent, const QWidget* Window)
{
  // A tab widget's bar and page frame are its own: its page is what it
  // holds.
  if (const auto* Tabs = qobject_cast<const QTabWidget*>(Parent))
    return Tabs->currentWidget() && Tabs->currentWidget()->isVisibleTo(Window)
               ? QList<QWidget*>{Tabs->currentWidget()}
               : QList<QWidget*>{};
  QList<QWidget*> Children;
  // Only direct children are taken; deeper widgets are reached by the callers' recursion, and only
  // below containers.
  for (QWidget* Child : Parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!Child->isWindow() && Child->isVisibleTo(Window))
      Children << Child;
  return Children;
}

// A label counts as shortened when it has any tool tip and its text holds three dots or the single
// ellipsis character. The tool tip's content is not compared with the text.
bool ShowsShortenedText(const QLabel* Label)
{
  return !Label->toolTip().isEmpty() &&
         (Label->text().contains(u"..."_s) || Label->text().contains(QChar(0x2026)));
}

// One rule is chosen by type, first match winning: buttons, then labels with text, then line edits
// and group boxes, then text edits. Any other widget gets no size check.
void CheckWidgetSize(const QWidget* Window, const QWidget* Widget, QStringList& Faults)
{
  const QSize Size = Widget->size();
  // Either dimension falling short fails: 80x20 against a hint of 90x18 fails on width alone.
  const auto AtLeast = [&](const QSize& Needed, const QString& What) {
    if (Size.width() < Needed.width() || Size.height() < Needed.height())
      Faults << Fault(Window, Widget,
                      SizeText(Size) + u" is smaller than its "_s + What + u' ' + SizeText(Needed));
  };
  if (qobject_cast<const QAbstractButton*>(Widget)) {
    AtLeast(Widget->sizeHint(), u"size hint (its text is cut)"_s);
  } else if (const auto* Label = qobject_cast<const QLabel*>(Widget); Label && !Label->text().isEmpty()) {
    // For a wrapped label only the height matters, since a needed width of 0 always passes. The
    // needed height is what the label needs at its present width.
    if (Label->wordWrap())
      AtLeast({0, Label->heightForWidth(Size.width())}, u"wrapped text"_s);
    else if (!ShowsShortenedText(Label))
      AtLeast(Label->sizeHint(), u"size hint (its text is cut without \"...\" and tool tip)"_s);
  } else if (qobject_cast<const QLineEdit*>(Widget) || qobject_cast<const QGroupBox*>(Widget)) {
    AtLeast(Widget->minimumSizeHint(), u"minimum size hint"_s);
  } else if (const auto* Text = qobject_cast<const QTextEdit*>(Widget)) {
    const int Needed = int(Text->document()->size().height());
    // Fails only when the document is taller than the viewport and the vertical bar is hidden. For
    // example, a 300-pixel document in a 200-pixel viewport with no bar shown fails.
    if (Needed > Text->viewport()->height() && !Text->verticalScrollBar()->isVisible())
      Faults << Fault(Window, Widget,
                      u"shows "_s + QString::number(Text->viewport()->height()) + u" of "_s +
                          QString::number(Needed) + u" pixels of its text and cannot scroll"_s);
  }
}

void CheckChildren(const QWidget* Window, const QWidget* Parent, QStringList& Faults)
{
  const QList<QWidget*> Children = VisibleChildren(Parent, Window);
  for (qsizetype I = 0; I < Children.size(); ++I) {
    const QWidget* Child = Children[I];
    // A tab widget's page lies in the tab widget's own stack.
    if (!Parent->rect().contains(QRect(Child->mapTo(Parent, QPoint(0, 0)), Child->size())))
      Faults << Fault(Window, Child, u"leaves its parent "_s + NameOf(Parent));
    // Each pair is compared once, from I+1 on, and the overlap is reported on the earlier child. A
    // tab widget yields a single page, so no pair.
    for (qsizetype J = I + 1; J < Children.size(); ++J)
      if (Child->geometry().intersects(Children[J]->geometry()))
        Faults << Fault(Window, Child, u"overlaps "_s + NameOf(Children[J]));
    // Every visible child has its size checked, containers included, so a group box is measured
    // before its contents are.
    CheckWidgetSize(Window, Child, Faults);
    // Only containers are recursed into; the inner parts of compound controls are never visited.
    if (IsContainer(Child))
      CheckChildren(Window, Child, Faults);
  }
}

// --- Pixels ---

// Rect of Widget in the pixels of the grabbed Window.
QRect InImage(const QWidget* Window, const QWidget* Widget, const QRect& Rect, qreal Ratio)
{
  // Maps the top-left into window coordinates, then scales by the image's device pixel ratio. With
  // ratio 2, a widget at 10,5 in the window and Rect 0,0 40x20 give 20,10 80x40.
  const QPoint Origin = Widget->mapTo(Window, Rect.topLeft());
  return {qRound(Origin.x() * Ratio), qRound(Origin.y() * Ratio), qRound(Rect.width() * Ratio),
          qRound(Rect.height() * Ratio)};
}

void ForEachPixel(const QImage& Image, const QRect& Area, const std::function<void(QRgb)>& Act)
{
  // Clipping to the image means an area partly off the grab reads only existing pixels, and an
  // area wholly off it visits none.
  const QRect Inside = Area & Image.rect();
  for (int Y = Inside.top(); Y <= Inside.bottom(); ++Y)
    for (int X = Inside.left(); X <= Inside.right(); ++X)
      Act(Image.pixel(X, Y));
}

// The pixels of Outer that are not in Inner.
void ForEachRingPixel(const QImage& Image, const QRect& Outer, const QRect& Inner,
                      const std::function<void(QRgb)>& Act)
{
  // Only Outer is clipped; points outside the image are never visited, so Inner need not be.
  const QRect Inside = Outer & Image.rect();
  for (int Y = Inside.top(); Y <= Inside.bottom(); ++Y)
    for (int X = Inside.left(); X <= Inside.right(); ++X)
      if (!Inner.contains(X, Y))
        Act(Image.pixel(X, Y));
}

// Returns the most frequent colour. Ties go to whichever the hash visits first, an order that is
// not defined. With no pixels, Best stays 0 and fromRgb ignores alpha, so the result is opaque
// black.
QColor Dominant(const std::function<void(const std::function<void(QRgb)>&)>& Pixels)
{
  QHash<QRgb, int> Counts;
  // Forcing alpha to opaque merges pixels that differ only in alpha into one count.
  Pixels([&Counts](QRgb Pixel) { ++Counts[Pixel | 0xFF000000]; });
  QRgb Best = 0;
  int BestCount = -1;
  for (auto It = Counts.cbegin(); It != Counts.cend(); ++It)
    if (It.value() > BestCount) {
      Best = It.key();
      BestCount = It.value();
    }
  return QColor::fromRgb(Best);
}

void CheckRatio(const QWidget* Window, const QWidget* Widget, const QString& What, double Ratio,
                double Needed, QStringList& Faults)
{
  // Fails strictly below the threshold: 4.49 against 4.5 fails and reads "reaches 4.49:1, needs
  // 4.5:1".
  if (Ratio < Needed)
    Faults << Fault(Window, Widget,
                    What + u" reaches "_s + QString::number(Ratio, 'f', 2) + u":1, needs "_s +
                        QString::number(Needed, 'f', 1) + u":1"_s);
}

// The text of Widget drawn in Area (widget coordinates).
void CheckText(const QWidget* Window, const QImage& Image, qreal Ratio, const QWidget* Widget,
               const QRect& Area, QStringList& Faults)
{
  // An area that maps to nothing in the image is skipped without a fault.
  const QRect Pixels = InImage(Window, Widget, Area, Ratio);
  if (Pixels.isEmpty())
    return;
  // The background is the dominant colour of the same area, and the text's contrast is the best
  // any pixel there reaches against it.
  CheckRatio(Window, Widget, u"its text"_s, HighestContrast(Image, Pixels, DominantColor(Image, Pixels)),
             TextContrast, Faults);
}

void CheckEdge(const QWidget* Window, const QImage& Image, qreal Ratio, const QWidget* Widget,
               const QRect& Rect, int Width, const QString& What, QStringList& Faults)
{
  CheckRatio(Window, Widget, What, EdgeContrast(Image, InImage(Window, Widget, Rect, Ratio), Width),
             OutlineContrast, Faults);
}

// Where a push button draws its glyph and its text: centred together, the
// glyph first.
void CheckPushButton(const QWidget* Window, const QImage& Image, qreal Ratio, const QPushButton* Button,
                     QStringList& Faults)
{
  // The outline is read from a 2-pixel ring just inside the button against the dominant colour
  // just outside it.
  CheckEdge(Window, Image, Ratio, Button, Button->rect(), 2, u"its outline"_s, Faults);
  const QFontMetrics Metrics(Button->font());
  // The '&' characters mark mnemonics, which are not drawn as characters, so they are left out of
  // the measured width.
  const QString Text = QString(Button->text()).remove(u'&');
  const int TextWidth = Metrics.horizontalAdvance(Text);
  const QSize Icon = Button->icon().isNull() ? QSize() : Button->iconSize();
  // A 4-pixel gap is reserved between icon and text.
  const int IconRoom = Icon.isEmpty() ? 0 : Icon.width() + 4;
  const QPoint Center = Button->rect().center();
  // The icon and text block is centred on the button. With a centre at x 50, a 16-pixel icon (room
  // 20) and 40 pixels of text, Left is 50 - 30 = 20. The glyph then spans 20 to 35 and the text
  // starts at 40.
  const int Left = Center.x() - (IconRoom + TextWidth) / 2;
  // The face colour is taken 3 pixels in from the edges so the outline does not weigh in.
  const QRect Inside = InImage(Window, Button, Button->rect().adjusted(3, 3, -3, -3), Ratio);
  const QColor Face = DominantColor(Image, Inside);
  if (!Icon.isEmpty()) {
    const QRect Glyph = InImage(
        Window, Button, QRect(Left, Center.y() - Icon.height() / 2, Icon.width(), Icon.height()), Ratio);
    CheckRatio(Window, Button, u"its glyph"_s, HighestContrast(Image, Glyph, Face), OutlineContrast, Faults);
  }
  if (!Text.isEmpty()) {
    const QRect Label = InImage(
        Window, Button,
        QRect(Left + IconRoom, Center.y() - Metrics.height() / 2, TextWidth, Metrics.height()), Ratio);
    CheckRatio(Window, Button, u"its text"_s, HighestContrast(Image, Label, Face), TextContrast, Faults);
  }
}

void CheckIndicatorButton(const QWidget* Window, const QImage& Image, qreal Ratio,
                          const QAbstractButton* Button, bool Radio, QStringList& Faults)
{
  // The option carries the button's state and text so the style computes the indicator and
  // contents rectangles for this button.
  QStyleOptionButton Option;
  Option.initFrom(Button);
  Option.text = Button->text();
  const QStyle* Style = Button->style();
  const QRect Indicator = Style->subElementRect(
      Radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &Option, Button);
  const QRect Contents = Style->subElementRect(
      Radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &Option, Button);
  CheckEdge(Window, Image, Ratio, Button, Indicator, 3, u"its indicator's outline"_s, Faults);
  if (!Button->text().isEmpty())
    CheckText(Window, Image, Ratio, Button, Contents & Button->rect(), Faults);
}

void CheckLineEdit(const QWidget* Window, const QImage& Image, qreal Ratio, const QLineEdit* Edit,
                   QStringList& Faults)
{
  CheckEdge(Window, Image, Ratio, Edit, Edit->rect(), 2, u"its outline"_s, Faults);
  // With neither text nor placeholder there is nothing to read, so only the outline is checked.
  if (Edit->text().isEmpty() && Edit->placeholderText().isEmpty())
    return;
  // Inside the frame, on either side of the caret, which is not text.
  const QRect Inside = Edit->rect().adjusted(3, 3, -3, -3);
  // The caret rectangle comes in the edit's own coordinates, like Inside.
  const QRect Caret = Edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  const QRect Pixels = InImage(Window, Edit, Inside, Ratio);
  const QColor Background = DominantColor(Image, Pixels);
  double Best = 1.0;
  // Two parts are measured: left of the caret, ending 2 pixels before it, and right of it,
  // starting 2 pixels after. A part made invalid by the caret sitting at an edge is skipped. If
  // both are skipped, Best stays 1.0, the lowest ratio.
  for (const QRect& Part :
       {QRect(QPoint(Inside.left(), Inside.top()), QPoint(Caret.left() - 2, Inside.bottom())),
        QRect(QPoint(Caret.right() + 2, Inside.top()), Inside.bottomRight())})
    if (Part.isValid())
      Best = std::max(Best, HighestContrast(Image, InImage(Window, Edit, Part, Ratio), Background));
  CheckRatio(Window, Edit, u"its text"_s, Best, TextContrast, Faults);
}

// The outline of a combo box and the text in its field: its current text, or
// what the suite's check-box combo paints there.
void CheckComboBox(const QWidget* Window, const QImage& Image, qreal Ratio, const QComboBox* Combo,
                   QStringList& Faults)
{
  CheckEdge(Window, Image, Ratio, Combo, Combo->rect(), 2, u"its outline"_s, Faults);
  // An empty current text skips the field unless the widget inherits TCheckComboBox, which paints
  // a text of its own there.
  if (Combo->currentText().isEmpty() && !Combo->inherits("TCheckComboBox"))
    return;
  QStyleOptionComboBox Option;
  Option.initFrom(Combo);
  // Whether the box is editable changes the field rect the style returns.
  Option.editable = Combo->isEditable();
  const QRect Field =
      Combo->style()->subControlRect(QStyle::CC_ComboBox, &Option, QStyle::SC_ComboBoxEditField, Combo);
  // The field is clipped 2 pixels inside the box so the outline is not read as text.
  CheckText(Window, Image, Ratio, Combo, Field & Combo->rect().adjusted(2, 2, -2, -2), Faults);
}

// The outlines of the check boxes of the visible items of a list.
void CheckItemIndicators(const QWidget* Window, const QImage& Image, qreal Ratio,
                         const QAbstractItemView* View, QStringList& Faults)
{
  const QAbstractItemModel* Model = View->model();
  if (!Model)
    return;
  const QRect Visible = View->viewport()->rect();
  // Only the rows directly under the root index are checked, in column 0. Rows without a check
  // state, or not wholly inside the viewport, are skipped.
  for (int Row = 0; Row < Model->rowCount(View->rootIndex()); ++Row) {
    const QModelIndex Index = Model->index(Row, 0, View->rootIndex());
    const QRect Item = View->visualRect(Index);
    if (!Index.data(Qt::CheckStateRole).isValid() || !Visible.contains(Item))
      continue;
    QStyleOptionViewItem Option;
    Option.initFrom(View);
    Option.rect = Item;
    // The features match a checkable item with text, so the style places the indicator as it would
    // when painting.
    Option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    Option.text = Index.data().toString();
    Option.widget = View;
    const QRect Indicator =
        View->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &Option, View);
    // The indicator rect is in viewport coordinates, so the viewport is passed for mapping, and
    // the fault line names the viewport.
    CheckEdge(Window, Image, Ratio, View->viewport(), Indicator, 3,
              u"the outline of the check box of item "_s + QString::number(Row), Faults);
  }
}

// Disabled widgets are skipped entirely. The first matching branch wins, and the suite's own
// controls are recognised by class name through inherits.
void CheckContrast(const QWidget* Window, const QImage& Image, qreal Ratio, const QWidget* Widget,
                   QStringList& Faults)
{
  if (!Widget->isEnabled())
    return;
  if (const auto* Label = qobject_cast<const QLabel*>(Widget)) {
    if (!Label->text().isEmpty())
      CheckText(Window, Image, Ratio, Label, Label->contentsRect(), Faults);
  } else if (const auto* Text = qobject_cast<const QTextEdit*>(Widget)) {
    // The text is measured over the viewport, in viewport coordinates.
    if (!Text->toPlainText().isEmpty())
      CheckText(Window, Image, Ratio, Text->viewport(), Text->viewport()->rect(), Faults);
  } else if (const auto* Push = qobject_cast<const QPushButton*>(Widget)) {
    CheckPushButton(Window, Image, Ratio, Push, Faults);
  } else if (const auto* Radio = qobject_cast<const QRadioButton*>(Widget)) {
    CheckIndicatorButton(Window, Image, Ratio, Radio, true, Faults);
  } else if (const auto* Check = qobject_cast<const QCheckBox*>(Widget)) {
    CheckIndicatorButton(Window, Image, Ratio, Check, false, Faults);
  } else if (const auto* Tool = qobject_cast<const QToolButton*>(Widget)) {
    CheckEdge(Window, Image, Ratio, Tool, Tool->rect(), 2, u"its outline"_s, Faults);
    const QRect Inside = Tool->rect().adjusted(3, 3, -3, -3);
    // A button that shows only its icon shows a glyph.
    if (Tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !Tool->icon().isNull()) {
      const QRect Pixels = InImage(Window, Tool, Inside, Ratio);
      CheckRatio(Window, Tool, u"its glyph"_s, HighestContrast(Image, Pixels, DominantColor(Image, Pixels)),
                 OutlineContrast, Faults);
    } else {
      CheckText(Window, Image, Ratio, Tool, Inside, Faults);
    }
  } else if (const auto* Edit = qobject_cast<const QLineEdit*>(Widget)) {
    CheckLineEdit(Window, Image, Ratio, Edit, Faults);
  } else if (const auto* Combo = qobject_cast<const QComboBox*>(Widget)) {
    CheckComboBox(Window, Image, Ratio, Combo, Faults);
  } else if (const auto* Group = qobject_cast<const QGroupBox*>(Widget)) {
    if (!Group->title().isEmpty())
      CheckText(Window, Image, Ratio, Group, QRect(0, 0, Group->width(), Group->fontMetrics().height() + 2),
                Faults);
    if (Group->isCheckable()) {
      QStyleOptionGroupBox Option;
      Option.initFrom(Group);
      Option.text = Group->title();
      // The sub-controls and alignment make the style lay out the check box beside the title as it
      // does when painting.
      Option.subControls = QStyle::SC_GroupBoxCheckBox | QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
      Option.textAlignment = Group->alignment();
      const QRect Indicator =
          Group->style()->subControlRect(QStyle::CC_GroupBox, &Option, QStyle::SC_GroupBoxCheckBox, Group);
      CheckEdge(Window, Image, Ratio, Group, Indicator, 3, u"its indicator's outline"_s, Faults);
    }
  } else if (const auto* View = qobject_cast<const QAbstractItemView*>(Widget)) {
    CheckItemIndicators(Window, Image, Ratio, View, Faults);
  } else if (Widget->inherits("TClkProgress")) {
    // The disc touches the edges of the control.
    CheckEdge(Window, Image, Ratio, Widget, Widget->rect(), 2, u"its disc's outline"_s, Faults);
  } else if (Widget->inherits("TNumUpDown")) {
    // The frame is a 1-pixel ring; the arrows are the best pixel inside a 2-pixel inset against
    // that area's dominant colour.
    CheckEdge(Window, Image, Ratio, Widget, Widget->rect(), 1, u"its frame"_s, Faults);
    const QRect Pixels = InImage(Window, Widget, Widget->rect().adjusted(2, 2, -2, -2), Ratio);
    CheckRatio(Window, Widget, u"its arrows"_s, HighestContrast(Image, Pixels, DominantColor(Image, Pixels)),
               OutlineContrast, Faults);
  } else if (Widget->inherits("TNewProgressBar") || Widget->inherits("TQualityBar")) {
    // A one-pixel frame: a wider ring would measure the bar inside it.
    CheckEdge(Window, Image, Ratio, Widget, Widget->rect(), 1, u"its frame"_s, Faults);
    if (Widget->inherits("TQualityBar")) {
      const QFontMetrics Metrics(Widget->font());
      const QRect Center = Widget->rect();
      // The text area is sized to "100%" in the widget's font and centred on the bar.
      const int TextWidth = Metrics.horizontalAdvance(u"100%"_s);
      CheckText(Window, Image, Ratio, Widget,
                QRect(Center.center().x() - TextWidth / 2, Center.center().y() - Metrics.height() / 2,
                      TextWidth, Metrics.height()),
                Faults);
    }
  }
}

// Walks the same widgets as CheckChildren: each visible child is measured, then containers are
// descended. Window itself is not measured.
void CheckContrastBelow(const QWidget* Window, const QImage& Image, qreal Ratio, const QWidget* Parent,
                        QStringList& Faults)
{
  for (const QWidget* Child : VisibleChildren(Parent, Window)) {
    CheckContrast(Window, Image, Ratio, Child, Faults);
    if (IsContainer(Child))
      CheckContrastBelow(Window, Image, Ratio, Child, Faults);
  }
}

} // namespace

QStringList WindowGeometryFaults(const QWidget* Window)
{
  QStringList Faults;
  // A window without a screen is checked against the primary screen.
  const QScreen* Screen = Window->screen() ? Window->screen() : QGuiApplication::primaryScreen();
  const QRect Area = Screen->availableGeometry();
  // frameGeometry includes the window frame, and availableGeometry leaves out the parts of the
  // screen reserved by the desktop.
  if (!Area.contains(Window->frameGeometry()))
    Faults << NameOf(Window) + u": the window "_s + SizeText(Window->frameGeometry().size()) + u" at "_s +
                  QString::number(Window->frameGeometry().x()) + u","_s +
                  QString::number(Window->frameGeometry().y()) + u" is not inside the work area "_s +
                  SizeText(Area.size());
  // The walk begins with Window as the parent.
  CheckChildren(Window, Window, Faults);
  return Faults;
}

QStringList WindowContrastFaults(QWidget* Window)
{
  // One grab serves every measurement; its device pixel ratio scales widget coordinates to image
  // pixels in InImage.
  const QImage Image = Window->grab().toImage();
  QStringList Faults;
  CheckContrastBelow(Window, Image, Image.devicePixelRatio(), Window, Faults);
  return Faults;
}

QStringList WindowTexts(const QWidget* Window)
{
  // The title comes first. findChildren goes to any depth, so, unlike the two walks above, the
  // parts of compound controls are included too.
  QStringList Texts{Window->windowTitle()};
  for (const QWidget* Widget : Window->findChildren<QWidget*>()) {
    if (Widget->isWindow() || !Widget->isVisibleTo(Window))
      continue;
    // Each widget's tool tip is added whatever its type; its other text is chosen by the first
    // matching type below.
    Texts << Widget->toolTip();
    if (const auto* Button = qobject_cast<const QAbstractButton*>(Widget))
      Texts << Button->text();
    else if (const auto* Label = qobject_cast<const QLabel*>(Widget))
      Texts << Label->text();
    else if (const auto* Group = qobject_cast<const QGroupBox*>(Widget))
      Texts << Group->title();
    else if (const auto* Edit = qobject_cast<const QLineEdit*>(Widget))
      Texts << Edit->placeholderText();
    else if (const auto* Tabs = qobject_cast<const QTabWidget*>(Widget))
      for (int I = 0; I < Tabs->count(); ++I)
        Texts << Tabs->tabText(I);
    else if (const auto* Combo = qobject_cast<const QComboBox*>(Widget))
      for (int I = 0; I < Combo->count(); ++I)
        Texts << Combo->itemText(I);
    else if (const auto* Tree = qobject_cast<const QTreeWidget*>(Widget))
      for (int I = 0; I < Tree->columnCount(); ++I)
        Texts << Tree->headerItem()->text(I);
  }
  // Empty strings are dropped and duplicates removed, keeping the first occurrence's order.
  Texts.removeAll(QString());
  Texts.removeDuplicates();
  return Texts;
}

QStringList EnglishTexts(const QWidget* Window, const QStringList& Domains)
{
  QStringList Faults;
  for (const QString& Text : WindowTexts(Window))
    for (const QString& Domain : Domains)
      if (TranslateText(Domain.toLatin1().constData(), Text.toUtf8().constData()) != Text) {
        Faults << NameOf(Window) + u": \""_s + Text + u"\" is shown in English"_s;
        break;
      }
  return Faults;
}

QColor DominantColor(const QImage& Image, const QRect& Area)
{
  // Adapts ForEachPixel to Dominant's pixel source.
  return Dominant([&](const std::function<void(QRgb)>& Act) { ForEachPixel(Image, Area, Act); });
}

double HighestContrast(const QImage& Image, const QRect& Area, const QColor& Background)
{
  // Each distinct colour is rated once, tracked by Seen. Best starts at 1.0, so an empty area
  // gives 1.
  double Best = 1.0;
  QHash<QRgb, bool> Seen;
  ForEachPixel(Image, Area, [&](QRgb Pixel) {
    if (Seen.contains(Pixel))
      return;
    Seen.insert(Pixel, true);
    Best = std::max(Best, ContrastRatio(QColor::fromRgb(Pixel), Background));
  });
  return Best;
}

double EdgeContrast(const QImage& Image, const QRect& Rect, int Width)
{
  // For Rect 0,0 100x30 with Width 2, the surrounding colour is taken from x -2 to 101 and y -2 to
  // 31, leaving out Rect. The outline pixels are those of Rect outside 2..97 by 2..27. At the
  // window's border, the outer ring is clipped to the image.
  const QColor Around = Dominant([&](const std::function<void(QRgb)>& Act) {
    ForEachRingPixel(Image, Rect.adjusted(-Width, -Width, Width, Width), Rect, Act);
  });
  double Best = 1.0;
  ForEachRingPixel(Image, Rect, Rect.adjusted(Width, Width, -Width, -Width),
                   [&](QRgb Pixel) { Best = std::max(Best, ContrastRatio(QColor::fromRgb(Pixel), Around)); });
  return Best;
}
