/*
 * A text-file viewer that decodes a file in a chosen code page into a read-only memo. It adds
 * searching, jumps between section and error markers, printing, deleting selected text or the
 * whole file, and a choice of font and code page. Execute sets the caption, the markers and the
 * visible buttons, then runs the form modally or shows it. FormShow calls LoadStep, which loads
 * the file and places the caret; LoadStep also reloads after Update, a code page change and a
 * failed save. FFile carries the file name and load state between these steps, and selected text
 * is written back only after a successful load. One shared viewer lives in GlobalViewer:
 * ShowTextFile creates it and frees it after a modal run or on quit, and its place and font
 * round-trip through the View section of a settings file.
 */
#include "dialogs/ShowMemo.h"

#include "common/ExtSysUtils.h"
#include "common/IniFileUtils.h"
#include "common/PathUtils.h"
#include "common/WinShell.h"
#include "dialogs/ButtonGlyphs.h"
#include "dialogs/CodePages.h"
#include "dialogs/FindDlg.h"
#include "dialogs/ShowMemoPrint.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StyleUtils.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

// The section that LoadViewSettings reads and SaveViewSettings writes.
const QString ViewSection = QStringLiteral("View");

// The memo asks for room for about 100 columns and 30 lines of its font.
class TViewerMemo : public QPlainTextEdit
{
public:
  using QPlainTextEdit::QPlainTextEdit;

  // Width is 100 advances of '0' plus the frame on both sides and the scroll bar; height is 30
  // line spacings plus the frame. Example: a 7 px '0', a 1 px frame and a 16 px scroll bar give
  // 700 + 2 + 16 = 718 px.
  QSize sizeHint() const override
  {
    const QFontMetrics Metrics(font());
    const int Frame = 2 * frameWidth();
    return {Metrics.horizontalAdvance(u'0') * 100 + Frame + verticalScrollBar()->sizeHint().width(),
            Metrics.lineSpacing() * 30 + Frame};
  }
};

// The picture of each glyph button, as ViewerGlyph draws it.
enum TGlyph
{
  gUpdate,
  gFont,
  gCodePage,
  gPrevSection,
  gNextSection,
  gPrevError,
  gNextError
};

// The tool buttons' glyphs, drawn in the palette's button text colour (the
// error arrows in a red that stands out on the button), so they read in the
// light and the dark style.
QIcon ViewerGlyph(TGlyph Glyph, const QWidget* Button, int Size)
{
  const QColor Ink = Button->palette().color(QPalette::ButtonText);
  // The red is adjusted by ReadableColor until it reaches TextContrast against the button colour.
  const QColor Red =
      ReadableColor(QColor(200, 30, 30), Button->palette().color(QPalette::Button), TextContrast);
  return QIcon(GlyphPixmap(Size, [&](QPainter& P, qreal S) {
    switch (Glyph) {
    case gUpdate:
      DrawTurnGlyph(P, S, Ink, false);
      break;
    case gFont:
      DrawGlyphText(P, S, Ink, Button->font(), QStringLiteral("Aa"), 0.7);
      break;
    case gCodePage:
      DrawGlyphText(P, S, Ink, Button->font(), QStringLiteral(u"\u00E4\u0416"), 0.5);
      break;
    default: {
      // The arrow points up when its tip (0.3) lies above its base (0.75), and down when the two
      // are mirrored. Example: at S = 16 the up tip is at y 4.8 and the base at y 12.
      const bool Up = Glyph == gPrevSection || Glyph == gPrevError;
      P.setPen(Qt::NoPen);
      P.setBrush(Glyph == gPrevError || Glyph == gNextError ? Red : Ink);
      const qreal Tip = Up ? 0.3 : 0.7;
      const qreal Base = Up ? 0.75 : 0.25;
      P.drawPolygon(GlyphPolygon(S, {{0.5, Tip}, {0.15, Base}, {0.85, Base}}));
      // A bar at the tip: the beginning of the next section or error.
      P.drawRect(QRectF(S * 0.15, S * (Up ? 0.12 : 0.78), S * 0.7, S * 0.1));
      break;
    }
    }
  }));
}

// A glyph button's hint is also its name for screen readers; an empty hint
// keeps the one it has.
void SetHint(QToolButton* Button, const QString& Hint)
{
  if (Hint.isEmpty())
    return;
  Button->setToolTip(Hint);
  Button->setText(Hint);
}

QToolButton* NewGlyphButton(QWidget* Parent, const char* Name, const QString& Hint, TGlyph Glyph)
{
  auto* Button = new QToolButton(Parent);
  Button->setObjectName(QString::fromLatin1(Name));
  Button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  SetHint(Button, Hint);
  // The glyph is drawn at the style's toolbar icon size, so it is not scaled afterwards.
  const int Size = Button->style()->pixelMetric(QStyle::PM_ToolBarIconSize, nullptr, Button);
  Button->setIconSize({Size, Size});
  Button->setIcon(ViewerGlyph(Glyph, Button, Size));
  // The glyph buttons take focus both by Tab and by click.
  Button->setFocusPolicy(Qt::StrongFocus);
  return Button;
}

QPushButton* NewTextButton(QWidget* Parent, const char* Name, const QString& Caption)
{
  auto* Button = new QPushButton(Caption, Parent);
  Button->setObjectName(QString::fromLatin1(Name));
  return Button;
}

// Packs bold, italic, underline and strike-out into TFontStyles bits for the FontStyle key;
// ApplyFontStyleBits reverses it.
int FontStyleBits(const QFont& Font)
{
  TFontStyles Style;
  if (Font.bold())
    Style.Include(fsBold);
  if (Font.italic())
    Style.Include(fsItalic);
  if (Font.underline())
    Style.Include(fsUnderline);
  if (Font.strikeOut())
    Style.Include(fsStrikeOut);
  return Style.Bits;
}

void ApplyFontStyleBits(QFont& Font, int Bits)
{
  // Only the low four bits are used, so any higher bits read from the settings file change
  // nothing.
  const TFontStyles Style{std::uint8_t(Bits & 0x0F)};
  Font.setBold(Style.Contains(fsBold));
  Font.setItalic(Style.Contains(fsItalic));
  Font.setUnderline(Style.Contains(fsUnderline));
  Font.setStrikeOut(Style.Contains(fsStrikeOut));
}

// The one shared viewer. The QPointer turns null once the dialog is deleted, which tells
// ShowTextFile to build a new one.
QPointer<TShowTextDialog>& GlobalViewer()
{
  static QPointer<TShowTextDialog> Viewer;
  return Viewer;
}

} // namespace

TShowTextDialog::TShowTextDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setObjectName(QStringLiteral("ShowTextDialog"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  // The status bar brings its own size grip.
  setSizeGripEnabled(false);

  pnTop = new QWidget(this);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  OpenBtn = NewTextButton(pnTop, "OpenBtn", FormText("&Open"));
  UpdateBtn = NewGlyphButton(pnTop, "UpdateBtn", FormText("Update"), gUpdate);
  FontBtn = NewGlyphButton(pnTop, "FontBtn", FormText("Select font"), gFont);
  EncBtn = NewGlyphButton(pnTop, "EncBtn", FormText("Select codepage"), gCodePage);
  PrintBtn = NewTextButton(pnTop, "PrintBtn", FormText("&Print"));
  DeleteBtn = NewTextButton(pnTop, "DeleteBtn", FormText("&Delete"));
  SearchBtn = NewTextButton(pnTop, "SearchBtn", FormText("&Search"));
  PrevSectBtn = NewGlyphButton(pnTop, "PrevSectBtn", FormText("Go to previous section"), gPrevSection);
  NextSectBtn = NewGlyphButton(pnTop, "NextSectBtn", FormText("Go to next section"), gNextSection);
  PrevErrBtn = NewGlyphButton(pnTop, "PrevErrBtn", FormText("Go to previous error"), gPrevError);
  NextErrBtn = NewGlyphButton(pnTop, "NextErrBtn", FormText("Go to next error"), gNextError);
  EndeBtn = NewTextButton(pnTop, "EndeBtn", FormText("&Close"));
  SetModalResult(EndeBtn, mrCancel);
  SetCancelButton(EndeBtn);

  auto* TopLayout = new QHBoxLayout(pnTop);
  TopLayout->setContentsMargins(0, 0, 0, 0);
  // The eleven tool buttons sit left, and a stretch pushes Close to the right edge.
  for (QWidget* Button :
       std::initializer_list<QWidget*>{OpenBtn, UpdateBtn, FontBtn, EncBtn, PrintBtn, DeleteBtn, SearchBtn,
                                       PrevSectBtn, NextSectBtn, PrevErrBtn, NextErrBtn}) {
    // Every button takes the height of the tallest.
    Button->setSizePolicy(Button->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    TopLayout->addWidget(Button);
  }
  TopLayout->addStretch(1);
  EndeBtn->setSizePolicy(EndeBtn->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
  TopLayout->addWidget(EndeBtn);

  Memo = new TViewerMemo(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setReadOnly(true);
  Memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setUndoRedoEnabled(false);
  QFont MemoFont(QStringLiteral("Courier New"), 8);
  // Where Courier New is missing, a fixed-pitch font stands in for it.
  MemoFont.setStyleHint(QFont::TypeWriter);
  Memo->setFont(MemoFont);
  // The selection stays visible while another control has the focus.
  QPalette MemoPalette = Memo->palette();
  for (const QPalette::ColorRole Role : {QPalette::Highlight, QPalette::HighlightedText})
    MemoPalette.setColor(QPalette::Inactive, Role, MemoPalette.color(QPalette::Active, Role));
  Memo->setPalette(MemoPalette);

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(true);
  pnLine = new QLabel(StatusBar);
  pnLine->setObjectName(QStringLiteral("pnLine"));
  pnJump = new QLabel(StatusBar);
  pnJump->setObjectName(QStringLiteral("pnJump"));
  // Room for the longest line number text without the panel jumping about.
  pnLine->setMinimumWidth(pnLine->fontMetrics().horizontalAdvance(CaretStatusText(9999999, 9999999)));
  StatusBar->addWidget(pnLine);
  // The jump panel takes the remaining width for the status of a marker jump.
  StatusBar->addWidget(pnJump, 1);

  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(2, 2, 2, 0);
  Layout->setSpacing(2);
  Layout->addWidget(pnTop);
  Layout->addWidget(Memo, 1);
  Layout->addWidget(StatusBar);

  FindDialog = new TFindDialog(this);
  FPopupList = new TListSelectDialog(this);
  // Default printer settings; the Execute overload with PrtSettings replaces them.
  FPrtSettings.Init();

  connect(OpenBtn, &QPushButton::clicked, this, &TShowTextDialog::OpenBtnClick);
  // Without a name, LoadStep reloads FFile.FileName from disk.
  connect(UpdateBtn, &QToolButton::clicked, this, [this] { LoadStep(); });
  connect(FontBtn, &QToolButton::clicked, this, &TShowTextDialog::FontBtnClick);
  connect(EncBtn, &QToolButton::clicked, this, &TShowTextDialog::EncBtnClick);
  connect(PrintBtn, &QPushButton::clicked, this, &TShowTextDialog::PrintBtnClick);
  // With a selection only the selected text goes; without one the whole file is offered for
  // deletion.
  connect(DeleteBtn, &QPushButton::clicked, this, [this] {
    if (Memo->textCursor().hasSelection())
      DeleteSelection();
    else
      DeleteWholeFile();
  });
  connect(SearchBtn, &QPushButton::clicked, this, &TShowTextDialog::SearchBtnClick);
  connect(PrevSectBtn, &QToolButton::clicked, this, [this] { Navigate(false, false); });
  connect(NextSectBtn, &QToolButton::clicked, this, [this] { Navigate(true, false); });
  connect(PrevErrBtn, &QToolButton::clicked, this, [this] { Navigate(false, true); });
  connect(NextErrBtn, &QToolButton::clicked, this, [this] { Navigate(true, true); });
  connect(FindDialog, &TFindDialog::Find, this, [this] { FindFromDialog(false); });
  // Both a caret move and a text change refresh the line panel.
  connect(Memo, &QPlainTextEdit::cursorPositionChanged, this, &TShowTextDialog::UpdateStatus);
  connect(Memo, &QPlainTextEdit::textChanged, this, &TShowTextDialog::UpdateStatus);

  TranslateForm();
  resize(sizeHint());
}

// Saving here means every FreeTextViewer writes the View section back, provided a settings file
// was loaded.
TShowTextDialog::~TShowTextDialog()
{
  SaveViewSettings();
}

void TShowTextDialog::Execute(const QString& Title, const QString& TextDatei, const QString& PrevCap1,
                              const QString& NextCap1, const QString& SrchText1, const QString& PrevCap2,
                              const QString& NextCap2, const QString& SrchText2, const QString& Filter,
                              const QPoint& APos, int Line, TShowDlgType DlgType, TShowDlgButtons Buttons,
                              const TPrinterSettings& PrtSettings, int CodePage)
{
  FPrtSettings = PrtSettings;
  Execute(Title, TextDatei, PrevCap1, NextCap1, SrchText1, PrevCap2, NextCap2, SrchText2, Filter, APos, Line,
          DlgType, Buttons, CodePage);
}

void TShowTextDialog::Execute(const QString& Title, const QString& TextDatei, const QString& PrevCap1,
                              const QString& NextCap1, const QString& SrchText1, const QString& PrevCap2,
                              const QString& NextCap2, const QString& SrchText2, const QString& Filter,
                              const QPoint& APos, int Line, TShowDlgType DlgType, TShowDlgButtons Buttons,
                              int CodePage)
{
  // Checked before the visibility test: a viewer already on screen reloads only an existing file,
  // and otherwise just comes to the front.
  const bool Exists = QFileInfo(TextDatei).isFile();
  if (isVisible()) {
    // A modeless viewer keeps its title, buttons and markers.
    if (Exists)
      LoadStep(TextDatei);
    raise();
    activateWindow();
    return;
  }
  // A place read from the settings file wins over APos.
  if (!FLayoutRestored)
    PlaceFormAt(this, APos, false);
  FTitle = Title;
  setWindowTitle(Title + QStringLiteral(" [") + TextDatei + u']');
  FFilter = Filter;
  FLine = Line;

  SetHint(PrevSectBtn, PrevCap1);
  SetHint(NextSectBtn, NextCap1);
  FSectionMarker = SrchText1;
  SetHint(PrevErrBtn, PrevCap2);
  SetHint(NextErrBtn, NextCap2);
  FErrorMarker = SrchText2;
  LayoutButtons(Buttons);
  // The code page list is built once, on the first run that shows its button.
  if (Buttons.Contains(sbCodepage) && FCodePages.isEmpty())
    ListCodePages(FCodePages, DialogsText("Automatic"));
  // The CodePage argument is taken only while FCodePage is still 0; after that, a choice made in
  // the viewer stays.
  if (FCodePage == 0)
    FCodePage = CodePage;

  FDlgType = DlgType;
  // A missing file is reported and the form is not shown, although its caption, hints and markers
  // have already been set.
  if (!Exists) {
    ErrorDialog(DialogsText("File: ") + FormatSafe(DialogsText("\"%s\" not found!"), {TextDatei}));
    return;
  }
  FFile.FileName = TextDatei;
  // The file itself is read later, by LoadStep from FormShow.
  FFile.Loaded = false;
  if (DlgType == stModal) {
    int Result;
    // When an answer is given without a dialog, the modal form is never run.
    if (AnswerWithoutDialog(UnattendedText(FTitle, TextDatei), mrCancel, Result))
      return;
    exec();
  } else {
    show();
  }
}

void TShowTextDialog::LayoutButtons(TShowDlgButtons Buttons)
{
  // UpdateBtn belongs to sbOpen, so the reload glyph appears only together with Open; each pair of
  // arrows shares a single member.
  const std::pair<QWidget*, TShowDlgBtn> Members[] = {
      {OpenBtn, sbOpen},        {UpdateBtn, sbOpen},   {FontBtn, sbFont},     {EncBtn, sbCodepage},
      {PrintBtn, sbPrint},      {DeleteBtn, sbErase},  {SearchBtn, sbSearch}, {PrevSectBtn, sbSection},
      {NextSectBtn, sbSection}, {PrevErrBtn, sbError}, {NextErrBtn, sbError},
  };
  for (const auto& [Button, Member] : Members)
    Button->setVisible(Buttons.Contains(Member));
}

void TShowTextDialog::FormShow()
{
  FPopupList->SetSorted(false);
  FPopupList->SetWidth(FPopupList->width() / 4);
  // Picking an entry sets the code page and reloads the file in it.
  FPopupList->SetOnSelect([this](int Value) { SetCodePage(Value); });

  // Without a print queue the print dialog still prints to a PDF file, so
  // Print stays enabled.
  FPrtSettings.PrtName = SelectPrinterName(FPrtSettings.PrtName, QPrinterInfo::availablePrinterNames(),
                                           QPrinterInfo::defaultPrinterName());

  // A restored or earlier size never exceeds the screen.
  if (const QScreen* Screen = screen()) {
    // Room is the screen's free area less the window frame. Example: a free area of 1920×1040 with
    // a frame adding 4×30 leaves 1916×1010; the size is capped to that but never drops below the
    // minimum hint.
    const QSize Room = Screen->availableGeometry().size() - (frameGeometry().size() - size());
    resize(size().boundedTo(Room).expandedTo(minimumSizeHint()));
  }
  // Each show reloads the file, so a reopened viewer shows the current contents.
  LoadStep();
  // The text is what the viewer is for: read-only as it is, it keeps its
  // Tab stop (the dialog layer takes it from read-only texts), and the keys
  // act on it from the start.
  Memo->setFocusPolicy(Qt::StrongFocus);
  Memo->setFocus();
}

// On a failed read the memo holds only the error line. Otherwise the caret goes to
// InitialCaretLine's block, or to the empty line after the text when that line is at or past the
// count. Every load resets the find dialog's direction through SetDown(false).
void TShowTextDialog::LoadStep(const QString& NewName)
{
  if (!LoadFile(NewName)) {
    Memo->setPlainText(LoadErrorLine(FFile.FileName) + u'\n');
  } else {
    const int Count = MemoLineCount();
    const int CaretLine = InitialCaretLine(FLine, Count);
    QTextCursor Cursor(Memo->document());
    if (CaretLine < Count)
      Cursor.setPosition(Memo->document()->findBlockByNumber(CaretLine).position());
    else
      Cursor.movePosition(QTextCursor::End);
    Memo->setTextCursor(Cursor);
    Memo->ensureCursorVisible();
  }
  UpdateStatus();
  FindDialog->SetDown(false);
}

bool TShowTextDialog::LoadFile(const QString& FileName)
{
  const QString Name = FileName.isEmpty() ? FFile.FileName : FileName;
  // The caption follows the file also when the viewer is reused.
  setWindowTitle(FTitle + QStringLiteral(" [") + Name + u']');
  QByteArray Bytes;
  if (!ReadViewedFile(Name, FFile, Bytes))
    return false;
  const TDecodedText Text = DecodeTextBytes(Bytes, FCodePage);
  // The raw bytes are dropped once decoded, before the memo takes its copy of the text.
  Bytes.clear();
  // Kept in FFile, so SaveViewedFile receives the file's line break and final break.
  FFile.LineBreak = Text.LineBreak;
  FFile.EndsWithBreak = Text.EndsWithBreak;
  // The memo always has a line after the last, where the caret goes at the end.
  QString MemoText = Text.Lines.join(u'\n');
  // Example: lines "a" and "b" give "a\nb\n", which makes three blocks, the last one empty.
  if (!Text.Lines.isEmpty())
    MemoText += u'\n';
  Memo->setUpdatesEnabled(false);
  Memo->setPlainText(MemoText);
  Memo->setUpdatesEnabled(true);
  // The text from this decode is already shown; FCodePage falls back to CpAnsi for the next load.
  if (Text.Failed) {
    ErrorDialogAt(BottomLeftPos(EncBtn), DialogsText("Invalid code page - Windows default is used!"),
                  dmActiveForm);
    FCodePage = CpAnsi;
  }
  return true;
}

void TShowTextDialog::ReloadText()
{
  if (isVisible())
    LoadStep();
}

void TShowTextDialog::SetCodePage(int CodePage)
{
  FCodePage = CodePage;
  LoadStep();
}

// A text ending in '\n' leaves an empty last block (length 1, just its separator), which is not
// counted. Example: "a\nb\n" has 3 blocks and counts 2; an empty memo counts 0.
int TShowTextDialog::MemoLineCount() const
{
  const QTextDocument* Document = Memo->document();
  const int Blocks = Document->blockCount();
  return Document->lastBlock().length() <= 1 ? Blocks - 1 : Blocks;
}

void TShowTextDialog::UpdateStatus()
{
  pnLine->setText(CaretStatusText(Memo->textCursor().blockNumber(), MemoLineCount()));
}

void TShowTextDialog::Navigate(bool Next, bool Errors)
{
  const QString& Marker = Errors ? FErrorMarker : FSectionMarker;
  // The marker goes into the find dialog, so F3 continues the search with it.
  FindDialog->SetFindText(Marker);
  FindDialog->SetDown(Next);
  const QTextCursor Selection = Memo->textCursor();
  const TMarkerJump Jump = JumpToMarker(Memo->toPlainText(), Marker, Selection.selectionStart(),
                                        Selection.selectionEnd(), Next, Errors, FindDialog->Options());
  // A hit is selected and the jump status cleared; with no hit the caret still moves to
  // Jump.Start, and Jump.Status explains what happened.
  if (Jump.Length > 0) {
    SelectMatch(Jump.Start, Jump.Length, Next);
    pnJump->clear();
  } else {
    QTextCursor Cursor = Memo->textCursor();
    Cursor.setPosition(int(Jump.Start));
    Memo->setTextCursor(Cursor);
    pnJump->setText(Jump.Status);
  }
  UpdateStatus();
}

bool TShowTextDialog::SearchStep(bool Scroll, const QString& What, TFindOptions Options, bool Reverse)
{
  // Nothing is searched for an empty text or an empty memo.
  if (What.isEmpty() || Memo->document()->isEmpty())
    return false;
  // Options is a copy, so Reverse flips the direction for this search only.
  if (Reverse)
    Options.Down = !Options.Down;
  QTextCursor Cursor = Memo->textCursor();
  const qsizetype Found =
      FindTextIn(Memo->toPlainText(), What, Cursor.selectionStart(), Cursor.selectionEnd(), Options);
  if (Found < 0)
    return false;
  SelectMatch(Found, What.size(), Scroll);
  return true;
}

void TShowTextDialog::SelectMatch(qsizetype Start, qsizetype Length, bool Scroll)
{
  QTextCursor Cursor = Memo->textCursor();
  Cursor.setPosition(int(Start));
  // Anchor at the start, then KeepAnchor to the end, so the match is selected with the caret after
  // it.
  Cursor.setPosition(int(Start + Length), QTextCursor::KeepAnchor);
  Memo->setTextCursor(Cursor);
  Memo->ensureCursorVisible();
  // Two lines of what follows the match come into view as well.
  if (Scroll && Cursor.blockNumber() > Memo->cursorForPosition(QPoint(0, 0)).blockNumber()) {
    QScrollBar* Bar = Memo->verticalScrollBar();
    // The vertical bar of a QPlainTextEdit counts lines, so +2 scrolls two lines.
    Bar->setValue(Bar->value() + 2);
  }
}

void TShowTextDialog::FindFromDialog(bool Reverse)
{
  const QString What = FindDialog->FindText();
  // An empty search text does nothing; only a search that fails reports "not found".
  if (!What.isEmpty() && !SearchStep(false, What, FindDialog->Options(), Reverse))
    InfoDialog(FormatSafe(DialogsText("\"%s\" not found!"), {What}));
}

void TShowTextDialog::SearchBtnClick()
{
  FindDialog->ShowAt(TopRightPos(SearchBtn));
}

QPoint TShowTextDialog::ConfirmPos() const
{
  // 200 px right of and 100 px below the form's top-left corner.
  return {x() + 200, y() + 100};
}

void TShowTextDialog::DeleteSelection()
{
  if (!ConfirmDialogAt(ConfirmPos(), DialogsText("Delete selected text?"), mbYes, dmActiveForm))
    return;
  // After a failed load the memo holds only the error line, never to be
  // written over the file.
  if (!FFile.Loaded) {
    ErrorDialog(FormatSafe(DialogsText("Error loading file: \"%s\""), {FFile.FileName}));
    return;
  }
  QTextCursor Cursor = Memo->textCursor();
  // The selection is removed from the memo first, and the memo's lines are then written over the
  // file.
  Cursor.removeSelectedText();
  int Error = 0;
  switch (SaveViewedFile(FFile, LinesOfMemoText(Memo->toPlainText()), Error)) {
  case dsSaved:
  case dsNotLoaded:
    break;
  case dsChanged:
    // Lines appended since loading would be lost: the file is shown as it is
    // now, and the user may delete again.
    ErrorDialog(FormatSafe(DialogsText("\"%s\" has changed since it was loaded and is loaded again!"),
                           {FFile.FileName}));
    // Reloading shows the file as it now is on disk; after a failed write the removed text comes
    // back.
    LoadStep();
    break;
  case dsFailed:
    ErrorDialog(FormatSafe(DialogsText("Error writing to \"%s\""), {FFile.FileName}) +
                QStringLiteral("\r\n") + SystemErrorText(Error));
    LoadStep();
    break;
  }
  UpdateStatus();
}

void TShowTextDialog::DeleteWholeFile()
{
  const QString Name = FFile.FileName;
  if (ConfirmDialogAt(ConfirmPos(), FormatSafe(DialogsText("Delete file \"%s\"?"), {Name}), mbYes,
                      dmActiveForm)) {
    // ENOENT counts as done: the file is already gone, so the memo is cleared.
    if (unlink(QFile::encodeName(Name).constData()) != 0 && errno != ENOENT)
      ErrorDialog(FormatSafe(DialogsText("Error deleting \"%s\""), {Name}) + QStringLiteral("\r\n") +
                  SystemErrorText(errno));
    else {
      Memo->clear();
      FFile.Loaded = false;
    }
  }
  // A modal viewer closes after this whether or not the delete was confirmed.
  if (FDlgType == stModal)
    done(mrCancel);
}

void TShowTextDialog::OpenBtnClick()
{
  // Without interaction no file dialog is opened.
  if (IsNonInteractive())
    return;
  // The dialog starts in the current file's folder, or in its own default when no file is set.
  const QString Folder = FFile.FileName.isEmpty() ? QString() : QFileInfo(FFile.FileName).absolutePath();
  const QString Name = QFileDialog::getOpenFileName(this, FTitle, Folder, QtFileFilter(FFilter));
  // The load step: a file that cannot be read leaves the error line, not the
  // text of the file shown before under the new name.
  if (!Name.isEmpty())
    LoadStep(Name);
}

void TShowTextDialog::FontBtnClick()
{
  if (IsNonInteractive())
    return;
  QFontDialog Dialog(Memo->font(), this);
  Dialog.setOption(QFontDialog::MonospacedFonts);
  if (Dialog.exec() != QDialog::Accepted)
    return;
  QFont Font = Dialog.selectedFont();
  // Only fonts sized in points are clamped; a pixel-sized font reports a point size of -1 and is
  // left as it is.
  if (Font.pointSize() > 0)
    Font.setPointSize(std::clamp(Font.pointSize(), MinViewFontSize, MaxViewFontSize));
  Memo->setFont(Font);
}

void TShowTextDialog::EncBtnClick()
{
  // The current entry is the one whose Object equals FCodePage; -1 marks none.
  const auto Current = std::find_if(FCodePages.cbegin(), FCodePages.cend(),
                                    [this](const TListSelectItem& Item) { return Item.Object == FCodePage; });
  FPopupList->Assign(FCodePages, Current == FCodePages.cend() ? -1 : int(Current - FCodePages.cbegin()));
  FPopupList->ShowList(BottomLeftPosOffset(EncBtn, {0, 2}), Memo->height());
}

void TShowTextDialog::PrintBtnClick()
{
  // FPrinting blocks a second print while PrintTextLines runs.
  if (FPrinting)
    return;
  QStringList Lines = LinesOfMemoText(Memo->toPlainText());
  const QTextCursor Selection = Memo->textCursor();
  if (Selection.hasSelection() && ConfirmDialog(DialogsText("Print selected lines?"))) {
    const int First = Memo->document()->findBlock(Selection.selectionStart()).blockNumber();
    const int Last = Memo->document()->findBlock(Selection.selectionEnd()).blockNumber();
    Lines = Lines.mid(First, Last - First + 1);
  }

  QPrinter Printer(QPrinter::HighResolution);
  Printer.setDocName(windowTitle());
  // The dialog shows the orientation of the settings and lets the user
  // change it for this print.
  Printer.setPageOrientation(FPrtSettings.Orientation == poLandscape ? QPageLayout::Landscape
                                                                     : QPageLayout::Portrait);
  // With no printer name, printing goes to a PDF in the documents folder, named after the title or
  // the file's base name made valid with '_'.
  if (!FPrtSettings.PrtName.isEmpty()) {
    Printer.setPrinterName(FPrtSettings.PrtName);
  } else {
    const QString Name =
        MakeValidFileName(FTitle.isEmpty() ? QFileInfo(FFile.FileName).completeBaseName() : FTitle, u'_');
    Printer.setOutputFormat(QPrinter::PdfFormat);
    Printer.setOutputFileName(QDir(DocumentsFolder()).filePath(Name + QStringLiteral(".pdf")));
  }
  int Result = mrCancel;
  // When answered without a dialog, the answer is mrCancel, so nothing is printed.
  if (!AnswerWithoutDialog(UnattendedText(DialogsText("Print"), windowTitle()), mrCancel, Result)) {
    QPrintDialog Dialog(&Printer, this);
    Result = Dialog.exec() == QDialog::Accepted ? mrOk : mrCancel;
  }
  if (Result != mrOk)
    return;

  FPrinting = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QString Error = PrintTextLines(Printer, Lines, FPrtSettings, FTitle, FFile.FileName);
  // The wait cursor is restored before any error dialog appears.
  QApplication::restoreOverrideCursor();
  FPrinting = false;
  if (!Error.isEmpty())
    ErrorDialog(Error);
  Memo->setFocus();
}

bool TShowTextDialog::PreviewKey(QKeyEvent* Event)
{
  const int Key = Event->key();
  // The keypad flag is masked off, so keypad keys match too.
  const Qt::KeyboardModifiers Modifiers = Event->modifiers() & ~Qt::KeypadModifier;
  // Ctrl+F opens the search only while the Search button is shown.
  if (Key == Qt::Key_F && Modifiers == Qt::ControlModifier && SearchBtn->isVisible()) {
    SearchBtnClick();
    return true;
  }
  // F3 repeats the last search, and Shift+F3 repeats it in the other direction.
  if (Key == Qt::Key_F3 && (Modifiers == Qt::NoModifier || Modifiers == Qt::ShiftModifier)) {
    FindFromDialog(Modifiers == Qt::ShiftModifier);
    return true;
  }
  // Delete removes text only when the memo has the focus and a selection, and the Delete button is
  // shown.
  if (Key == Qt::Key_Delete && Modifiers == Qt::NoModifier && focusWidget() == Memo &&
      Memo->textCursor().hasSelection() && DeleteBtn->isVisible()) {
    DeleteSelection();
    return true;
  }
  return TKeldraDialog::PreviewKey(Event);
}

void TShowTextDialog::changeEvent(QEvent* Event)
{
  TKeldraDialog::changeEvent(Event);
  // On activation the focus returns to the memo unless it rests on a control in the top row.
  if (Event->type() == QEvent::ActivationChange && isActiveWindow() && !Memo->hasFocus() &&
      !pnTop->isAncestorOf(focusWidget()))
    Memo->setFocus();
}

void TShowTextDialog::LoadViewSettings(const QString& AIniName)
{
  if (AIniName.isEmpty() || !QFileInfo(AIniName).isFile())
    return;
  // Remembered so that SaveViewSettings writes back to the same file.
  FLayoutFile = AIniName;
  try {
    const TMemIniFile Ini(AIniName);
    // A file that tells no place leaves the viewer to be placed as asked.
    FLayoutRestored = Ini.ValueExists(ViewSection, QStringLiteral("Top")) &&
                      Ini.ValueExists(ViewSection, QStringLiteral("Left"));
    // Missing keys keep the current place, size and font; FontStyle defaults to 0, which clears
    // every style.
    const int Top = Ini.ReadInteger(ViewSection, QStringLiteral("Top"), y());
    const int Left = Ini.ReadInteger(ViewSection, QStringLiteral("Left"), x());
    const int Height = Ini.ReadInteger(ViewSection, QStringLiteral("Height"), height());
    const int Width = Ini.ReadInteger(ViewSection, QStringLiteral("Width"), width());
    QFont Font = Memo->font();
    const QString Name = Ini.ReadString(ViewSection, QStringLiteral("FontName"), Font.family());
    if (!Name.isEmpty())
      Font.setFamily(Name);
    Font.setPointSize(std::clamp(Ini.ReadInteger(ViewSection, QStringLiteral("FontSize"), Font.pointSize()),
                                 MinViewFontSize, MaxViewFontSize));
    ApplyFontStyleBits(Font, Ini.ReadInteger(ViewSection, QStringLiteral("FontStyle"), 0));
    Memo->setFont(Font);
    move(Left, Top);
    // The read size never falls below the minimum hint. A read error is only logged.
    resize(QSize(Width, Height).expandedTo(minimumSizeHint()));
  } catch (const EKeldraError& Error) {
    qWarning("%s", Error.what());
  }
}

void TShowTextDialog::SaveViewSettings()
{
  if (FLayoutFile.isEmpty() || !QFileInfo(FLayoutFile).isFile())
    return;
  // The file belongs to the main program too: it is read again now and only
  // this section changes.
  try {
    TMemIniFile Ini(FLayoutFile);
    Ini.WriteInteger(ViewSection, QStringLiteral("Top"), y());
    Ini.WriteInteger(ViewSection, QStringLiteral("Left"), x());
    Ini.WriteInteger(ViewSection, QStringLiteral("Height"), height());
    Ini.WriteInteger(ViewSection, QStringLiteral("Width"), width());
    const QFont Font = Memo->font();
    Ini.WriteString(ViewSection, QStringLiteral("FontName"), Font.family());
    Ini.WriteInteger(ViewSection, QStringLiteral("FontSize"), Font.pointSize());
    Ini.WriteInteger(ViewSection, QStringLiteral("FontStyle"), FontStyleBits(Font));
    Ini.UpdateFile();
  } catch (const EKeldraError& Error) {
    qWarning("%s", Error.what());
  }
}

void ShowTextFile(const QString& Title, const QString& TextDatei, const QString& PrevCap1,
                  const QString& NextCap1, const QString& SrchText1, const QString& PrevCap2,
                  const QString& NextCap2, const QString& SrchText2, const QString& Filter,
                  const QPoint& APos, int Line, TShowDlgType DlgType, TShowDlgButtons Buttons,
                  const TPrinterSettings& PrtSettings, int CodePage)
{
  // Made on first use; the settings are loaded unless APos is NoRestorePos. Quitting frees the
  // viewer, and its destructor saves the settings.
  if (!GlobalViewer()) {
    GlobalViewer() = new TShowTextDialog;
    if (APos != NoRestorePos)
      GlobalViewer()->LoadViewSettings(ViewSettingsFile());
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, GlobalViewer(), [] { FreeTextViewer(); });
  }
  // Checked again after Execute in case the viewer is gone by then.
  const QPointer<TShowTextDialog> Viewer = GlobalViewer();
  Viewer->Execute(Title, TextDatei, PrevCap1, NextCap1, SrchText1, PrevCap2, NextCap2, SrchText2, Filter,
                  APos, Line, DlgType, Buttons, PrtSettings, CodePage);
  // A modeless viewer that was already open stays open.
  if (DlgType == stModal && Viewer && !Viewer->isVisible())
    FreeTextViewer();
}

void ShowTextFileSimple(const QString& Title, const QString& FileName, const QPoint& APos,
                        TShowDlgType DlgType, TShowDlgButtons Buttons, const TPrinterSettings& PrtSettings,
                        bool AtEnd, int CodePage)
{
  ShowTextFile(Title, FileName, QString(), QString(), QString(), QString(), QString(), QString(), QString(),
               APos, AtEnd ? -1 : 1, DlgType, Buttons, PrtSettings, CodePage);
}

TShowTextDialog* TextViewer()
{
  return GlobalViewer();
}

void FreeTextViewer()
{
  // Deleting a null pointer does nothing; the destructor saves the view settings.
  delete GlobalViewer().data();
}

#include "moc_ShowMemo.cpp"
