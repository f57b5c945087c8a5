#pragma once

#include "maintenance/Server.h"
#include "monitor/PollingPause.h"
#include "trace/Aggregate.h"
#include "trace/TraceConfig.h"
#include "trace/TraceEvent.h"
#include "trace/TraceSession.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform { class Work; }

namespace actions {

// One trace of a database for the trace window, from the start of its session to its end.
// The session runs on a Work of its own (trace::runTrace): the database's file name is read,
// the session started and read there, and stopped there on every way out. What it reads
// crosses to the window's thread through a buffer the Work and the run own together: the
// aggregate by statement, kept up to date on the Work's thread, and the events not yet
// taken (at most the list's cap: older ones are dropped there and counted). The window's
// thread takes the events in batches, at most every 100 ms, and the groups that changed since
// it last took them when it wants them: a trace of many different statements costs it the
// groups that had runs, not all of them.
//
// The polling pause (when given one) is held while the start waits, and released once the
// session runs or the start failed: the session reads on a service attachment of its own
// and may run for hours, while the tree goes on refreshing.
class TraceRun : public QObject {
    Q_OBJECT
public:
    // How the run ended, on the window's thread once ended() came.
    struct Outcome {
        bool started = false;       // the session ran; false: the start failed or was stopped first
        trace::TraceEnd end;        // when it ended without a failure
        QString failure;            // the failure's message, empty when none
    };

    // Starts at once. database: the path the tree shows (an alias also does).
    TraceRun(const maintenance::Server& server, const std::string& database, const trace::TraceOptions& options,
             PollingControl* polling, QObject* parent = nullptr);
    // A run still going is asked to stop and let go: it stops its session in the background.
    ~TraceRun() override;

    // Asks the session to stop in order; ended() follows once it has (one round trip, the
    // end of its output and the list's check).
    void stop();
    bool stopAsked() const { return m_stopAsked; }
    bool isStarted() const { return m_started; }
    bool hasEnded() const { return m_outcome.has_value(); }
    const Outcome& outcome() const { return *m_outcome; }
    // The Work the run goes on, for a wait until it has ended.
    platform::Work& work() { return *m_work; }

    // Known once started() came.
    int64_t sessionId() const { return m_sessionId; }
    bool seesAllAttachments() const { return m_seesAll; }

    // The events that came since the last take, oldest first, and how many older ones were
    // dropped before they could be taken.
    struct Batch {
        std::vector<trace::TraceEvent> events;
        uint64_t dropped = 0;
    };
    Batch takeEvents();
    // The groups of the aggregate that are new or had runs since the last take, as they stand
    // now; the aggregate's event count.
    std::vector<trace::StatementGroup> takeChangedGroups();
    uint64_t eventCount() const;
    // The server's notices about the session since the last take.
    std::vector<std::string> takeNotices();

    // What the Work and the window's thread share.
    struct Shared;

signals:
    void started();
    // Events or notices are there to take; not more often than every 100 ms.
    void eventsArrived();
    void ended();

private:
    void take();
    void finish();

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<platform::Work> m_work;
    std::optional<PollingPause> m_pause;
    QTimer m_batchTimer;
    std::optional<Outcome> m_outcome;
    int64_t m_sessionId = 0;
    bool m_seesAll = true;
    bool m_started = false;
    bool m_stopAsked = false;
};

} // namespace actions
