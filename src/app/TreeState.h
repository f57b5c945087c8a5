#pragma once

#include <QList>
#include <QStringList>

class QTreeWidget;
class QTreeWidgetItem;

// The expanded entries and the selection of a tree, each remembered by the captions from
// its root down, so that they can be brought back after the tree was rebuilt with new
// entries: an entry whose path of captions is there again is expanded or selected again.
class TreeState {
public:
    static TreeState of(const QTreeWidget* tree);
    void restore(QTreeWidget* tree) const;

    const QList<QStringList>& expanded() const { return m_expanded; }
    const QStringList& selected() const { return m_selected; }

private:
    QList<QStringList> m_expanded;
    QStringList m_selected;   // empty: nothing selected
};

// The captions from the root down to the entry.
QStringList captionPath(const QTreeWidgetItem* item);
// The entry at a path of captions; nullptr when there is none.
QTreeWidgetItem* itemAtPath(const QTreeWidget* tree, const QStringList& path);
