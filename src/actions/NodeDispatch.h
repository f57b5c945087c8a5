#pragma once

// What a double-click (or Enter) on an entry of the monitor tree does. The dispatcher knows
// the entries only by their caption and their parent's caption (and the "Server Users
// Security" root by identity); the operations it starts are the main window's.

#include "fb/Extract.h"

#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

namespace actions {

// The operations the dispatcher starts. Captions and nodes are the tree's; a database node's
// caption is the database's path as the server reported it.
class NodeActions {
public:
    virtual ~NodeActions() = default;

    // "View Logfile": the server log streamed into a text window.
    virtual void ViewServerLog() = 0;
    // The DDL of a kind of object of the database that is the category node's parent, with
    // further text below it (the templates of a table).
    virtual void ShowMetadata(QTreeWidgetItem* categoryNode, fb::MetadataKind kind, const QString& objectName,
                              const QString& textToAppend) = 0;
    // The insert, select, update and delete templates of a table of the database node's
    // database; empty text when they could not be built (the failure was shown).
    virtual QString BuildTableSqlTemplates(QTreeWidgetItem* databaseNode, const QString& table) = 0;
    // "DB Statistik": the statistics dialog for a database.
    virtual void ShowDatabaseStatistics(const QString& databaseName) = 0;
    // "DB Sweep (aufräumen)": sweeps a database after confirmation.
    virtual void SweepDatabase(const QString& databaseName) = 0;
    // "Tables" without children: one child per user table of the database.
    virtual void LoadTableNames(QTreeWidgetItem* tablesNode) = 0;
    // "Server Users Security": its children become the users registered on the server.
    virtual void LoadServerUsers() = 0;
    // A registered user under "Server Users Security": the user information dialog.
    virtual void EditServerUser(QTreeWidgetItem* userNode) = 0;
};

// Runs the actions of the tree's selected node. Nothing runs while disconnected or without
// a selected node. The node's caption is tested against every row in turn and each row
// that matches runs, so a table named like a category also runs that category's action
// with the table's own parent taken as the database node.
void TreeViewDblClick(bool connected, QTreeWidget* tree, const QTreeWidgetItem* serverUsersNode,
                      NodeActions& actions);

} // namespace actions
