#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <ctime>

namespace paintclock {

// Processor time of the calling thread: what it worked, without the time other processes had.
inline qint64 threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

} // namespace paintclock

// A widget that asks to be repainted every 5 ms and notes when it was; the longest gap
// between two paints is the longest time the program could not repaint. The processor time
// the window's thread spent in that gap tells its own work from the time other processes
// had the processor (the machine may be shared).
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
        QApplication::processEvents();
        m_last = m_clock.elapsed();
        m_lastCpu = paintclock::threadCpuMs();
        m_longest = m_longestCpu = 0;
    }
    qint64 stopMeasuring()
    {
        note();
        return m_longest;
    }
    qint64 longestWork() const { return m_longestCpu; }

protected:
    void paintEvent(QPaintEvent*) override { note(); }

private:
    void note()
    {
        const qint64 now = m_clock.elapsed(), cpu = paintclock::threadCpuMs();
        m_longest = std::max(m_longest, now - m_last);
        m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
        m_last = now;
        m_lastCpu = cpu;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_lastCpu = 0;
    qint64 m_longest = 0, m_longestCpu = 0;
};
