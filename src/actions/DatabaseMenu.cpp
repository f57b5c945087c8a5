/*
 * Offers the work that can be started on one database as a popup menu driven by a single table.
 * fillDatabaseMenu turns the table into actions that carry their table index, and ShowDatabaseMenu
 * uses the index of the chosen action to find the function to run. A new kind of work needs only a
 * new row in the table.
 */
#include "actions/DatabaseMenu.h"

#include "actions/BackupDialog.h"
#include "actions/PropertiesDialog.h"
#include "actions/RestoreDialog.h"
#include "actions/SessionsWindow.h"
#include "actions/ShutdownDialog.h"
#include "actions/StatisticsAnalysis.h"
#include "actions/TraceWindow.h"
#include "actions/TransactionHealthDlg.h"
#include "actions/ValidationDialog.h"

#include <QMenu>

namespace actions {

// The table is built on the first call and not changed afterwards, so an index stored in an action
// stays valid until the menu closes. The flag true opens a group: here separators come before
// Statistics analysis, Backup and Shutdown.
const std::vector<DatabaseMenuEntry>& databaseMenuEntries()
{
    // Who works on it now and what it runs; what its statistics say; its copies and checks; its state.
    static const std::vector<DatabaseMenuEntry> entries = {
        {QStringLiteral("Transaction health\u2026"),
         [](const ActionContext& context, const QString& databasePath) { ShowTransactionHealth(context, databasePath); }},
        {QStringLiteral("Sessions\u2026"),
         [](const ActionContext& context, const QString& databasePath) { ShowSessions(context, databasePath); }},
        {QStringLiteral("Trace slow statements\u2026"),
         [](const ActionContext& context, const QString& databasePath) { ShowTrace(context, databasePath); }},
        {QStringLiteral("Statistics analysis\u2026"),
         [](const ActionContext& context, const QString& databasePath) { ShowStatisticsAnalysis(context, databasePath); },
         true},
        {QStringLiteral("Backup\u2026"), &ShowBackup, true},
        {QStringLiteral("Restore\u2026"), &ShowRestore},
        {QStringLiteral("Validate\u2026"), &ShowValidation},
        {QStringLiteral("Shutdown\u2026"), &ShowShutdown, true},
        {QStringLiteral("Bring online\u2026"), &ShowOnline},
        {QStringLiteral("Properties\u2026"), &ShowProperties},
    };
    return entries;
}

void fillDatabaseMenu(QMenu& menu)
{
    const std::vector<DatabaseMenuEntry>& entries = databaseMenuEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
        // The test on i keeps a separator off the top of the menu if the first entry should ever
        // start a group.
        if (entries[i].startsGroup && i > 0)
            menu.addSeparator();
        // The index travels with the action because separators are actions too and shift
        // positions: Backup is entry 4 but the seventh item of the menu.
        menu.addAction(entries[i].text)->setData(static_cast<qulonglong>(i));
    }
}

void ShowDatabaseMenu(const std::function<ActionContext()>& context, const QString& databasePath,
                      const QPoint& globalPos, QWidget* parent)
{
    if (databaseMenuEntries().empty())
        return;
    QMenu menu(parent);
    menu.setObjectName(QStringLiteral("DatabaseMenu"));
    fillDatabaseMenu(menu);
    // Blocks until the menu closes and returns null when it is dismissed without a choice. The
    // action belongs to the menu, so it may be used only while the menu exists.
    const QAction* chosen = menu.exec(globalPos);
    if (!chosen)
        return;
    // The context is fetched only now, because the session may have changed or ended while the
    // menu was open.
    databaseMenuEntries()[chosen->data().toULongLong()].run(context(), databasePath);
}

} // namespace actions
