#pragma once

#include <QString>

class QComboBox;

// A combo box's history is its item list, most recent first, limited by the
// box's drop-down count (maxVisibleItems), kept in an INI section as
// History0, History1, ... (see ListUtils.h). The helpers make the box
// editable and set its style by the number of items: with two or more an
// edit field with a drop-down list, otherwise a plain edit field. Qt has no
// combo style without a drop-down button; for a plain edit field the box gets
// a style of its own (the application's style at that time) that gives the
// button no room, so a mouse click finds no list to open. Keyboard shortcuts
// still open the list of the one item there may be.

// Loads the box's items from Section of FileName (LoadHistoryFromFile with
// prefix "History"; a negative Count is the drop-down count); a section that
// does not exist leaves the items as they are. Then selects the first item,
// when there is one, and sets the style.
void LoadComboHistory(const QString& FileName, const QString& Section, QComboBox* Box, int Count,
                      bool Unescape);

// Saves the box's first Count items (a negative Count is the drop-down count)
// into Section of FileName (SaveHistoryToFile with prefix "History"). Throws
// EWriteError when the file cannot be saved.
void SaveComboHistory(const QString& FileName, const QString& Section, bool Erase, QComboBox* Box, int Count,
                      bool Escape);

// Puts Text on top of the box's items (InsertIntoHistory with the drop-down
// count), selects the first item when there is one and sets the style. An
// empty Text changes no item.
void AddToComboHistory(QComboBox* Box, const QString& Text);

// AddToComboHistory with the box's current text.
void AddComboTextToHistory(QComboBox* Box);

// Gives an editable box the plain edit-field style (Simple) or its drop-down
// list back.
void SetSimpleComboStyle(QComboBox* Box, bool Simple);
