#pragma once

#include <QString>

class QAction;
class QMenu;
class QWidget;

// The Tools menu of the main window: its fixed items (the command "Konfigurieren")
// followed, while tools are configured, by a separator and one entry per tool.

// Rebuilds the entries after the first fixedItemCount items from ToolTitleList. An
// entry carries its tool's index as data (QAction::data); a title whose caption matches
// an item already in the menu (letter case and "&" marks ignored; the separator counts
// as "-") gets no entry. Runs each time the menu is about to show.
void ToolsMenuClick(QMenu* toolsMenu, int fixedItemCount);

// Starts the tool of an entry that ToolsMenuClick made. A failed start is reported in
// a message box with the system's reason and the command line.
void ToolItemClick(const QAction* item);

// Starts tool index (what ToolItemClick does for its entry).
void LaunchTool(int index);

// The command "Konfigurieren": the tools dialog, modal.
void KonfigurierenClick(QWidget* parent);

// True when two menu captions match: equal without regard to letter case after every
// "&" has been removed from both.
bool SameMenuCaption(const QString& a, const QString& b);
