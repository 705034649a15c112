#pragma once

// What the picture programs share: the output folder named by their only
// argument, the light and the dark style in turn, and one line for each
// picture, its file name or why there is none. Run through a screenshots.sh,
// which provides a virtual display.

#include "common/Translate.h"
#include "dialogs/StyleUtils.h"

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>

// Makes Folder/home the home and Folder/home/.config the settings folder,
// before the application starts, so that the pictures neither show nor
// change the user's own settings. Gives the home.
inline QString UseShotHome(const QString& Folder)
{
  const QString Home = Folder + QStringLiteral("/home");
  QDir().mkpath(Home);
  setenv("HOME", qPrintable(Home), 1);
  setenv("XDG_CONFIG_HOME", qPrintable(Home + QStringLiteral("/.config")), 1);
  return Home;
}

class TShots
{
public:
  QDir Folder;
  // The first part of every file name: "light", "dark", "light-german".
  QString Variant;
  int Failures = 0;

  // Takes the folder from the only argument and creates it. 0, or the exit
  // code after the reason was printed: 2 for a wrong argument count, 1 when
  // the folder cannot be created.
  int Open(int argc, char** argv)
  {
    if (argc != 2) {
      std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
      return 2;
    }
    Folder.setPath(QString::fromLocal8Bit(argv[1]));
    if (!Folder.mkpath(QStringLiteral("."))) {
      std::fprintf(stderr, "cannot create %s\n", argv[1]);
      return 1;
    }
    return 0;
  }

  // Runs Shoot in the light and then in the dark style, with Variant set.
  void InBothStyles(const std::function<void()>& Shoot)
  {
    for (const bool Dark : {false, true}) {
      ApplyDarkStyle(Dark);
      Variant = QLatin1String(Dark ? "dark" : "light");
      Shoot();
    }
  }

  // Runs Shoot in the light and the dark style, then in the light style in
  // German with the catalogs of LocaleFolder (Variant "light-german"); the
  // language is English again afterwards.
  void InStylesAndGerman(const QString& LocaleFolder, const std::function<void()>& Shoot)
  {
    InBothStyles(Shoot);
    ApplyDarkStyle(false);
    UseLanguage(QStringLiteral("de"), {LocaleFolder});
    Variant = QStringLiteral("light-german");
    Shoot();
    UseLanguage(QString(), {});
  }

  // <Folder>/<Variant>-<Name>.png
  QString FileName(const QString& Name) const
  {
    return Folder.filePath(Variant + u'-' + Name + QStringLiteral(".png"));
  }

  // Prints FileName, or that there is no picture of it and counts a failure.
  bool Report(bool Saved, const QString& FileName)
  {
    if (Saved) {
      std::printf("%s\n", qPrintable(FileName));
    } else {
      std::fprintf(stderr, "no picture of %s\n", qPrintable(FileName));
      ++Failures;
    }
    return Saved;
  }

  // The widget as it paints itself, into FileName.
  bool Save(QWidget& Widget, const QString& FileName)
  {
    return Report(Widget.grab().save(FileName), FileName);
  }

  int ExitCode() const { return Failures == 0 ? 0 : 1; }
};
