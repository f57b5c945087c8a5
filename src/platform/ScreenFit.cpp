#include "platform/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace platform {

namespace {

// The frame of a window that was not shown yet: a title bar and thin borders.
QMargins estimatedFrame(const QWidget* window)
{
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
    const int border = std::max(1, window->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, window)) + 2;
    const int title = std::max(window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window),
                               window->fontMetrics().height() + 10);
    return {border, title + border, border, border};
}

QMargins frameOf(const QWidget* window)
{
    if (const QWindow* handle = window->windowHandle(); handle && window->testAttribute(Qt::WA_WState_Created)) {
        const QMargins known = handle->frameMargins();
        if (!known.isNull())
            return known;
    }
    return estimatedFrame(window);
}

bool fitsWindowsOf(Qt::WindowType type)
{
    switch (type) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
    case Qt::SplashScreen:
        return true;
    default:   // menus, tool tips, drop-downs: their owners place them
        return false;
    }
}

class ScreenFitFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && fitsWindowsOf(widget->windowType()))
                fitToScreen(widget);
        }
        return false;
    }
};

} // namespace

QRect fittedGeometry(const QRect& at, const QMargins& frame, const QSize& minimum, const QRect& available)
{
    const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    const QSize size = at.size().shrunkBy(frame).boundedTo(room).expandedTo(minimum);
    QRect outer(at.topLeft(), size.grownBy(frame));
    // Into the area: the right and bottom edges first, so that a window larger than the area
    // (its minimum size) keeps its title bar on the screen.
    if (outer.right() > available.right())
        outer.moveRight(available.right());
    if (outer.bottom() > available.bottom())
        outer.moveBottom(available.bottom());
    if (outer.left() < available.left())
        outer.moveLeft(available.left());
    if (outer.top() < available.top())
        outer.moveTop(available.top());
    return outer.marginsRemoved(frame);
}

void fitToScreen(QWidget* window)
{
    if (!window || !window->isWindow()
        || (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = frameOf(window);
    const QRect now = window->geometry();
    const QRect fitted = fittedGeometry(now.marginsAdded(frame), frame, window->minimumSize(), available);
    if (fitted.size() != now.size())
        window->resize(fitted.size());
    // A window the program did not place is placed by the window system, which keeps it on the
    // screen once it fits; one the program placed moves inside the area.
    if (fitted.topLeft() != now.topLeft() && window->testAttribute(Qt::WA_Moved))
        window->move(fitted.topLeft() - QPoint(frame.left(), frame.top()));   // where the frame begins
}

void fitWindowsToScreen()
{
    static ScreenFitFilter* filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new ScreenFitFilter(qApp);
    qApp->installEventFilter(filter);
}

} // namespace platform
