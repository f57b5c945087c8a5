#include "settings/ServerHistoryBox.h"

#include "platform/AtomicFile.h"
#include "settings/VigiloGlb.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>

namespace {

// The history file that LoadServerHistory could not take in; it is not replaced at exit.
QString g_unreadHistoryFile;

// The box's items as a list.
QStringList items(const QComboBox* box)
{
    QStringList out;
    out.reserve(box->count());
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Changes the box's items without touching the text typed in its edit field (a box
// that gets its first item would otherwise show that item).
template <typename F>
void keepingEditText(QComboBox* box, F&& change)
{
    const bool editable = box->isEditable();
    const QString text = box->currentText();
    change();
    if (editable && box->currentText() != text) {
        box->setCurrentIndex(-1);
        box->setEditText(text);
    }
}

} // namespace

void LoadServerHistory(QComboBox* list)
{
    g_unreadHistoryFile.clear();
    const QFileInfo info(ServerHistoryFile);
    if (ServerHistoryFile.isEmpty() || (!info.exists() && !info.isSymLink()))
        return;
    QByteArray content;
    try {
        content = platform::readWholeFile(ServerHistoryFile, history::MaxFileBytes);
    } catch (const platform::FileError&) {
        g_unreadHistoryFile = ServerHistoryFile;
        throw;
    }
    const QStringList names = history::sorted(history::parse(content));
    keepingEditText(list, [&] {
        list->clear();
        list->addItems(names);
    });
}

void AddServerName(QComboBox* list, const QString& name)
{
    if (!history::hasText(name))
        return;
    const QStringList names = items(list);
    if (history::contains(names, name))
        return;
    keepingEditText(list, [&] { list->insertItem(int(history::insertPosition(names, name)), name); });
}

void SaveServerHistory(QComboBox* list)
{
    if (ServerHistoryFile.isEmpty())
        return;   // no history file in use
    if (!g_unreadHistoryFile.isEmpty() && QFileInfo(g_unreadHistoryFile) == QFileInfo(ServerHistoryFile))
        throw platform::FileError(
            QStringLiteral("The server history is not saved: the file \"%1\" could not be read at start "
                           "and is left as it is")
                .arg(QDir::toNativeSeparators(ServerHistoryFile))
                .toStdString());
    platform::writeFileAtomically(ServerHistoryFile, history::format(items(list)));
}
