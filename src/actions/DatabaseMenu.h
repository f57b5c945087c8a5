#pragma once

#include "actions/ActionContext.h"

#include <QString>

#include <functional>
#include <vector>

class QMenu;
class QPoint;
class QWidget;

// The context menu of a database entry of the monitor tree (right mouse button or the
// keyboard's menu key): work on one database beyond what a double-click starts. Each kind
// of work adds its entry to databaseMenuEntries(); the window only asks for the menu.
namespace actions {

struct DatabaseMenuEntry {
    QString text;   // the menu's text, with "…" where the entry opens a window
    // Runs the work for the database (its path as the server reported it). Errors leave
    // for the error display.
    std::function<void(const ActionContext& context, const QString& databasePath)> run;
    bool startsGroup = false;   // a separator comes before it
};

// The entries in the order the menu shows them.
const std::vector<DatabaseMenuEntry>& databaseMenuEntries();

// The menu of the entries; each action's data is the entry's index.
void fillDatabaseMenu(QMenu& menu);

// Shows the menu at a place on the screen (parented to the context's owner) and, once it
// has closed, runs the entry chosen with the context as it is then. Nothing when there
// are no entries. Errors leave for the error display.
void ShowDatabaseMenu(const std::function<ActionContext()>& context, const QString& databasePath,
                      const QPoint& globalPos, QWidget* parent);

} // namespace actions
