#pragma once

#include <QDateTime>
#include <QString>

#include <array>

// Placeholders are words between two "%" that names and paths of task files
// and settings may hold. The tables are also the vocabulary the placeholder
// picker offers, in this order. Entries are lower case; searching and
// replacing ignore case.

// Expanded by ExpandDatePlaceholders.
extern const std::array<const char*, 14> DatePlaceholders;
extern const std::array<const char*, 11> TimePlaceholders;
// Expanded by ExpandPathPlaceholders.
extern const std::array<const char*, 11> PathPlaceholders;
extern const std::array<const char*, 10> EnvPlaceholders;
// Only offered: the main backup program and the device program expand them.
extern const std::array<const char*, 8> ReportPlaceholders;
extern const std::array<const char*, 13> DevicePlaceholders;
// Commands the main backup program runs before and after a backup.
extern const std::array<const char*, 10> CommandPlaceholders;
// A task's log file name, expanded in this order by the task-path helpers.
extern const std::array<const char*, 10> LogNamePlaceholders;

// Text with the date, time and counter placeholders replaced by the values of
// Now (local time). The cyclic counters %d#n%, %w#n%, %m#n%, %v#n% count the
// day of the year, the ISO week, the month and Counter through 1..n, and are
// expanded only when Counter is above 0. "%volume%", "%mode%" and the literal
// counter patterns are removed.
QString ExpandDatePlaceholders(const QString& Text, int Counter, const QDateTime& Now);
QString ExpandDatePlaceholders(const QString& Text, int Counter);

// Path with the folder, user and environment placeholders replaced; folders
// without their trailing '/'. "%user%" and "%computer%" are removed. A value
// left empty takes one '/' after it along, so a relative path never becomes
// one rooted at '/'. Folders that only Windows has (program files, all users,
// favorites) come from the environment variable of that name when it is set
// and are otherwise left unexpanded.
QString ExpandPathPlaceholders(const QString& Path);

// The leading folders of Path that hold no "%", each with its '/':
// '/backup/%date%/mail' gives '/backup/'; a Path without "%" is returned as is.
QString DropUnresolvedPathParts(const QString& Path);

// Text with every "." removed (day and month names).
QString RemoveDots(const QString& Text);
