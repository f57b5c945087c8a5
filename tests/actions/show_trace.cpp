// Opens "Trace slow statements…" of the database menu and saves pictures of it under load:
// show_trace OUTDIR SERVER DATABASE (login from ISC_USER and ISC_PASSWORD; run it under
// xvfb-run with a screen of at least 1280x800). Two clients run short statements as fast as
// the server takes them (forty texts, and one that reads more) while the window traces them
// all (threshold 0): pictures after a few seconds and once more than the list's 10,000 have
// come, after Stop, the text window of a group, and the notice of an ordinary login (a user
// made for it and dropped again). Prints the longest time the window's thread did not turn
// while the trace ran, and the statements the clients ran against those the window counted.
#include "actions/DatabaseMenu.h"
#include "actions/TraceModels.h"
#include "actions/TraceRun.h"
#include "actions/TraceWindow.h"
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/ScreenFit.h"
#include "textview/IBVerboseFrm.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

QString out;

struct NoPolling : PollingControl {
    void beginPollingPause() override {}
    void endPollingPause() override {}
};

void shoot(const QString& name)
{
    QApplication::processEvents();
    QTest::qWait(300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(out + QLatin1Char('/') + name);
}

void choose(const char* entry, const actions::ActionContext& context, const QString& database)
{
    for (const actions::DatabaseMenuEntry& e : actions::databaseMenuEntries())
        if (e.text == QString::fromUtf8(entry))
            e.run(context, database);
}

// Lets the event loop run until `done` holds or `ms` have passed.
void runUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;   // the loop sleeps between events, and looks at the clock at least this often
    wake.start(20);
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A client that runs statements as fast as the server takes them until told to stop.
class Client {
public:
    Client(const std::string& connection, const fb::Login& login, int seed)
        : m_thread([this, connection, login, seed] { run(connection, login, seed); })
    {
    }
    ~Client()
    {
        m_stop = true;
        m_thread.join();
    }
    uint64_t ran() const { return m_ran; }

private:
    void run(const std::string& connection, const fb::Login& login, int seed)
    {
        try {
            fb::Attachment att = fb::Attachment::open(connection, login);
            fb::Transaction tr(att, fb::Transaction::Mode::ReadOnlyCommitted);
            std::mt19937 pick(static_cast<unsigned>(seed));
            while (!m_stop) {
                const int n = std::uniform_int_distribution<int>(0, 40)(pick);
                const std::string sql = n == 40 ? "select count(*) from rdb$fields f join rdb$relation_fields r "
                                                  "on r.rdb$field_source = f.rdb$field_name"
                                                : "select " + std::to_string(n) + " as answer from rdb$database";
                fb::Statement q(tr, sql);
                q.execute();
                while (q.fetch()) {
                }
                q.closeCursor();
                ++m_ran;
            }
            tr.commit();
            att.close();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "client: %s\n", e.what());
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_ran{0};
    std::thread m_thread;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::fitWindowsToScreen();
    if (argc < 4)
        return 2;
    out = QString::fromLocal8Bit(argv[1]);
    const std::string server = argv[2];
    const QString database = QString::fromLocal8Bit(argv[3]);
    QMainWindow owner;
    owner.resize(900, 600);
    owner.show();
    NoPolling polling;
    actions::ActionContext context{&owner, &polling, fb::TProtocol::TCP, server, {}};
    context.login.user = std::getenv("ISC_USER") ? std::getenv("ISC_USER") : "SYSDBA";
    if (const char* pw = std::getenv("ISC_PASSWORD"))
        context.login.password = pw;

    choose("Trace slow statements\u2026", context, database);
    auto* w = owner.findChild<actions::TraceWindow*>();
    if (!w)
        return 1;
    shoot(QStringLiteral("trace_idle.png"));

    w->spnThreshold->setValue(0);
    w->StartCmd->trigger();
    runUntil([w] { return w->run() && (w->run()->isStarted() || w->run()->hasEnded()); }, 20000);
    if (!w->run()->isStarted())
        return 1;

    // The window's thread turns every 10 ms when it is free; the longest gap tells a stall.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(10);

    uint64_t ran = 0;
    qint64 loadMs = 0;
    {
        const std::string connection = server + ":" + database.toStdString();
        Client first(connection, context.login, 1), second(connection, context.login, 2);
        QElapsedTimer load;
        load.start();
        runUntil([] { return false; }, 4000);
        shoot(QStringLiteral("trace_running.png"));
        runUntil([w] { return w->events().dropped() > 2000; }, 30000);
        shoot(QStringLiteral("trace_capped.png"));
        loadMs = load.elapsed();
        ran = first.ran() + second.ran();
    }
    tick.stop();
    // What the clients ran has all come once the groups are brought up to date again.
    runUntil([] { return false; }, 2500);
    std::printf("clients ran %llu statements in %.1f s (%.0f a second); the window counted %llu events, "
                "%llu dropped from the list; the window's thread stood still for at most %lld ms\n",
                static_cast<unsigned long long>(ran), loadMs / 1000.0, ran * 1000.0 / std::max<qint64>(loadMs, 1),
                static_cast<unsigned long long>(w->run()->eventCount()),
                static_cast<unsigned long long>(w->events().dropped()), static_cast<long long>(longest));

    w->StopCmd->trigger();
    runUntil([w] { return w->run()->hasEnded(); }, 20000);
    shoot(QStringLiteral("trace_stopped.png"));

    w->showGroupDetails(w->sortedGroups().index(0, 0));
    if (auto* text = w->findChild<TfrmVerbose*>()) {
        text->setWindowState(Qt::WindowNoState);
        text->resize(900, 600);
        shoot(QStringLiteral("trace_group.png"));
        text->close();
    }
    w->close();
    QApplication::processEvents();

    // An ordinary login: a user of its own for the picture, dropped again.
    std::mt19937 gen{std::random_device{}()};
    std::string password;
    for (int i = 0; i < 12; ++i)
        password += "abcdefghkmnpqrstuvwxyz23456789"[std::uniform_int_distribution<int>(0, 29)(gen)];
    const std::string user = "TRACE_PICTURE";
    auto sql = [&](const std::string& text) {
        fb::Attachment att = fb::Attachment::open(server + ":" + database.toStdString(), context.login);
        fb::Transaction tr(att);
        fb::executeImmediate(tr, text);
        tr.commit();
        att.close();
    };
    try {
        sql("create or alter user " + user + " password '" + password + "'");
        actions::ActionContext ordinary = context;
        ordinary.login = {user, password};
        actions::TraceWindow* limited = actions::ShowTrace(ordinary, database);
        limited->StartCmd->trigger();
        runUntil([limited] { return limited->run()->isStarted() || limited->run()->hasEnded(); }, 20000);
        shoot(QStringLiteral("trace_notice.png"));
        limited->close();
        QApplication::processEvents();
        sql("drop user " + user);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ordinary login: %s\n", e.what());
        return 1;
    }
    return 0;
}
