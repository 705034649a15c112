#pragma once

#include <QIcon>
#include <QString>

// The suite's own icons (resources/icons), by their names: the programs'
// ("keldra-restore", "keldra-mail", "keldra-starter", "keldra-watchdog",
// "keldra-device"), the device task's shortcut ("keldra-device-task"), and
// KeldraWatchdog's tray states and watch-list marks ("keldra-watchdog-off",
// "-wait", "-run", "-invalid").
//
// An icon is looked up by its name in the desktop's icon theme, so that a
// theme may draw it anew and an installed suite shows the icons it
// installed; where the theme has none (the build tree, a desktop that
// searches no folder of the suite) the copy built into the program stands
// in. The theme is also searched in <program folder>/../share/icons, where
// an installed suite keeps its icons, whether or not the desktop searches
// that folder. Null for a name that is neither in the theme nor built in.
QIcon SuiteIcon(const QString& Name);

// Whether the program's built-in copy of Name exists (a suite icon's name).
bool HasBuiltInSuiteIcon(const QString& Name);
