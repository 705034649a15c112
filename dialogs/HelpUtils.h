#pragma once

#include <QString>

// The suite's help: a folder of HTML pages beside the program, opened in the
// desktop's browser. Topics name a page with an optional anchor, such as
// "keldra-sched.html#tasks".

// The help folder: the program folder + the translated name "keldrae-help"
// (a translation may name another folder) when that folder exists, else the
// program folder + "keldrae-help".
QString HelpFileName();

// Opens Topic (its page in the help folder, at its anchor), or the help
// folder itself for an empty Topic. Returns an empty text on success, else
// the translated "Help is not available on this system!" for the caller to
// show in its error box: when the folder or the page is missing, or the
// desktop cannot open it. Never throws.
QString ShowHelpTopic(const QString& Topic);

// What "Help" and F1 do in every program: ShowHelpTopic, and its error, when
// there is one, in the suite's error box.
void ShowProgramHelp(const QString& Topic);
