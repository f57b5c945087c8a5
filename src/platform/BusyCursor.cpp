/*
 * Pushes the wait pointer onto Qt's stack of override cursors and pops it again.
 */
#include "platform/BusyCursor.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>

namespace platform {

BusyCursor::BusyCursor()
{
    // A plain QCoreApplication has no pointer; m_active then stays false and nothing is popped
    // later.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_active = true;
    }
}

BusyCursor::~BusyCursor()
{
    if (m_active)
        QGuiApplication::restoreOverrideCursor();
}

void BusyCursor::reassert()
{
    if (m_active)
        QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
}

} // namespace platform
