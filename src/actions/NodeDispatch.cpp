#include "actions/NodeDispatch.h"

#include "monitor/MonitorTree.h"

#include <QPersistentModelIndex>
#include <QTreeWidget>

namespace actions {

namespace {

using fb::MetadataKind;

// The captions that show DDL, in the order they are tested.
struct MetadataRow {
    const char* caption;
    MetadataKind kind;
};
constexpr MetadataRow MetadataRows[] = {
    {"Domains", MetadataKind::Domains},
    {"Indexes", MetadataKind::Indexes},
    {"Views", MetadataKind::Views},
    {"Stored Procedures", MetadataKind::StoredProcedures},
    {"Trigger", MetadataKind::Triggers},
    {"Generators", MetadataKind::Generators},
    {"External Functions", MetadataKind::ExternalFunctions},
    {"Exceptions", MetadataKind::Exceptions},
    {"Blob Filters", MetadataKind::BlobFilters},
    {"Roles", MetadataKind::Roles},
    {"Foreign Keys", MetadataKind::ForeignKeys},
    {"View all Metadata", MetadataKind::Database},
};

const QString TablesCaption = QStringLiteral("Tables");
const QString StatisticsCaption = QStringLiteral("DB Statistik");
const QString SweepCaption = QStringLiteral("DB Sweep (aufr\u00e4umen)");

} // namespace

void TreeViewDblClick(bool connected, QTreeWidget* tree, const QTreeWidgetItem* serverUsersNode, NodeActions& actions)
{
    if (!connected)
        return;
    QTreeWidgetItem* node = tree->selectedItems().value(0);
    if (!node)
        return;
    if (node == serverUsersNode)
        actions.LoadServerUsers();
    QTreeWidgetItem* parent = node->parent();
    if (parent && parent == serverUsersNode) {
        actions.EditServerUser(node);
        return;
    }

    // Every row is tested, also after one matched; the rows that work on a database take the
    // node's parent as the database node. Some actions let events through while they wait
    // for the server, and a refresh or Disconnect meanwhile deletes the node: the rows after
    // such an action run only while the node is still in the tree.
    const QString caption = node->text(0);
    const QPersistentModelIndex entry(tree->indexFromItem(node));
    auto gone = [&entry] { return !entry.isValid(); };

    if (caption == monitor::ViewLogfileCaption)
        actions.ViewServerLog();
    if (!parent)
        return;
    for (const MetadataRow& row : MetadataRows) {
        if (gone())
            return;
        if (caption == QLatin1String(row.caption))
            actions.ShowMetadata(node, row.kind, QString(), QString());
    }
    if (!gone() && caption == StatisticsCaption)
        actions.ShowDatabaseStatistics(parent->text(0));
    if (!gone() && caption == SweepCaption)
        actions.SweepDatabase(parent->text(0));
    if (!gone() && parent->text(0) == TablesCaption && parent->parent()) {
        // A table: its DDL with the templates below, shown for the "Tables" node so that the
        // database is the node above that.
        const QString templates = actions.BuildTableSqlTemplates(parent->parent(), caption);
        if (!gone())
            actions.ShowMetadata(parent, MetadataKind::Table, caption, templates);
    }
    if (!gone() && caption == TablesCaption && node->childCount() == 0)
        actions.LoadTableNames(node);
}

} // namespace actions
