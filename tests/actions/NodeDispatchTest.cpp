// What a double-click on each entry of the monitor tree starts: the window's tree read from
// the test server, dispatched to a recorder, and the window's own wiring of double-click and
// Enter.
#include "actions/NodeDispatch.h"
#include "app/VigiloForm.h"
#include "support/ConnectionPanel.h"
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/TestServer.h"
#include "support/TreeClicks.h"

#include <QPushButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

using testsupport::doubleClick;
using testsupport::ScratchDatabase;
using testsupport::ScriptedDialogs;
using testsupport::TestServer;

namespace {

// The umlaut is written as an escape, so the literal doesn't depend on the encoding of the source
// file. childNamed compares whole captions, so this has to equal the tree's text exactly.
const QString Sweep = QStringLiteral("DB Sweep (aufr\u00e4umen)");

// The window on the test server over TCP with the test login.
struct Window {
    // The constructor only fills in the connection panel. Each test clicks connectBtn itself, once
    // its scripted dialogs are in place.
    TVigiloFrm w;
    Window()
    {
        testsupport::fillConnectionPanel(w);
    }
};

// Looks at direct children only and returns the first whose column 0 equals the caption exactly. A
// null parent ends the loop at once and gives null, so a lookup can take the result of another one
// that may have failed; the caller has to check the final result.
QTreeWidgetItem* childNamed(QTreeWidgetItem* parent, const QString& caption)
{
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == caption)
            return parent->child(i);
    return nullptr;
}

// A top-level item has no parent, so captionOf(n->parent()) can be handed null; it then gives "-"
// instead of crashing the recorder.
QString captionOf(const QTreeWidgetItem* node) { return node ? node->text(0) : QStringLiteral("-"); }

// Writes down every operation the dispatcher starts, with the nodes named by caption and
// parent caption.
struct Recorder : actions::NodeActions {
    // Compared as a whole list, so a missing, surplus or misplaced call fails the case.
    QStringList calls;
    void ViewServerLog() override { calls << "ViewServerLog"; }
    // Brackets keep empty arguments visible: a category gives "ShowMetadata <path>/Domains domains
    // [] []". All five values go into one arg() call, which substitutes in a single pass, so a
    // percent sign in a caption is not taken for a placeholder.
    void ShowMetadata(QTreeWidgetItem* n, fb::MetadataKind k, const QString& name, const QString& text) override
    {
        calls << QStringLiteral("ShowMetadata %1/%2 %3 [%4] [%5]")
                     .arg(captionOf(n->parent()), captionOf(n), fb::metadataKindName(k), name, text);
    }
    // The returned text is recognisable on purpose: for CUSTOMER it is "templates of CUSTOMER",
    // which has to turn up as the last argument of the ShowMetadata call that follows. That shows
    // the dispatcher passes the result on.
    QString BuildTableSqlTemplates(QTreeWidgetItem* db, const QString& table) override
    {
        calls << QStringLiteral("BuildTableSqlTemplates %1 %2").arg(captionOf(db), table);
        return "templates of " + table;
    }
    void ShowDatabaseStatistics(const QString& db) override { calls << "ShowDatabaseStatistics " + db; }
    void SweepDatabase(const QString& db) override { calls << "SweepDatabase " + db; }
    // Notes the parent's caption, not the node's own: for a "Tables" entry directly below a
    // database that would be the database path.
    void LoadTableNames(QTreeWidgetItem* n) override { calls << "LoadTableNames " + captionOf(n->parent()); }
    void LoadServerUsers() override { calls << "LoadServerUsers"; }
    void EditServerUser(QTreeWidgetItem* n) override { calls << "EditServerUser " + captionOf(n); }
};

} // namespace

TEST(NodeDispatch, EachEntryStartsItsRowsInOrder)
{
    ScratchDatabase db("dispatch.fdb");
    // Held until the end of the test; declared after db, so it is destroyed before it.
    fb::Attachment keep = db.attach();   // so that the server lists it
    ScriptedDialogs dialogs;
    Window win;
    TVigiloFrm& w = win.w;
    w.connectBtn()->click();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();

    const QString path = QString::fromStdString(db.path());
    QTreeWidgetItem* dbNode = childNamed(w.attachedDatabasesNode(), path);
    ASSERT_TRUE(dbNode);
    QTreeWidgetItem* tables = childNamed(dbNode, "Tables");
    ASSERT_TRUE(tables);
    // Entries whose captions meet the rows by chance: tables named like a category and like
    // "Tables", an attached user named like a category, registered users.
    auto add = [](QTreeWidgetItem* parent, const QString& caption) {
        // The parent item takes ownership, and the new entry is appended behind the existing ones,
        // so the child(0) and child(1) lookups below still meet the lines they mean.
        return new QTreeWidgetItem(parent, QStringList{caption});
    };
    // Childless, named "Tables" and below a "Tables" entry, so it matches both as a table and as
    // an unloaded category. Its database is the grandparent, "/other.fdb".
    QTreeWidgetItem* tableNamedTables = add(add(add(w.attachedDatabasesNode(), "/other.fdb"), "Tables"), "Tables");
    // From here on "Tables" has children, which is why its own row below expects no call; without
    // them it would ask for the table names.
    add(tables, "CUSTOMER");
    add(tables, "Domains");
    add(w.attachedUsersNode(), "Trigger");
    add(w.serverUsersNode(), "Domains");

    struct Case {
        QTreeWidgetItem* node;
        QStringList calls;
    };
    // A missing entry is recorded as a failure but doesn't stop the test: ASSERT_TRUE can't be
    // used in a function that returns a value. The loop skips the null node and checks the
    // remaining cases.
    auto node = [&](QTreeWidgetItem* parent, const QString& caption) {
        QTreeWidgetItem* n = childNamed(parent, caption);
        EXPECT_TRUE(n) << caption.toStdString();
        return n;
    };
    const QString on = path + "/";
    // The captions added above show how far a name alone decides: a table "Domains" starts both
    // the category's call and the table's two, an attached user "Trigger" starts the category's
    // call, but a registered user "Domains" starts only EditServerUser. The recorder changes
    // nothing in the tree, so no case affects a later one.
    const std::vector<Case> cases = {
        {w.serverPropertiesNode(), {}},
        {node(w.serverPropertiesNode(), "Version"), {}},
        {node(w.serverPropertiesNode(), "Version")->child(0), {}},
        {node(w.serverPropertiesNode(), "Configuration"), {}},
        {node(w.serverPropertiesNode(), "View Logfile"), {"ViewServerLog"}},
        {w.attachedDatabasesNode(), {}},
        {w.attachedDatabasesNode()->child(0), {}},   // the summary line
        {dbNode, {}},
        {dbNode->child(0), {}},                    // the header lines
        {dbNode->child(1), {}},
        {node(dbNode, "Domains"), {"ShowMetadata " + on + "Domains domains [] []"}},
        {node(dbNode, "Indexes"), {"ShowMetadata " + on + "Indexes indexes [] []"}},
        {node(dbNode, "Views"), {"ShowMetadata " + on + "Views views [] []"}},
        {node(dbNode, "Stored Procedures"), {"ShowMetadata " + on + "Stored Procedures procedures [] []"}},
        {node(dbNode, "Trigger"), {"ShowMetadata " + on + "Trigger triggers [] []"}},
        {node(dbNode, "Generators"), {"ShowMetadata " + on + "Generators generators [] []"}},
        {node(dbNode, "External Functions"), {"ShowMetadata " + on + "External Functions functions [] []"}},
        {node(dbNode, "Exceptions"), {"ShowMetadata " + on + "Exceptions exceptions [] []"}},
        {node(dbNode, "Blob Filters"), {"ShowMetadata " + on + "Blob Filters filters [] []"}},
        {node(dbNode, "Roles"), {"ShowMetadata " + on + "Roles roles [] []"}},
        {node(dbNode, "Foreign Keys"), {"ShowMetadata " + on + "Foreign Keys foreign-keys [] []"}},
        {node(dbNode, "View all Metadata"), {"ShowMetadata " + on + "View all Metadata database [] []"}},
        {node(dbNode, "DB Statistik"), {"ShowDatabaseStatistics " + path}},
        {node(dbNode, Sweep), {"SweepDatabase " + path}},
        {tables, {}},   // it has children
        {node(tables, "CUSTOMER"),
         {"BuildTableSqlTemplates " + path + " CUSTOMER",
          "ShowMetadata " + on + "Tables table [CUSTOMER] [templates of CUSTOMER]"}},
        {node(tables, "Domains"),
         {"ShowMetadata Tables/Domains domains [] []", "BuildTableSqlTemplates " + path + " Domains",
          "ShowMetadata " + on + "Tables table [Domains] [templates of Domains]"}},
        {tableNamedTables,
         {"BuildTableSqlTemplates /other.fdb Tables", "ShowMetadata /other.fdb/Tables table [Tables] [templates of Tables]",
          "LoadTableNames Tables"}},
        {node(dbNode, TestServer::get().login.user.c_str()), {}},   // a user attached to the database
        {node(w.attachedUsersNode(), TestServer::get().login.user.c_str()), {}},
        {node(w.attachedUsersNode(), "Trigger"), {"ShowMetadata Attached Users/Trigger triggers [] []"}},
        {w.serverUsersNode(), {"LoadServerUsers"}},
        {node(w.serverUsersNode(), "Domains"), {"EditServerUser Domains"}},
    };
    for (const Case& c : cases) {
        if (!c.node)
            continue;
        SCOPED_TRACE(captionOf(c.node).toStdString());
        // A fresh recorder for each case, so calls can't carry over into the next comparison.
        Recorder r;
        w.treeView()->setCurrentItem(c.node);
        actions::TreeViewDblClick(true, w.treeView(), w.serverUsersNode(), r);
        EXPECT_EQ(r.calls, c.calls);
    }

    // Nothing while disconnected or without a selected entry.
    Recorder r;
    // "Domains" starts ShowMetadata in the cases above, so silence here can only come from the
    // false passed as the connected flag.
    w.treeView()->setCurrentItem(node(dbNode, "Domains"));
    actions::TreeViewDblClick(false, w.treeView(), w.serverUsersNode(), r);
    // Clearing the selection leaves the current item in place. "Domains" is still current, so this
    // call stays silent only if the dispatcher goes by the selection.
    w.treeView()->clearSelection();
    actions::TreeViewDblClick(true, w.treeView(), w.serverUsersNode(), r);
    EXPECT_TRUE(r.calls.isEmpty()) << r.calls.join('\n').toStdString();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
    w.disconnectBtn()->click();
}

// The window starts the dispatcher on a double-click and on Enter, and only while connected.
TEST(NodeDispatch, DoubleClickAndEnterRunTheSelectedEntrysAction)
{
    ScratchDatabase db("dispatch_keys.fdb");
    // Created in the order B, A, so finding A_TABLE first below shows that the names are not
    // listed in creation order.
    db.execute("create table B_TABLE (ID integer);\ncreate table A_TABLE (ID integer);\n");
    fb::Attachment keep = db.attach();
    ScriptedDialogs dialogs;
    Window win;
    TVigiloFrm& w = win.w;
    w.show();
    // Mouse and key events are sent to the real tree view below, so the window has to be on screen
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.connectBtn()->click();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
    QTreeWidgetItem* dbNode = childNamed(w.attachedDatabasesNode(), QString::fromStdString(db.path()));
    ASSERT_TRUE(dbNode);
    // A child of a collapsed entry has no row on screen that could be double-clicked.
    dbNode->setExpanded(true);
    QTreeWidgetItem* tables = childNamed(dbNode, "Tables");

    doubleClick(w.treeView(), tables);
    // Fatal on failure, because the next line dereferences the first child.
    ASSERT_EQ(tables->childCount(), 2) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(tables->child(0)->text(0), "A_TABLE");

    // Enter on "Domains" of a database without domains: the message, no window.
    w.treeView()->setFocus();
    w.treeView()->setCurrentItem(childNamed(dbNode, "Domains"));
    QTest::keyClick(w.treeView(), Qt::Key_Return);
    // The recorded messages are not cleared afterwards, so this one is still counted at the end of
    // the test.
    EXPECT_EQ(dialogs.texts(), QStringList{"Keine Metadaten vorhanden."});

    // Disconnected: an entry that would load table names does nothing.
    w.disconnectBtn()->click();
    // A childless "Tables" below a database entry, like the one whose double-click loaded two
    // names above; only the connection is different now. It is added after the disconnect, and the
    // tree owns it.
    auto* lone = new QTreeWidgetItem(new QTreeWidgetItem(w.attachedDatabasesNode(), QStringList{"/x.fdb"}),
                                     QStringList{"Tables"});
    // Both ancestors have to be expanded before the new entry has a row to click.
    w.attachedDatabasesNode()->setExpanded(true);
    lone->parent()->setExpanded(true);
    w.treeView()->setCurrentItem(lone);
    QTest::keyClick(w.treeView(), Qt::Key_Return);
    doubleClick(w.treeView(), lone);
    EXPECT_EQ(lone->childCount(), 0);
    // Still the single message from Enter on "Domains": neither the key nor the double-click added
    // one while disconnected.
    EXPECT_EQ(dialogs.messages.size(), 1u) << dialogs.texts().join('\n').toStdString();
}

VIGILO_QT_TEST_MAIN()
