#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

// A widget that asks to be repainted every 5 ms and notes when it was; the longest gap
// between two paints is the longest time the window could not repaint.
class PaintClock : public QWidget {
public:
    PaintClock()
    {
        resize(40, 40);
        connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
        m_timer.start(5);
        m_clock.start();
    }
    void startMeasuring()
    {
        m_last = m_clock.elapsed();
        m_longest = 0;
    }
    qint64 stopMeasuring() { return std::max(m_longest, m_clock.elapsed() - m_last); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};
