/*
 * Remembers tree entries by their caption paths instead of by pointers, which would dangle once
 * the tree is rebuilt. of() takes the state before the rebuild and restore() looks each path up
 * afterwards, skipping those that are gone. Siblings with equal captions share one path, and the
 * first of them is found.
 */
#include "app/TreeState.h"

#include <QTreeWidget>

namespace {

void collectExpanded(const QTreeWidgetItem* item, QList<QStringList>& out)
{
    if (item->isExpanded())
        out << captionPath(item);
    // Children of a collapsed entry are visited too, so their expansion is kept for when it is
    // opened.
    for (int i = 0; i < item->childCount(); ++i)
        collectExpanded(item->child(i), out);
}

QTreeWidgetItem* childWithCaption(QTreeWidgetItem* parent, const QString& caption)
{
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == caption)
            return parent->child(i);
    return nullptr;
}

} // namespace

QStringList captionPath(const QTreeWidgetItem* item)
{
    QStringList path;
    for (; item; item = item->parent())
        path.prepend(item->text(0));
    return path;
}

QTreeWidgetItem* itemAtPath(const QTreeWidget* tree, const QStringList& path)
{
    if (path.isEmpty())
        return nullptr;
    QTreeWidgetItem* item = nullptr;
    for (int i = 0; i < tree->topLevelItemCount() && !item; ++i)
        if (tree->topLevelItem(i)->text(0) == path.first())
            item = tree->topLevelItem(i);
    for (qsizetype depth = 1; item && depth < path.size(); ++depth)
        item = childWithCaption(item, path[depth]);
    return item;
}

TreeState TreeState::of(const QTreeWidget* tree)
{
    TreeState state;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        collectExpanded(tree->topLevelItem(i), state.m_expanded);
    // The current entry need not be selected; then the path stays empty and restore() leaves the
    // current entry alone.
    if (const QTreeWidgetItem* current = tree->currentItem(); current && current->isSelected())
        state.m_selected = captionPath(current);
    return state;
}

void TreeState::restore(QTreeWidget* tree) const
{
    for (const QStringList& path : m_expanded)
        if (QTreeWidgetItem* item = itemAtPath(tree, path))
            item->setExpanded(true);
    if (QTreeWidgetItem* item = itemAtPath(tree, m_selected))
        tree->setCurrentItem(item);
}
