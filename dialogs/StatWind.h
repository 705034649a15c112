#pragma once

#include "dialogs/TKeldraDialog.h"

#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;
class TNewProgressBar;

// Path as shown in MaxWidth pixels: unchanged when TextWidth(Path) fits;
// otherwise the folders before the last component are replaced by "...",
// nearest first, keeping as many leading folders as fit ("/home/.../file");
// failing that ".../" and the last component, which is never cut.
QString ShortenPathToWidth(const QString& Path, int MaxWidth,
                           const std::function<int(const QString&)>& TextWidth);

// Label shows Path within Width pixels of its font: ShortenPathToWidth, then
// cut at its end when even that is too wide; a shortened path has the whole
// path as the label's tool tip.
void ShowPathInWidth(QLabel* Label, const QString& Path, int Width);

// A small modeless window that tells what a long operation is doing: a title,
// a status line, an information line, a progress bar and, when the operation
// may be broken off, a Cancel button. Cancel (or Escape) only sets Stopped;
// the working code polls it while it lets events run. One instance lives for
// the program's run; closing it only hides it.
class TStatusWindow : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TStatusWindow(QWidget* Parent = nullptr);

  // Shows the window at APos (or updates it when it is shown) and clears
  // Stopped. Titel becomes the caption, except that an empty Titel keeps the
  // caption of a shown window. Stat is the status line as it is (shortened
  // at its end, with a tool tip, when it is too long); the
  // information line is emptied. AllowBreak shows Cancel. Only a hidden
  // window takes AInterval: > 0 a running bar stepping every AInterval ms,
  // < 0 a position bar at 0, 0 no bar.
  void ShowStatus(const QPoint& APos, const QString& Titel, const QString& Stat, bool AllowBreak,
                  int AInterval);

  // True once Cancel was pressed since the last ShowStatus.
  bool Stopped() const { return FStopped; }
  // The caption of the Cancel button, for an operation whose break-off is
  // called otherwise ("Stop").
  void SetBreakCaption(const QString& Caption);

  // The status and the information line, shortened as paths to the width of
  // the progress bar ("..." for folders, then at the end); a shortened line
  // shows the whole text as its tool tip.
  void SetStatus(const QString& Value);
  void SetInfo(const QString& Value);

  // The bar's position, clamped to the bar's Min and Max.
  void SetProgress(std::int64_t Value);

  // The bar, for its range.
  TNewProgressBar* ProgressBar() const { return FProgressBar; }

protected:
  // Keys pass to the controls; F11 shows no hint here.
  bool PreviewKey(QKeyEvent*) override { return false; }
  void resizeEvent(QResizeEvent* Event) override;
  // The close box is Cancel: it sets Stopped and leaves the window open.
  void closeEvent(QCloseEvent* Event) override;

private:
  void SetPathText(QLabel* Label, const QString& Value);
  void ArrangeControls(int Width);

  QLabel* StatusLabel;
  QLabel* ProgLabel;
  TNewProgressBar* FProgressBar;
  QPushButton* btnCancel;
  bool FStopped = false;
};
