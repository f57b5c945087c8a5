// The maintenance entries of the database's context menu against the real server, chosen and
// driven as a user would: the dialogs' boxes and buttons, the questions they ask, the text window a
// run streams into, and what is on the server afterwards.
#include "actions/BackupDialog.h"
#include "actions/DatabaseMenu.h"
#include "actions/MaintenanceRun.h"
#include "actions/PropertiesDialog.h"
#include "actions/RestoreDialog.h"
#include "actions/ShutdownDialog.h"
#include "actions/ValidationDialog.h"
#include "fb/Attachment.h"
#include "fb/DatabaseInfo.h"
#include "fb/Error.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "maintenance/Backup.h"
#include "maintenance/DatabaseState.h"
#include "support/ActionTests.h"
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/TestServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <filesystem>

using testsupport::ScratchDatabase;
using testsupport::ScriptedDialogs;
using testsupport::TestServer;

namespace {

// The owner is the parent under which the tests find the text windows of the runs, and the context
// hands out pointers to it and to the polling counter. A Fixture must therefore outlive every
// dialog and run started from its context; the tests delete their run windows before it goes.
struct Fixture {
    QWidget owner;
    testsupport::CountingPolling polling;
    actions::ActionContext context()
    {
        const TestServer& s = TestServer::get();
        // The values are matched to the context's members by position, so a change in the order of
        // those members has to be followed here.
        return {&owner, &polling, fb::TProtocol::TCP, s.host, s.login};
    }
};

// Runs `handle` once on the first visible top-level widget of type D, from the event loop
// of whatever waits meanwhile (the dialog's exec).
template <class D>
struct OnDialog {
    // The callback captures this object's address, so an OnDialog must stay where it was built. It
    // has to exist before the dialog is opened, because the call that opens a dialog returns only
    // after the dialog has closed.
    testsupport::Probe probe;
    bool seen = false;
    explicit OnDialog(std::function<void(D&)> handle)
        : probe([this, handle] {
              if (seen)
                  return;
              for (QWidget* top : QApplication::topLevelWidgets())
                  if (auto* d = qobject_cast<D*>(top); d && d->isVisible()) {
                      // Set before the handler runs, not after: the handler clicks buttons, and a
                      // click can run an event loop of its own, in which the probe could call
                      // again and handle the same dialog twice.
                      seen = true;
                      handle(*d);
                      // Leaves the loop at once, since the handler may have closed the dialog or
                      // opened other windows, and the list being walked was taken before that.
                      return;
                  }
          })
    {
    }
};

// The text window a run streams into, once the run has ended.
TfrmVerbose* endedRun(QWidget& owner)
{
    // The search takes the first text window under the owner. A test that starts a second run
    // deletes the first window beforehand, otherwise it would get the old window back here.
    auto* window = owner.findChild<TfrmVerbose*>();
    if (!window)
        return nullptr;
    auto* run = window->findChild<actions::MaintenanceRun*>();
    // The run reports its progress through the event loop, so the wait has to process events
    // instead of sleeping. There is no deadline: the loop is left only when the run says that it
    // has ended.
    while (run && !run->hasEnded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    // A window without a run skips the wait above and fails here as an expectation; testing the
    // pointer first in both checks keeps that case from crashing.
    EXPECT_TRUE(run && !run->stopButton()->isVisible()) << "no Stop once the run has ended";
    // The summary is the last line but one of the window: with 10 lines it is at(8). The window
    // needs at least two lines for this index to be valid.
    EXPECT_TRUE(run && run->progressLabel()->text() == testsupport::linesOf(window).at(testsupport::linesOf(window).size() - 2))
        << "the bar shows the summary";
    return window;
}

// Runs the database menu's entry of that text, as choosing it does.
void choose(const char* entry, const actions::ActionContext& context, const std::string& databasePath)
{
    for (const actions::DatabaseMenuEntry& e : actions::databaseMenuEntries())
        if (e.text == QString::fromUtf8(entry)) {
            e.run(context, QString::fromStdString(databasePath));
            return;
        }
    // This failure does not stop the test. The caller notices it too, because no dialog was shown
    // and its OnDialog has not seen one.
    ADD_FAILURE() << "the database menu has no entry " << entry;
}

bool anyStartsWith(const QStringList& lines, const QString& start)
{
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); });
}

} // namespace

// One backup file serves both halves: it is made from employee.fdb and then restored over a
// scratch database, so the second half depends on the file that the first half leaves behind.
TEST(MaintenanceDialogs, BackupStreamsIntoAWindowAndReplaceAsksNamingTheFile)
{
    const TestServer& s = TestServer::get();
    ScriptedDialogs dialogs;
    Fixture f;
    const std::string backup = s.localPath("dialogs_maint.fbk");
    // A file left by an earlier run would make the later check that the backup exists pass without
    // a backup.
    std::filesystem::remove(backup);
    ScratchDatabase target("dialogs_maint_target.fdb");
    // The table tells the two states of the target apart: an insert into it works as long as the
    // target is the scratch database, and fails once the contents of employee.fdb have taken its
    // place.
    target.execute("create table marker (id integer);\n");

    {
        // The handler is set up in a block of its own, so that it is gone before the wait for the
        // run processes further events.
        OnDialog<actions::BackupDialog> fill([&](actions::BackupDialog& d) {
            d.file->setText(QString::fromStdString(backup));
            d.okButton->click();
        });
        choose("Backup\u2026", f.context(), s.localPath("employee.fdb"));
        ASSERT_TRUE(fill.seen);
    }
    TfrmVerbose* window = endedRun(f.owner);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("ZE/DI Vovadu - employee.fdb: Backup to ") + QString::fromStdString(backup));
    EXPECT_EQ(window->SynEdit->Highlighter(), nullptr) << "the server's output is no SQL";
    const QStringList lines = testsupport::linesOf(window);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Backup of "))) << lines.first().toStdString();
    EXPECT_FALSE(lines.filter(QStringLiteral("writing data for table EMPLOYEE")).isEmpty()) << "the verbose lines";
    EXPECT_TRUE(anyStartsWith(lines, QStringLiteral("Backup of employee.fdb finished: ") + QString::fromStdString(backup)));
    EXPECT_TRUE(anyStartsWith(lines, QStringLiteral("Service ended at - ")));
    EXPECT_TRUE(std::filesystem::exists(backup));
    // Deleted before the restore starts, so that the next search under the owner finds the
    // restore's window and not this one.
    delete window;
    testsupport::expectPointerAndPollingBack(f.polling);

    // A restore over the target: No keeps the dialog and the database; Yes replaces it.
    int asked = 0;
    {
        OnDialog<actions::RestoreDialog> fill([&](actions::RestoreDialog& d) {
            d.file->setText(QString::fromStdString(backup));
            d.replace->setChecked(true);
            // The answer is queued before the click, because the question is asked and answered
            // inside the click.
            dialogs.answers.push_back(platform::No);
            d.okButton->click();
            // Keeps the number of messages up to and including the question just declined. If that
            // was the first message, asked is 1 and the question is read later as messages[0]. The
            // second question, answered Yes, comes after it and does not shift that index.
            asked = static_cast<int>(dialogs.messages.size());
            EXPECT_TRUE(d.isVisible()) << "No keeps the dialog open";
            EXPECT_EQ(d.database->text(), QString::fromStdString(target.path())) << "with its boxes";
            // The insert succeeds only if the marker table is still there, so it shows that
            // declining left the database alone. It runs while the dialog is still open.
            EXPECT_NO_THROW(target.execute("insert into marker values (1);\n")) << "and the database as it was";
            dialogs.answers.push_back(platform::Yes);
            d.okButton->click();
        });
        choose("Restore\u2026", f.context(), target.path());
        ASSERT_TRUE(fill.seen);
    }
    // Guards the index asked - 1 below, which would lie before the first message if the handler
    // had seen no question.
    ASSERT_GE(asked, 1);
    const QString question = dialogs.messages[asked - 1].text;
    EXPECT_TRUE(question.contains(QString::fromStdString(target.path()))) << question.toStdString();
    EXPECT_TRUE(question.contains(QString::fromStdString(backup))) << question.toStdString();
    window = endedRun(f.owner);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("ZE/DI Vovadu - dialogs_maint_target.fdb: Restore from ")
                                         + QString::fromStdString(backup));
    EXPECT_TRUE(anyStartsWith(testsupport::linesOf(window), QStringLiteral("Restore of dialogs_maint.fbk finished")))
        << testsupport::linesOf(window).join(QLatin1Char('\n')).toStdString();
    // The same kind of insert that worked after the No must fail now, as the restored contents
    // have no marker table.
    EXPECT_THROW(target.execute("insert into marker values (2);\n"), fb::Error) << "replaced by the backup";
    delete window;
    testsupport::expectPointerAndPollingBack(f.polling);
    std::filesystem::remove(backup);
}

// Restore offers the backup of the database made last in this run of the program, else the
// file beside the database.
TEST(MaintenanceDialogs, RestoreOffersTheBackupJustMade)
{
    const TestServer& s = TestServer::get();
    ScriptedDialogs dialogs;
    Fixture f;
    ScratchDatabase db("dialogs_maint_offer.fdb");
    ScratchDatabase other("dialogs_maint_other.fdb");
    // The name offered without an earlier backup is the database's own path with .fbk in place of
    // .fdb.
    const QString beside = QString::fromStdString(s.localPath("dialogs_maint_offer.fbk"));
    // Opens the restore dialog for a database, reads the file it offers and rejects the dialog, so
    // no restore runs and the helper can be called again and again. The text is copied out in the
    // handler because the dialog is finished by the time choose returns.
    auto offered = [&](const std::string& database) {
        QString file;
        OnDialog<actions::RestoreDialog> look([&](actions::RestoreDialog& d) {
            file = d.file->text();
            d.reject();
        });
        choose("Restore\u2026", f.context(), database);
        EXPECT_TRUE(look.seen);
        return file;
    };
    // Has to come before the backup below, since that backup changes what is offered for this
    // database for the rest of the program's run.
    EXPECT_EQ(offered(db.path()), beside) << "before any backup";

    // The name differs from the default beside the database, otherwise the two sources of the
    // offer could not be told apart.
    const std::string made = s.localPath("dialogs_maint_offer-made.fbk");
    std::filesystem::remove(made);
    {
        OnDialog<actions::BackupDialog> fill([&](actions::BackupDialog& d) {
            d.file->setText(QString::fromStdString(made));
            d.okButton->click();
        });
        choose("Backup\u2026", f.context(), db.path());
        ASSERT_TRUE(fill.seen);
    }
    // Waits for the backup to end before the dialog is asked again; the offer is to be that of a
    // finished backup.
    TfrmVerbose* window = endedRun(f.owner);
    ASSERT_TRUE(window);
    delete window;
    EXPECT_EQ(offered(db.path()), QString::fromStdString(made));
    // The remembered file belongs to one database: a backup of the first must not change the offer
    // for the second.
    EXPECT_EQ(offered(other.path()), QString::fromStdString(s.localPath("dialogs_maint_other.fbk")))
        << "another database's restore offers its own";
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    std::filesystem::remove(made);
}

// The test needs the backup to be still running when it closes the window and presses Stop, so the
// database is built to give far more verbose output than can be read before then.
TEST(MaintenanceDialogs, ClosingARunningBackupAsksAndStopLeavesNoFile)
{
    const TestServer& s = TestServer::get();
    ScriptedDialogs dialogs;
    Fixture f;
    ScratchDatabase db("dialogs_maint_stop.fdb");
    // A backup that cannot end before the stop, however fast the machine: the server's backup
    // waits for its reader once its 1 KB of output is unread, and its verbose output (about
    // 1.2 MB for 3,000 tables) is many times what the reader takes before it sees the stop.
    db.execute("execute block as declare i integer = 0; begin while (i < 3000) do begin "
               "execute statement 'create table t' || i || ' (id integer)'; i = i + 1; end end;\n");
    const std::string backup = s.localPath("dialogs_maint_stop.fbk");
    std::filesystem::remove(backup);
    {
        OnDialog<actions::BackupDialog> fill([&](actions::BackupDialog& d) {
            d.file->setText(QString::fromStdString(backup));
            d.okButton->click();
        });
        choose("Backup\u2026", f.context(), db.path());
        ASSERT_TRUE(fill.seen);
    }
    // Looks the window up directly instead of through endedRun, which would wait for the end of
    // the very run that is to be interrupted.
    auto* window = f.owner.findChild<TfrmVerbose*>();
    ASSERT_TRUE(window);
    auto* run = window->findChild<actions::MaintenanceRun*>();
    ASSERT_TRUE(run);
    // Everything after this depends on a running backup: on an ended one the window would close
    // without a question and there would be nothing to stop.
    ASSERT_FALSE(run->hasEnded());
    EXPECT_EQ(f.polling.depth, 1) << "the run holds a polling pause while it runs";

    dialogs.answers.push_back(platform::No);
    window->close();
    EXPECT_TRUE(window->isVisible()) << "No keeps the window of a running backup";
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.messages.back().text.contains(QStringLiteral("still running")))
        << dialogs.messages.back().text.toStdString();

    // The click only asks for the stop. The run ends later, while endedRun processes events, so
    // the lines and the file are checked after that wait.
    run->stopButton()->click();
    endedRun(f.owner);
    const QStringList lines = testsupport::linesOf(window);
    EXPECT_TRUE(anyStartsWith(lines, QStringLiteral("Backup of dialogs_maint_stop.fdb stopped after ")))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(lines.filter(QStringLiteral("the server removed the unfinished file")).isEmpty())
        << lines.mid(lines.size() - 8).join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(std::filesystem::exists(backup));
    // A stop the user asked for is an end of its own kind and does not count as a failure.
    EXPECT_FALSE(run->failed());
    delete window;
    testsupport::expectPointerAndPollingBack(f.polling);
    // Does nothing when the file is already gone, as expected here; it clears up only if the check
    // above has failed.
    std::filesystem::remove(backup);
}

TEST(MaintenanceDialogs, ShutdownNamesTheAttachmentsAndOnlineBringsTheDatabaseBack)
{
    ScriptedDialogs dialogs;
    Fixture f;
    ScratchDatabase db("dialogs_maint_shutdown.fdb");
    const maintenance::Server server{fb::TProtocol::TCP, TestServer::get().host, TestServer::get().login};
    {
        // Stays attached while the dialog is open, so that there is exactly one other attachment
        // to name, and goes at the end of this block, before the database's state is read and it
        // is brought online again.
        fb::Attachment other = db.attach();
        int64_t otherId = 0;
        {
            // The transaction has a block of its own, so it is over before the dialog opens and
            // the other attachment is merely connected, with no work in progress.
            fb::Transaction tr(other, fb::Transaction::Mode::ReadOnlyCommitted);
            fb::Statement q(tr, "select current_connection from rdb$database");
            ASSERT_TRUE(q.fetch());
            otherId = q.integer(0);
        }
        // Copies of the dialog's texts, taken before the handler changes anything and compared
        // after the dialog has closed.
        QString named, names;
        OnDialog<actions::ShutdownDialog> shut([&](actions::ShutdownDialog& d) {
            named = d.attachmentsLabel->text();
            names = d.attachmentNames->text();
            EXPECT_EQ(d.state->text(), QStringLiteral("online"));
            // The mildest choice first: multi-user, new attachments denied while those there end.
            EXPECT_EQ(d.chosenMode(), fb::ShutdownMode::Multi);
            EXPECT_EQ(d.chosenWay(), fb::ShutdownWay::DenyAttachments);
            EXPECT_EQ(d.seconds->value(), 60);
            // The harshest as the user chooses it.
            d.mode->setCurrentIndex(d.mode->count() - 1);
            d.force->setChecked(true);
            d.seconds->setValue(0);
            d.okButton->click();
        });
        choose("Shutdown\u2026", f.context(), db.path());
        ASSERT_TRUE(shut.seen);
        EXPECT_EQ(named, QStringLiteral("1 other attachment now"));
        // The other attachment by its number, user and program.
        EXPECT_TRUE(names.startsWith(QStringLiteral("%1: %2 (test_actions_maintenance, PID %3")
                                         .arg(otherId)
                                         .arg(QString::fromStdString(TestServer::get().login.user))
                                         .arg(QCoreApplication::applicationPid())))
            << names.toStdString();
    }
    // The list is searched for a whole message, not for a part of one, so the wording has to match
    // exactly.
    EXPECT_TRUE(dialogs.texts().contains(QStringLiteral("dialogs_maint_shutdown.fdb is in full shutdown now.")))
        << dialogs.texts().join(QLatin1Char('|')).toStdString();
    // Reads the state back from the server instead of relying on the dialog's message. This works
    // in full shutdown too, when ordinary attachments are refused.
    EXPECT_EQ(maintenance::readHeader(server, db.path()).shutdown, fb::ShutdownMode::Full);

    OnDialog<actions::OnlineDialog> online([&](actions::OnlineDialog& d) {
        EXPECT_EQ(d.state->text(), QStringLiteral("full shutdown"));
        // The choices depend on the present state: from full shutdown three milder modes are left,
        // with online chosen at first.
        EXPECT_EQ(d.mode->count(), 3) << "online, multi and single are milder";
        EXPECT_EQ(d.chosenMode(), fb::ShutdownMode::Normal);
        d.okButton->click();
    });
    choose("Bring online\u2026", f.context(), db.path());
    ASSERT_TRUE(online.seen);
    EXPECT_TRUE(dialogs.texts().contains(QStringLiteral("dialogs_maint_shutdown.fdb is online now.")));
    EXPECT_EQ(maintenance::readHeader(server, db.path()).shutdown, fb::ShutdownMode::Normal);
    testsupport::expectPointerAndPollingBack(f.polling);
}

// Many attachments: the first few named, the others counted.
TEST(MaintenanceDialogs, ShutdownNamesTheFirstFewAttachments)
{
    // The dialog is built directly from made-up attachments and is neither shown nor run, so this
    // test needs no database and no handler.
    Fixture f;
    std::vector<fb::MonAttachment> attached;
    for (int i = 1; i <= 7; ++i) {
        fb::MonAttachment a;
        // The numbers follow the loop: the first attachment gets id 101, user CLERK1 and PID 4701,
        // the seventh 107, CLERK7 and 4707.
        a.id = 100 + i;
        a.user = "CLERK" + std::to_string(i);
        a.remoteProcess = "/usr/bin/isql-fb";
        a.remotePid = 4700 + i;
        a.remoteAddress = "10.0.0." + std::to_string(i);
        attached.push_back(a);
    }
    // The second attachment, 102, loses its program, PID and address. With all three missing, its
    // line below has no brackets at all instead of empty ones.
    attached[1].remoteProcess.clear();
    attached[1].remotePid.reset();
    attached[1].remoteAddress.clear();
    actions::ShutdownDialog d(f.context(), QStringLiteral("/data/shop.fdb"), fb::HeaderPage{}, attached);
    EXPECT_EQ(d.attachmentsLabel->text(), QStringLiteral("7 other attachments now"));
    const QStringList lines = d.attachmentNames->text().split(QLatin1Char('\n'));
    // One line for each named attachment and one for the rest. Five are named, so 7 attachments
    // give 6 lines and the last one counts 7 - 5 = 2 more. The assertion also guards the fixed
    // indexes that follow.
    ASSERT_EQ(lines.size(), actions::ShutdownDialog::NamedAttachments + 1) << lines.join('|').toStdString();
    // The program is shown by its file name alone, without the directory it was given with.
    EXPECT_EQ(lines[0], QStringLiteral("101: CLERK1 (isql-fb, PID 4701, address 10.0.0.1)"));
    EXPECT_EQ(lines[1], QStringLiteral("102: CLERK2")) << "what the server does not tell is left out";
    EXPECT_EQ(lines[4], QStringLiteral("105: CLERK5 (isql-fb, PID 4705, address 10.0.0.5)"));
    EXPECT_EQ(lines[5], QStringLiteral("and 2 more"));
}

TEST(MaintenanceDialogs, ValidationEndsWithItsVerdict)
{
    ScriptedDialogs dialogs;
    Fixture f;
    ScratchDatabase db("dialogs_maint_validate.fdb");
    db.execute("create table t (id integer);\ninsert into t values (1);\n");
    {
        OnDialog<actions::ValidationDialog> run([&](actions::ValidationDialog& d) {
            // The dialog picks its first choice by this count: with no one else attached it
            // proposes the full validation, with others the online one, as the next test shows.
            EXPECT_EQ(d.attachmentsLabel->text(), QStringLiteral("No other attachments now"));
            EXPECT_TRUE(d.fullValidation->isChecked()) << "the full validation when nobody else is attached";
            d.okButton->click();
        });
        choose("Validate\u2026", f.context(), db.path());
        ASSERT_TRUE(run.seen);
    }
    TfrmVerbose* window = endedRun(f.owner);
    ASSERT_TRUE(window);
    const QStringList lines = testsupport::linesOf(window);
    EXPECT_TRUE(anyStartsWith(lines, QStringLiteral("Validation of dialogs_maint_validate.fdb: no errors found")))
        << lines.join(QLatin1Char('\n')).toStdString();
    // A validation that finds nothing reports only in its window and opens no message.
    EXPECT_TRUE(dialogs.messages.empty());
    delete window;
    testsupport::expectPointerAndPollingBack(f.polling);
}

// Chosen beside another attachment, the full validation is refused: the error display says why
// and asks whether to validate online instead, which then runs in a window of its own.
TEST(MaintenanceDialogs, ARefusedFullValidationOffersTheOnlineOne)
{
    ScriptedDialogs dialogs;
    Fixture f;
    ScratchDatabase db("dialogs_maint_refused.fdb");
    // Held to the end of the test: it makes the server refuse the full validation, and the online
    // validation then has to succeed beside it.
    fb::Attachment other = db.attach();
    {
        OnDialog<actions::ValidationDialog> run([&](actions::ValidationDialog& d) {
            EXPECT_EQ(d.attachmentsLabel->text(), QStringLiteral("1 other attachment now"));
            EXPECT_TRUE(d.onlineValidation->isChecked()) << "the online validation when others are attached";
            // Goes against the dialog's own proposal on purpose, to bring about the refusal.
            d.fullValidation->click();
            d.okButton->click();
        });
        // Queued before the run starts, because the question comes from the failing run while
        // events are processed and not from a click in the handler.
        dialogs.answers.push_back(platform::Yes);
        choose("Validate\u2026", f.context(), db.path());
        ASSERT_TRUE(run.seen);
    }
    TfrmVerbose* refused = endedRun(f.owner);
    ASSERT_TRUE(refused);
    // The same sentence is expected twice: after "Failed: " as a whole line of the window, and at
    // the start of the message, followed by the offer to validate online.
    const QString why = QStringLiteral("The server refused the full validation of dialogs_maint_refused.fdb: 1 other "
                                       "attachment is there, and the full validation needs the database to itself");
    EXPECT_TRUE(testsupport::linesOf(refused).contains(QStringLiteral("Failed: ") + why))
        << testsupport::linesOf(refused).join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::AppError);
    EXPECT_EQ(dialogs.messages[0].buttons, platform::Yes | platform::No);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(why + QStringLiteral(".\n\nValidate it online instead?")))
        << dialogs.messages[0].text.toStdString();

    // Yes: the online validation in a second window (opened as the answer came), which ends
    // with its verdict.
    TfrmVerbose* online = nullptr;
    // Two text windows now exist under the owner, so the new one is found by leaving out the one
    // already known.
    for (TfrmVerbose* w : f.owner.findChildren<TfrmVerbose*>())
        if (w != refused)
            online = w;
    ASSERT_TRUE(online);
    auto* run = online->findChild<actions::MaintenanceRun*>();
    ASSERT_TRUE(run);
    // Waits here instead of calling endedRun, whose search takes the first window it finds under
    // the owner and so could return the refused one again.
    while (!run->hasEnded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_FALSE(run->failed());
    EXPECT_TRUE(anyStartsWith(testsupport::linesOf(online),
                              QStringLiteral("Online validation of dialogs_maint_refused.fdb: no errors found")))
        << testsupport::linesOf(online).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dialogs.messages.size(), 1u) << "no further message";
    delete online;
    delete refused;
    testsupport::expectPointerAndPollingBack(f.polling);
}

TEST(MaintenanceDialogs, PropertiesShowTheHeaderAndABadValueKeepsTheDialog)
{
    ScriptedDialogs dialogs;
    Fixture f;
    ScratchDatabase db("dialogs_maint_props.fdb");
    const maintenance::Server server{fb::TProtocol::TCP, TestServer::get().host, TestServer::get().login};
    // Stores an interval in the header first, so the dialog shows a stored value and the later
    // change has a known starting point. Only the members named in the braces are set; the header
    // passed last is the state before the change.
    maintenance::applyProperties(server, db.path(), {.sweepInterval = 20000}, maintenance::readHeader(server, db.path()));

    OnDialog<actions::PropertiesDialog> edit([&](actions::PropertiesDialog& d) {
        EXPECT_EQ(d.sweepInterval->text(), QStringLiteral("20000"));
        EXPECT_TRUE(d.forcedWrites->isChecked());
        EXPECT_FALSE(d.readOnly->isChecked());
        EXPECT_EQ(d.dialect->currentText(), QStringLiteral("3"));
        // One value that is no number and one that is a number but below zero: both must be turned
        // down in the same way.
        for (const char* bad : {"often", "-5"}) {
            d.sweepInterval->setText(QString::fromUtf8(bad));
            // Counting before each click shows that every bad value brings exactly one message,
            // and not one left over from the value before.
            const size_t before = dialogs.messages.size();
            d.okButton->click();
            ASSERT_EQ(dialogs.messages.size(), before + 1) << bad;
            EXPECT_TRUE(dialogs.messages.back().text.contains(QStringLiteral("sweep interval"), Qt::CaseInsensitive))
                << dialogs.messages.back().text.toStdString();
            EXPECT_TRUE(d.isVisible()) << bad;
        }
        // Read while the dialog is still open, after both refusals and before the valid values are
        // entered.
        EXPECT_EQ(maintenance::readHeader(server, db.path()).sweepInterval, 20000) << "nothing changed";
        d.sweepInterval->setText(QStringLiteral("4321"));
        d.forcedWrites->setChecked(false);
        d.okButton->click();
    });
    choose("Properties\u2026", f.context(), db.path());
    ASSERT_TRUE(edit.seen);
    // The message lists just the two properties that differ from what the dialog showed at first;
    // those left alone are not mentioned.
    EXPECT_EQ(dialogs.texts().last(),
              QStringLiteral("Changed:\nSweep interval: 20000 \u2192 4321\nForced writes: on \u2192 off"));
    const fb::HeaderPage after = maintenance::readHeader(server, db.path());
    EXPECT_EQ(after.sweepInterval, 4321);
    EXPECT_FALSE(after.forcedWrites);
    testsupport::expectPointerAndPollingBack(f.polling);
}

// A database made by Firebird 3 stores no sweep interval, and page buffers 0: the dialog
// shows what the server uses (its default interval, the buffers in use that the tree shows)
// and says so; leaving them as shown changes nothing. vigilo-cli set says the same.
TEST(MaintenanceDialogs, PropertiesShowWhatTheServerUsesWhereTheHeaderLeavesItToIt)
{
    ScriptedDialogs dialogs;
    Fixture f;
    ScratchDatabase db("dialogs_maint_defaults.fdb");
    const maintenance::Server server{fb::TProtocol::TCP, TestServer::get().host, TestServer::get().login};
    const fb::HeaderPage stored = maintenance::readHeader(server, db.path());
    // The header distinguishes an interval that is absent from one that is 0: absent means the
    // server's default, while a stored 0, set further down, switches the automatic sweep off.
    ASSERT_FALSE(stored.sweepInterval) << "a new database keeps none";
    ASSERT_EQ(stored.pageBuffers, 0);
    fb::Attachment att = db.attach();
    // Read through an attachment, this gives the values in effect, while the header read above
    // gives the stored ones. The test compares the dialog with both.
    const fb::DatabaseHeader inUse = fb::readDatabaseHeader(att);   // what the tree shows
    att.close();
    ASSERT_GT(inUse.pageBuffers, 0);
    const QString buffers = QString::number(inUse.pageBuffers);

    OnDialog<actions::PropertiesDialog> look([&](actions::PropertiesDialog& d) {
        EXPECT_EQ(d.sweepInterval->text().toLongLong(), inUse.sweepInterval) << "the interval the server uses";
        EXPECT_EQ(d.sweepInterval->text(), QStringLiteral("20000"));
        EXPECT_TRUE(d.sweepIntervalNote->text().startsWith(
            QStringLiteral("The server's default: the header stores none.")))
            << d.sweepIntervalNote->text().toStdString();
        EXPECT_TRUE(d.sweepIntervalNote->text().contains(QStringLiteral("0 switches that off")));
        EXPECT_EQ(d.pageBuffers->text(), QStringLiteral("0"));
        EXPECT_EQ(d.pageBuffersNote->text(),
                  QStringLiteral("The server's default, DefaultDbCachePages in its configuration: ") + buffers
                      + QStringLiteral(" in use."));
        // OK with nothing edited. The 20000 in the box is only the server's default on display and
        // must not be written to the header, or the database would no longer follow that default.
        d.okButton->click();
    });
    choose("Properties\u2026", f.context(), db.path());
    ASSERT_TRUE(look.seen);
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Nothing was changed."));
    EXPECT_FALSE(maintenance::readHeader(server, db.path()).sweepInterval) << "nothing was stored";

    // Without any property to change, the command-line program prints the present ones, so its
    // wording can be compared with that of the dialog. The expected number of buffers is the one
    // read from the server above.
    const testsupport::ProgramResult cli = testsupport::runWithTestLogin(
        VIGILO_CLI_PATH, {"set", db.path(), "--server", TestServer::get().host, "--protocol", "TCP"});
    EXPECT_EQ(cli.exitCode, 0) << cli.err;
    EXPECT_NE(cli.out.find("Sweep interval: 20000 (the server's default: the header stores none)\n"), std::string::npos)
        << cli.out;
    EXPECT_NE(cli.out.find("Page buffers: 0 (the server's default, DefaultDbCachePages in its configuration: "
                           + buffers.toStdString() + " in use)\n"),
              std::string::npos)
        << cli.out;

    // Stored ones are shown as stored; 0 says what it switches off.
    maintenance::applyProperties(server, db.path(), {.sweepInterval = 0, .pageBuffers = 4096}, stored);
    OnDialog<actions::PropertiesDialog> stored2([&](actions::PropertiesDialog& d) {
        EXPECT_EQ(d.sweepInterval->text(), QStringLiteral("0"));
        EXPECT_TRUE(d.sweepIntervalNote->text().startsWith(QStringLiteral("No automatic sweep.")))
            << d.sweepIntervalNote->text().toStdString();
        EXPECT_EQ(d.pageBuffers->text(), QStringLiteral("4096"));
        EXPECT_EQ(d.pageBuffersNote->text(), QStringLiteral("0 leaves them to the server's default."));
        // Only the texts are of interest this time, so the dialog is left without applying
        // anything.
        d.reject();
    });
    choose("Properties\u2026", f.context(), db.path());
    ASSERT_TRUE(stored2.seen);
    testsupport::expectPointerAndPollingBack(f.polling);
}

VIGILO_QT_TEST_MAIN()
