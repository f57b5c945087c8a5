// The trace window under load: two clients run short statements as fast as the server takes
// them while the window traces everything (threshold 0), first forty texts over and over,
// then a text of its own for every statement (literals instead of parameters: a group for
// each). Against fbtracemgr, the server's own tool, tracing the same database with the same
// configuration at the same time: the events each of them got. For each load the statements
// the clients ran a second, the window's longest time without a repaint (it must stay under
// 100 ms), the CPU time of the window's thread a second of load, the groups, and the time
// from Stop to the stopped session.
//
//   bench_trace_window [SECONDS]   (default 10 for each load)
#include "PaintClock.h"

#include "actions/ActionContext.h"
#include "actions/TraceModels.h"
#include "actions/TraceRun.h"
#include "actions/TraceWindow.h"
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "trace/TraceConfig.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v) {
        std::fprintf(stderr, "%s is not set; run this benchmark with scripts/bench trace_window\n", name);
        std::exit(2);
    }
    return v;
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

void runUntil(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;   // the loop sleeps between events, and looks at the clock at least this often
    wake.start(20);
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A client that runs statements as fast as the server takes them until it goes. `unique`:
// each statement a text of its own.
class Client {
public:
    Client(const std::string& connection, const fb::Login& login, int number, bool unique)
        : m_thread([this, connection, login, number, unique] { run(connection, login, number, unique); })
    {
    }
    ~Client()
    {
        m_stop = true;
        m_thread.join();
    }
    uint64_t ran() const { return m_ran; }

private:
    void run(const std::string& connection, const fb::Login& login, int number, bool unique)
    {
        try {
            fb::Attachment att = fb::Attachment::open(connection, login);
            fb::Transaction tr(att, fb::Transaction::Mode::ReadOnlyCommitted);
            for (uint64_t i = 0; !m_stop; ++i) {
                const std::string literal = unique ? std::to_string(number) + std::to_string(1000000000 + i)
                                                   : std::to_string(i % 40);
                fb::Statement q(tr, "select " + literal + " as answer from rdb$database");
                q.execute();
                while (q.fetch()) {
                }
                q.closeCursor();
                ++m_ran;
            }
            tr.commit();
            att.close();
        } catch (const std::exception& e) {
            fail(std::string("client: ") + e.what());
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_ran{0};
    std::thread m_thread;
};

// fbtracemgr tracing the database with the window's configuration; its output goes to a file.
class Tracemgr {
public:
    Tracemgr(const std::string& host, const std::string& database, const QString& folder)
        : m_output(folder + QStringLiteral("/tracemgr.out"))
    {
        trace::TraceOptions options;
        options.database = database;
        options.slowerThanMs = 0;
        options.plans = true;
        const QString config = folder + QStringLiteral("/trace.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(trace::traceConfiguration(options))) < 0)
            fail("the configuration file cannot be written");
        file.close();
        m_process.setStandardOutputFile(m_output);
        m_process.setStandardErrorFile(folder + QStringLiteral("/tracemgr.err"));
        // The login comes from ISC_USER and ISC_PASSWORD, which scripts/bench exports.
        m_process.start(QStringLiteral("fbtracemgr"),
                        {QStringLiteral("-se"), QString::fromStdString(host + ":service_mgr"), QStringLiteral("-start"),
                         QStringLiteral("-name"), QStringLiteral("bench"), QStringLiteral("-config"), config});
        if (!m_process.waitForStarted())
            fail("fbtracemgr does not start");
        runUntil([this] { return count("Trace session ID") > 0; }, 10000);
        if (count("Trace session ID") == 0)
            fail("fbtracemgr started no session");
    }
    ~Tracemgr()
    {
        m_process.terminate();
        m_process.waitForFinished(10000);
    }
    // The events of statements it got so far.
    uint64_t events() const { return count(") EXECUTE_STATEMENT_FINISH"); }

private:
    uint64_t count(const QByteArray& what) const
    {
        QFile file(m_output);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return static_cast<uint64_t>(file.readAll().count(what));
    }
    QString m_output;
    QProcess m_process;
};

struct NoPolling : PollingControl {
    void beginPollingPause() override {}
    void endPollingPause() override {}
};

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    const std::string host = env("VIGILO_TEST_SERVER");
    const std::string data = env("VIGILO_TEST_DATA");
    const fb::Login login{env("VIGILO_TEST_USER"), env("VIGILO_TEST_PASSWORD")};
    const std::string path = data + "/bench_trace.fdb";
    try {
        fb::Attachment::open(host + ":" + path, login).drop();
    } catch (const fb::Error&) {
    }
    fb::Attachment keep = fb::Attachment::create(host + ":" + path, login);
    QTemporaryDir folder;

    QWidget owner;
    NoPolling polling;
    PaintClock clock;
    clock.show();
    actions::ActionContext context{&owner, &polling, fb::TProtocol::TCP, host, login};

    std::printf("two clients for %d s each, threshold 0\n", seconds);
    std::printf("%-22s %10s %12s %12s %7s %10s %14s %14s %10s\n", "load", "stmts/s", "window events",
                "fbtracemgr", "ratio", "groups", "no repaint ms", "GUI CPU ms/s", "stop ms");
    for (const bool unique : {false, true}) {
        auto* w = actions::ShowTrace(context, QString::fromStdString(path));
        w->spnThreshold->setValue(0);
        w->StartCmd->trigger();
        runUntil([w] { return w->run()->isStarted() || w->run()->hasEnded(); });
        if (!w->run()->isStarted())
            fail("the trace did not start: " + w->run()->outcome().failure.toStdString());
        uint64_t ran = 0, fbEvents = 0;
        qint64 stall = 0, cpu = 0;
        double loadSeconds = 0, measuredSeconds = 1;
        {
            Tracemgr tracemgr(host, path, folder.path());
            clock.startMeasuring();
            const qint64 cpuBefore = paintclock::threadCpuMs();
            QElapsedTimer t;
            t.start();
            {
                Client a(host + ":" + path, login, 1, unique), b(host + ":" + path, login, 2, unique);
                runUntil([] { return false; }, seconds * 1000);
                ran = a.ran() + b.ran();
                loadSeconds = t.nsecsElapsed() / 1e9;
            }
            // What was run reaches both readers; the window's groups follow within a second.
            runUntil([&] { return tracemgr.events() >= ran && w->run()->eventCount() >= ran; }, 15000);
            runUntil([] { return false; }, 1500);
            stall = clock.stopMeasuring();
            cpu = paintclock::threadCpuMs() - cpuBefore;
            measuredSeconds = t.nsecsElapsed() / 1e9;
            fbEvents = tracemgr.events();
        }
        const uint64_t events = w->run()->eventCount();
        const int groups = w->groups().rowCount();
        QElapsedTimer stop;
        stop.start();
        w->StopCmd->trigger();
        runUntil([w] { return w->run()->hasEnded(); });
        const double stopMs = stop.nsecsElapsed() / 1e6;
        std::printf("%-22s %10.0f %12llu %12llu %7.3f %10d %14lld %14.1f %10.0f%s\n",
                    unique ? "a text per statement" : "40 texts over and over", ran / loadSeconds,
                    static_cast<unsigned long long>(events), static_cast<unsigned long long>(fbEvents),
                    fbEvents ? double(events) / double(fbEvents) : 0.0, groups, static_cast<long long>(stall),
                    cpu / measuredSeconds, stopMs, stall > 100 ? "  > 100 ms" : "");
        std::fflush(stdout);
        w->close();
        QCoreApplication::processEvents();
    }
    keep.drop();
    return 0;
}
