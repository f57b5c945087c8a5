/*
 * Turns the configured tools into menu entries and starts the one chosen. An entry carries only
 * its tool's index; a click passes it through ToolItemClick to LaunchTool, which reads the tool
 * afresh from the store. ToolTitleList and the store must therefore number the tools alike.
 */
#include "tools/ToolsMenu.h"

#include "platform/Dialogs.h"
#include "platform/ErrorDisplay.h"
#include "platform/ProcessLaunch.h"
#include "tools/ToolStore.h"
#include "tools/frmuTools.h"

#include <QAction>
#include <QLocale>
#include <QMenu>

namespace {

QString caption(const QAction* item) { return item->isSeparator() ? QStringLiteral("-") : item->text(); }

} // namespace

bool SameMenuCaption(const QString& a, const QString& b)
{
    const QLocale locale;
    QString x = a, y = b;
    x.remove(QLatin1Char('&'));
    y.remove(QLatin1Char('&'));
    return locale.toLower(x) == locale.toLower(y);
}

void ToolsMenuClick(QMenu* toolsMenu, int fixedItemCount)
{
    const QList<QAction*> items = toolsMenu->actions();
    // The separator of the last run lies behind the fixed items too, so it goes with the old
    // entries.
    for (qsizetype i = items.size() - 1; i >= fixedItemCount; --i) {
        toolsMenu->removeAction(items[i]);
        delete items[i];
    }
    if (ToolTitleList.isEmpty())
        return;
    toolsMenu->addSeparator();
    for (int j = 0; j < ToolTitleList.size(); ++j) {
        const QString& title = ToolTitleList[j];
        // Fetched again for each title, so entries just added count as well: of two tools with the
        // same title only the first gets an entry.
        const QList<QAction*> present = toolsMenu->actions();
        if (std::any_of(present.begin(), present.end(),
                        [&](const QAction* item) { return SameMenuCaption(caption(item), title); }))
            continue;
        auto* item = new QAction(title, toolsMenu);
        // The index in the list, not the place in the menu: when tool 1 is skipped, the entry
        // after tool 0 carries 2.
        item->setData(j);
        QObject::connect(item, &QAction::triggered, item,
                         [item] { platform::guarded([item] { ToolItemClick(item); }); });
        toolsMenu->addAction(item);
    }
}

void ToolItemClick(const QAction* item) { LaunchTool(item->data().toInt()); }

void LaunchTool(int index)
{
    const ToolEntry tool = ReadToolEntry(index);
    const QString commandLine = ToolCommandLine(tool);
    // A value means failure and holds the system's reason; an empty optional means the program was
    // started.
    if (const std::optional<QString> failure = platform::startDetached(commandLine, tool.WorkingDir))
        platform::showMessage(platform::MsgKind::Plain, QStringLiteral("Unable to launch external tool ") + *failure
                                                            + QStringLiteral("\r\n") + QStringLiteral("Command: ")
                                                            + commandLine);
}

void KonfigurierenClick(QWidget* parent)
{
    TfrmTools dialog(parent);
    dialog.exec();
}
