#pragma once

// Drives a modal dialog that code under test opens with exec(): the action runs as
// soon as a dialog of type D is the active modal widget.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>

namespace tooltest {

// Call before the code that opens the dialog; check ran() afterwards.
class WhenModal {
public:
    template <typename D>
    static std::shared_ptr<WhenModal> run(std::function<void(D*)> action, int timeoutMs = 5000)
    {
        auto self = std::make_shared<WhenModal>();
        auto timer = new QTimer;
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        QObject::connect(timer, &QTimer::timeout, [self, timer, clock, action, timeoutMs] {
            if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
                timer->stop();
                timer->deleteLater();
                self->m_ran = true;
                action(dialog);
            } else if (clock->elapsed() > timeoutMs) {
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start(10);
        return self;
    }

    bool ran() const { return m_ran; }

private:
    bool m_ran = false;
};

} // namespace tooltest
