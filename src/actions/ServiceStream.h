#pragma once

#include "monitor/PollingPause.h"
#include "fb/Service.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;
class TfrmVerbose;

namespace fb { class Error; }
namespace platform { class Work; }

namespace actions {

// How the streaming of a service's output into a text window ended.
enum class StreamEnd {
    OutputEnded,    // the service's output was read to its end; the end line was added
    ClosedByUser,   // the window was closed meanwhile; the end line was added all the same
    Failed,         // a read failed; the window keeps the lines received before it
    Disconnected,   // the session it belongs to ended; a line says so, the end line follows
};

// Streams the output of a started service into a text window the caller created and showed:
//   title line, "Service started at - " date and time, a spacer line " ";
//   the output lines as the server sends them, each without leading and trailing blanks
//   and control characters, and one empty line when the output has ended;
//   "Service ended at - " date and time.
// The output is read by a Work that owns the service (read to its end in blocks, then
// detached); the lines are added in batches, the last lines kept in view, while the window
// stays usable: it can be read, scrolled, saved or closed, and other work can start.
// Closing the window stops the reading. The stream is a child of the window and goes with
// it; it holds a polling pause (when given one) until it has ended. A failed read is
// handed to onFailure once, on the window's thread.
class ServiceStream : public QObject {
    Q_OBJECT
public:
    ServiceStream(fb::Service service, TfrmVerbose* window, const QString& title, PollingControl* polling,
                  std::function<void(const fb::Error&)> onFailure);
    ~ServiceStream() override;

    bool hasEnded() const { return m_end.has_value(); }
    std::optional<StreamEnd> end() const { return m_end; }

    // The session the stream belongs to ended: the reading stops (the service's attachment
    // ends in the background), the window says so and keeps what it received.
    void stopDisconnected();

signals:
    void ended(actions::StreamEnd how);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Buffer;
    void takeLines();
    void workFinished();
    void stopClosed();
    void finish(StreamEnd how);

    QPointer<TfrmVerbose> m_window;
    std::shared_ptr<Buffer> m_buffer;
    std::unique_ptr<platform::Work> m_work;
    std::optional<PollingPause> m_pause;
    std::function<void(const fb::Error&)> m_onFailure;
    std::optional<StreamEnd> m_end;
};

// The date and time of the start and end lines: the user's short date format, a blank,
// the long time format.
QString serviceTimestamp();

// A service line as the window shows it: without leading and trailing blanks and control
// characters (bytes up to the blank), read as UTF-8.
QString windowLine(const std::string& serviceLine);

// The error box of the server log and the sweep (ServiceErrorMessage): "Errorcode :", the
// error's code in decimal, CR LF and the error's message, in an error box with OK.
void showServiceError(const fb::Error& error, QWidget* parent);

} // namespace actions
