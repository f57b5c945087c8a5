// The administration of registered users against the real test server: the users under
// "Server Users Security", the user information dialog, the users list dialog and the
// administrator check. Every user a test creates has a name of its own and is deleted
// again; the test login's password is never changed.
#include "monitor/MonitorTree.h"
#include "app/VigiloForm.h"
#include "fb/Error.h"
#include "fb/SecurityService.h"
#include "fb/Service.h"
#include "support/ConnectionPanel.h"
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/TestServer.h"
#include "support/TreeClicks.h"
#include "tools/ModalHelper.h"
#include "users/ListIBUserFrm.h"
#include "users/ServerUsers.h"
#include "users/frmUserInformationU.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

using testsupport::canLogIn;
using testsupport::doubleClick;
using testsupport::ScratchDatabase;
using testsupport::ScriptedDialogs;
using testsupport::TestServer;
using tooltest::WhenModal;

namespace {

// The upper bound is exclusive, so the number runs from 100000 to 999998 and has six digits each
// time. Names built from it therefore have a fixed length, and two test runs on one server are
// unlikely to collide.
std::string randomDigits() { return std::to_string(QRandomGenerator::global()->bounded(100000, 999999)); }
std::string randomPassword() { return "p" + randomDigits(); }

// The administrator's password for the scripted answers to the login question.
const std::string& sysdbaPassword() { return TestServer::get().login.password; }

// The security services of the test server with the given login (the test login unless said).
fb::SecurityService securityService(const fb::Login& login = TestServer::get().login)
{
    // This sets the connection and no more. Code that sends requests puts an Active beside the
    // service; declared after it, the Active is destroyed before the service it refers to.
    fb::SecurityService s;
    s.setConnection(fb::TProtocol::TCP, TestServer::get().host, login);
    return s;
}

// The names as the server lists them, read over a connection of its own. The tests compare the
// window's tree and the list dialog with this, so it must not go through the window's own service.
std::vector<std::string> userNames()
{
    fb::SecurityService s = securityService();
    fb::SecurityService::Active active(s);
    std::vector<std::string> names;
    for (const fb::UserRecord& u : s.displayUsers())
        names.push_back(u.userName);
    return names;
}

// The comparison is exact, case included. A name typed into the dialog in lower case has to be
// passed in its stored form, as fb::securityUserName gives it.
bool hasUser(const std::string& name)
{
    std::vector<std::string> names = userNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Reads one user back from the server, to prove that a change made in a dialog really arrived
// there.
fb::UserRecord userRecord(const std::string& name)
{
    fb::SecurityService s = securityService();
    fb::SecurityService::Active active(s);
    return s.displayUser(name);
}

// A user of the test server under a name of its own, deleted again with the object.
struct TestUser {
    std::string name;
    // Initialised before either constructor's body runs, so even a NameOnly user has a password
    // ready to be typed into the dialog.
    std::string password = randomPassword();

    // The record supplies the personal names; its userName is overwritten with the generated one,
    // which is why callers leave it empty. If adding the user throws, the destructor does not run
    // and nothing is deleted.
    explicit TestUser(const std::string& stem, const fb::UserRecord& names = {}) : name(stem + randomDigits())
    {
        fb::SecurityService s = securityService();
        fb::SecurityService::Active active(s);
        fb::UserRecord user = names;
        user.userName = name;
        s.addUser(user, password);
    }
    // Only the name: the test creates the user itself.
    struct NameOnly {};
    // The tag selects the constructor that leaves the server alone. The destructor still deletes
    // the name, so a user the dialog creates later is removed as well.
    TestUser(const std::string& stem, NameOnly) : name(stem + randomDigits()) {}

    ~TestUser()
    {
        try {
            fb::SecurityService s = securityService();
            fb::SecurityService::Active active(s);
            // The name is converted because a test may have typed it in lower case, as with
            // "vt]add", while the server stores it upper-cased.
            s.deleteUser(fb::securityUserName(name));
        } catch (const fb::Error&) {
            // the test deleted it already
        }
    }
};

// A main window connected to the test server over TCP with the given login.
struct Window {
    TVigiloFrm w;
    explicit Window(const fb::Login& login = TestServer::get().login)
    {
        // The panel has to be filled before the click, since connecting reads host and login from
        // it. Tests declare their TestUser before the Window, so the window disconnects first and
        // the user is deleted afterwards.
        testsupport::fillConnectionPanel(w, TestServer::get().host, login);
        w.show();
        w.connectBtn()->click();
    }
    ~Window()
    {
        // A window whose connection never came about, or was ended by the test, has nothing to
        // disconnect.
        if (w.disconnectBtn()->isEnabled())
            w.disconnectBtn()->click();
    }
    // Finds an entry by its exact caption, or returns null when there is none. Refreshing the tree
    // removes the entries, so a pointer from here should not be kept across a load unless the test
    // is about just that.
    QTreeWidgetItem* userNode(const std::string& name) const
    {
        for (int i = 0; i < w.serverUsersNode()->childCount(); ++i)
            if (w.serverUsersNode()->child(i)->text(0) == QString::fromStdString(name))
                return w.serverUsersNode()->child(i);
        return nullptr;
    }
    // A double-click on a user's entry (with "Server Users Security" open).
    void openUser(const std::string& name)
    {
        // An entry under a collapsed node has no place on the screen that could be clicked, so the
        // node is opened first.
        w.serverUsersNode()->setExpanded(true);
        QTreeWidgetItem* node = userNode(name);
        // A failed ASSERT leaves this function alone and the calling test goes on. Callers
        // therefore check afterwards that their dialog callback ran.
        ASSERT_TRUE(node) << name;
        // The user dialog is modal, so this call returns after it has been closed. Whatever is to
        // happen in the dialog must be registered with WhenModal beforehand.
        doubleClick(w.treeView(), node);
    }
    // The captions in tree order, duplicates included, so that a test can count how often a user
    // is listed.
    QStringList userCaptions() const
    {
        QStringList out;
        for (int i = 0; i < w.serverUsersNode()->childCount(); ++i)
            out << w.serverUsersNode()->child(i)->text(0);
        return out;
    }
};

// A user information dialog on a service, loaded for a user as the tree opens it.
struct Dialog {
    // Declared before the dialog, which keeps a pointer to it: members are destroyed in reverse
    // order, so the service outlives the dialog.
    fb::SecurityService service;
    TfrmUserInformation d;
    Dialog(const std::string& userName, const fb::Login& login = TestServer::get().login) : service(securityService(login))
    {
        d.SecurityService = &service;
        // The administrator check depends on the user the dialog was opened for, so this name is
        // set along with the service before the user is loaded.
        d.EditedUserName = QString::fromStdString(userName);
        d.LoadUser(QString::fromStdString(userName));
    }
};

// Replaces a box's content through key events, so the length limit, the read-only state and the
// checks made while typing all apply, which setText would partly bypass. An empty text sends no
// keys and leaves the old content; use clear() for that.
void type(QLineEdit* box, const QString& text)
{
    box->selectAll();
    QTest::keyClicks(box, text);
}

// Fills both boxes with the same text. Between the two calls they differ, and "&Ok" is expected to
// be disabled for that moment.
void typePassword(TfrmUserInformation* d, const QString& password)
{
    type(d->edtPassword, password);
    type(d->edtConfirmPassword, password);
}

} // namespace

TEST(ServerUsersNode, EveryLoadListsTheUsersAnewAndARefreshEmptiesTheNode)
{
    // Declared first here and in the other tests with a window, so it is destroyed last and still
    // catches messages shown while the window disconnects.
    ScriptedDialogs dialogs;
    TestUser user("VTLIST");
    Window win;
    // Two rounds, because the second load must replace the entries of the first. If it appended
    // them, SYSDBA would be counted twice and the number of captions would exceed the server's.
    for (int i = 0; i < 2; ++i) {
        doubleClick(win.w.treeView(), win.w.serverUsersNode());
        QStringList captions = win.userCaptions();
        EXPECT_EQ(captions.count(QStringLiteral("SYSDBA")), 1) << captions.join(' ').toStdString();
        EXPECT_EQ(captions.count(QString::fromStdString(user.name)), 1);
        std::vector<std::string> names = userNames();
        EXPECT_EQ(static_cast<size_t>(captions.size()), names.size());
    }
    for (int i = 0; i < win.w.serverUsersNode()->childCount(); ++i)
        EXPECT_EQ(nodePicture(win.w.serverUsersNode()->child(i)), monitor::PicUser);
    // A load attaches the service for its own duration and stops the polling meanwhile; afterwards
    // the service must be detached and the timer running again.
    EXPECT_FALSE(win.w.session().users().isActive());
    EXPECT_TRUE(win.w.session().pollingTimer().isActive());
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();

    // The tree may open the node on a double-click; the loading itself does not.
    win.w.serverUsersNode()->setExpanded(false);
    win.w.LoadServerUsers();
    EXPECT_FALSE(win.w.serverUsersNode()->isExpanded());

    // After a refresh the users are not loaded again on their own: the node stays empty until the
    // next double-click or LoadServerUsers.
    win.w.RefreshMonitorTree();
    EXPECT_EQ(win.w.serverUsersNode()->childCount(), 0);
}

TEST(ServerUsersNode, AFailedLoadLeavesTheNodeEmptyAndThePollingAsItWas)
{
    ScriptedDialogs dialogs;
    // The session keeps the login it connected with; the server changes that login's password
    // meanwhile, so that the next attachment fails.
    const TestUser user("LOADER");
    // The window logs in as the new user, not as SYSDBA, so that its password can be changed
    // without touching the test login.
    Window win(fb::Login{user.name, user.password});
    doubleClick(win.w.treeView(), win.w.serverUsersNode());
    // The first load has to succeed and fill the node. Otherwise the empty node at the end would
    // say nothing about how a failed load treats old entries.
    ASSERT_GT(win.w.serverUsersNode()->childCount(), 0) << dialogs.texts().join('\n').toStdString();
    {
        // The change goes through a separate service with the test login. The block ends that
        // attachment before the window tries its own. The three empty optionals leave the personal
        // names out of the change.
        fb::SecurityService s = securityService();
        fb::SecurityService::Active active(s);
        s.modifyUser(user.name, fb::UserChange{randomPassword(), std::nullopt, std::nullopt, std::nullopt});
    }
    // The messages are counted from here, so that exactly one must come from the failed load,
    // whatever was shown before.
    const size_t before = dialogs.messages.size();
    doubleClick(win.w.treeView(), win.w.serverUsersNode());
    ASSERT_EQ(dialogs.messages.size(), before + 1);
    EXPECT_EQ(dialogs.messages.back().kind, platform::MsgKind::AppError);
    EXPECT_TRUE(dialogs.messages.back().text.startsWith("Your user name and password are not defined"))
        << dialogs.messages.back().text.toStdString();
    // The entries of the successful load are gone too: an old list is not kept when the new one
    // cannot be read.
    EXPECT_EQ(win.w.serverUsersNode()->childCount(), 0);
    EXPECT_FALSE(win.w.session().users().isActive());
    EXPECT_TRUE(win.w.session().pollingTimer().isActive());
}

TEST(UserDialog, ModifiesNamesAndPasswordAndTheUserLogsInWithTheNewPassword)
{
    ScriptedDialogs dialogs;
    // All three personal names are given so that the dialog can be seen to load each one, and then
    // to change two and empty the third.
    TestUser user("VTMOD", {"", "Anna", "Maria", "Alt", 0, 0});
    Window win;
    doubleClick(win.w.treeView(), win.w.serverUsersNode());
    const QString newPassword = QString::fromStdString(randomPassword());
    // The callback runs once the dialog is open, inside openUser below. Since the dialog blocks,
    // the callback has to close it, here through "&Ok".
    auto edited = WhenModal::run<TfrmUserInformation>([&](TfrmUserInformation* d) {
        // No refresh runs while the dialog is open.
        EXPECT_FALSE(win.w.session().pollingTimer().isActive());
        // Loaded in modify mode: the name read-only, the passwords empty.
        EXPECT_EQ(d->edtUser->text(), QString::fromStdString(user.name));
        EXPECT_TRUE(d->edtUser->isReadOnly());
        EXPECT_TRUE(d->edtPassword->text().isEmpty());
        EXPECT_EQ(d->edtFirstName->text(), QStringLiteral("Anna"));
        EXPECT_EQ(d->edtMiddleName->text(), QStringLiteral("Maria"));
        EXPECT_EQ(d->edtLastName->text(), QStringLiteral("Alt"));
        EXPECT_EQ(d->focusWidget(), d->edtPassword);
        type(d->edtFirstName, QStringLiteral("Berta"));
        // The middle name is emptied, not left alone: the server must end up with an empty name
        // instead of keeping "Maria".
        d->edtMiddleName->clear();
        type(d->edtLastName, QStringLiteral("Neu"));
        // A new password typed once waits for its confirmation.
        type(d->edtPassword, newPassword);
        EXPECT_FALSE(d->btnOk->isEnabled());
        type(d->edtConfirmPassword, newPassword);
        EXPECT_TRUE(d->btnOk->isEnabled());
        d->btnOk->click();
    });
    win.openUser(user.name);
    // Without this check a dialog that never opened would skip all the expectations in the
    // callback unnoticed.
    ASSERT_TRUE(edited->ran());
    EXPECT_EQ(dialogs.texts(), QStringList{"Benutzer wurde geändert."});
    EXPECT_EQ(dialogs.messages.front().kind, platform::MsgKind::Plain);

    fb::UserRecord record = userRecord(user.name);
    EXPECT_EQ(record.firstName, "Berta");
    EXPECT_EQ(record.middleName, "");
    EXPECT_EQ(record.lastName, "Neu");
    // Both directions count: the new password must work and the old one must have stopped working.
    // The user object still holds the old one, which does not hinder its deletion, as that uses
    // the test login.
    EXPECT_TRUE(canLogIn(user.name, newPassword.toStdString()));
    EXPECT_FALSE(canLogIn(user.name, user.password));
    // The list was loaded again: the user is there once, the window's service detached.
    EXPECT_EQ(win.userCaptions().count(QString::fromStdString(user.name)), 1);
    EXPECT_FALSE(win.w.session().users().isActive());
    EXPECT_TRUE(win.w.session().pollingTimer().isActive());
}

// With both password boxes left empty, "&Ok" changes the names alone: the user keeps the
// password and still logs in with it.
TEST(UserDialog, NamesChangeAloneAndThePasswordStays)
{
    ScriptedDialogs dialogs;
    TestUser user("VTNAME", {"", "Carla", "", "Alt", 0, 0});
    Window win;
    doubleClick(win.w.treeView(), win.w.serverUsersNode());
    auto edited = WhenModal::run<TfrmUserInformation>([&](TfrmUserInformation* d) {
        EXPECT_TRUE(d->edtPassword->text().isEmpty());
        EXPECT_TRUE(d->edtConfirmPassword->text().isEmpty());
        type(d->edtFirstName, QStringLiteral("Dora"));
        type(d->edtLastName, QStringLiteral("Neu"));
        EXPECT_TRUE(d->btnOk->isEnabled());
        EXPECT_FALSE(d->lblProblem->isVisibleTo(d));
        d->btnOk->click();
        // A disabled "&Ok" leaves the dialog open: the test goes on without it.
        if (d->isVisible())
            d->reject();
    });
    win.openUser(user.name);
    ASSERT_TRUE(edited->ran());
    EXPECT_EQ(dialogs.texts(), QStringList{"Benutzer wurde geändert."});
    const fb::UserRecord record = userRecord(user.name);
    EXPECT_EQ(record.firstName, "Dora");
    EXPECT_EQ(record.lastName, "Neu");
    EXPECT_TRUE(canLogIn(user.name, user.password));
}

// The list is loaded again after "&Ok" alone. Both ways of leaving the dialog without it must keep
// the very same tree entries.
TEST(UserDialog, CancelAndTheCloseBoxDoNotReloadTheList)
{
    ScriptedDialogs dialogs;
    TestUser user("VTCAN");
    Window win;
    doubleClick(win.w.treeView(), win.w.serverUsersNode());
    // A data role of the test's own, outside those Qt uses for display. A mark stored under it
    // disappears with the entry when the list is rebuilt.
    const int marker = Qt::UserRole + 42;
    using Close = std::function<void(TfrmUserInformation*)>;
    // Each lambda has a type of its own, so both are wrapped in Close to form one list.
    for (const Close& closeDialog : {Close([](TfrmUserInformation* d) { d->btnCancel->click(); }),
                                     Close([](TfrmUserInformation* d) { d->close(); })}) {
        QTreeWidgetItem* node = win.userNode(user.name);
        ASSERT_TRUE(node);
        node->setData(0, marker, true);
        auto closed = WhenModal::run<TfrmUserInformation>([&](TfrmUserInformation* d) {
            // A valid password is typed first, so that there is something to save. The login at
            // the end shows that it was not saved.
            typePassword(d, QStringLiteral("unused"));
            closeDialog(d);
        });
        win.openUser(user.name);
        ASSERT_TRUE(closed->ran());
        // The address alone would not prove that the entry survived, since a new item may be
        // allocated at the same place. The mark on the next line settles it.
        ASSERT_EQ(win.userNode(user.name), node);
        EXPECT_TRUE(node->data(0, marker).toBool());
    }
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(canLogIn(user.name, user.password));
}

// As SYSDBA on the panel and in the tree, "Add" asks for no login; the name typed in
// lower case is stored upper-cased; "Delete" deletes the user picked in the list, whose
// question shows a name with "]" unchanged.
TEST(UserDialog, AddsAUserWhoCanLogInAndDeletesOnePickedFromTheList)
{
    ScriptedDialogs dialogs;
    // The lower-case letters test the upper-casing and the "]" tests the question's text, where
    // the name itself stands in brackets.
    TestUser added("vt]add", TestUser::NameOnly{});
    const std::string stored = fb::securityUserName(added.name);
    Window win;
    doubleClick(win.w.treeView(), win.w.serverUsersNode());

    auto add = WhenModal::run<TfrmUserInformation>([&](TfrmUserInformation* d) {
        // "Add" opens no second window: it switches the open dialog to a new, empty user, whose
        // name may now be edited.
        d->BtnAdd->click();
        EXPECT_EQ(d->SecurityAction, TfrmUserInformation::ActionAddUser);
        EXPECT_FALSE(d->edtUser->isReadOnly());
        EXPECT_TRUE(d->edtUser->text().isEmpty());
        EXPECT_EQ(d->focusWidget(), d->edtUser);
        type(d->edtUser, QString::fromStdString(added.name));
        typePassword(d, QString::fromStdString(added.password));
        type(d->edtLastName, QStringLiteral("Zugang"));
        d->btnOk->click();
    });
    win.openUser("SYSDBA");
    ASSERT_TRUE(add->ran());
    // One entry is noted here for each login asked for, so an empty list means that the
    // administrator check passed without a question.
    EXPECT_TRUE(dialogs.loginDatabases.isEmpty());
    EXPECT_EQ(dialogs.texts(), QStringList{"Benutzer wurde hinzugefügt."});
    EXPECT_TRUE(canLogIn(stored, added.password));
    EXPECT_EQ(userRecord(stored).lastName, "Zugang");
    // The new user appears in the tree without another double-click, so adding a user loads the
    // list again.
    ASSERT_TRUE(win.userNode(stored));

    // Dropping the message about the added user lets the next check compare the deletion's
    // messages alone.
    dialogs.messages.clear();
    auto remove = WhenModal::run<TfrmUserInformation>([&](TfrmUserInformation* d) {
        // The list opens as a second modal dialog from within the first one's callback. Its own
        // callback therefore has to be registered here, before "Delete" is clicked.
        auto list = WhenModal::run<TFrmListIBUser>([&](TFrmListIBUser* l) {
            EXPECT_EQ(l->LblServer->text(), QStringLiteral("Server :") + QString::fromStdString(TestServer::get().host));
            QList<QListWidgetItem*> found = l->ListBoxuser->findItems(QString::fromStdString(stored), Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1);
            EXPECT_EQ(l->ListBoxuser->count(), static_cast<int>(userNames().size()));
            // The list opens without relying on a preselection: the test selects the entry itself,
            // because "Delete" asks nothing without one.
            found.first()->setSelected(true);
            l->BtnDelete->click();
        });
        d->BtnDelete->click();
        EXPECT_TRUE(list->ran());
    });
    win.openUser("SYSDBA");
    ASSERT_TRUE(remove->ran());
    // The confirmation comes first and the report after it. No answer was queued, so the scripted
    // dialogs' own default lets the deletion go ahead.
    EXPECT_EQ(dialogs.texts(), (QStringList{QString::fromStdString("Are you certain you wish to delete this user? [" + stored + "]"),
                                            "Benutzer wurde gelöscht."}));
    EXPECT_EQ(dialogs.messages.front().kind, platform::MsgKind::Confirmation);
    EXPECT_FALSE(hasUser(stored));
    // The deleted user has left the tree as well as the server, and SYSDBA is still there, so the
    // list was loaded anew and not merely emptied.
    EXPECT_FALSE(win.userNode(stored));
    EXPECT_TRUE(win.userNode("SYSDBA"));
}

// The administrator check behind "Add" and "Delete", driven through "Delete": when it
// fails the dialog stays open; when it passes, the list opens, and cancelling the list
// still closes the dialog with the OK result.
TEST(UserDialog, DeleteAsksForSysdbasLoginUnlessOpenedForSysdbaAsSysdba)
{
    TestUser other("VTADM");
    // A case combines the user the dialog is opened for with the login of the panel. Just when
    // both are SYSDBA is no login asked for; each of the other five cases has to answer the
    // question.
    const fb::Login sysdba = TestServer::get().login;
    const fb::Login otherLogin{other.name, other.password};
    using Answer = std::optional<platform::LoginAnswer>;
    const QString password = QString::fromStdString(sysdbaPassword());
    struct Case {
        const char* what;
        std::string edited;
        fb::Login panel;
        // What the login question returns; without a value it is cancelled. The first case has
        // none because it must not be asked.
        Answer answer;
        bool passes;
        std::string serviceUser;   // the login the service keeps afterwards
        QString message;           // the one message shown ("" for none)
        // Compared when a message was shown; in the cases without one the value has no effect.
        platform::MsgKind kind;
    } cases[] = {
        {"SYSDBA as SYSDBA", "SYSDBA", sysdba, std::nullopt, true, "SYSDBA", "", platform::MsgKind::Plain},
        {"another user, sysdba typed in lower case", other.name, sysdba, platform::LoginAnswer{"sysdba", password},
         true, "sysdba", "", platform::MsgKind::Plain},
        {"a user with their own login", other.name, otherLogin, platform::LoginAnswer{"SYSDBA", password}, true,
         "SYSDBA", "", platform::MsgKind::Plain},
        {"a name other than SYSDBA", other.name, sysdba,
         platform::LoginAnswer{QString::fromStdString(other.name), QString::fromStdString(other.password)}, false,
         "SYSDBA", "Operation nur als System Administrator erlaubt.", platform::MsgKind::Plain},
        {"a wrong password", other.name, sysdba, platform::LoginAnswer{"Sysdba", "wrong"}, false, "Sysdba",
         "Your user name and password are not defined. Ask your database administrator to set up a Firebird login.",
         platform::MsgKind::AppError},
        {"the login cancelled", other.name, sysdba, std::nullopt, false, "SYSDBA", "", platform::MsgKind::Plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialogs dialogs;
        // Queued in every case, even where no question is expected, so that a question asked by
        // mistake is cancelled and then found in loginDatabases.
        dialogs.logins.push_back(c.answer);
        Dialog dlg(c.edited, c.panel);
        dlg.d.show();
        // The list is cancelled at once, so no user is deleted and "other" stays available for the
        // cases that follow.
        auto list = WhenModal::run<TFrmListIBUser>([](TFrmListIBUser* l) { l->btnCancel->click(); });
        dlg.d.BtnDelete->click();
        EXPECT_EQ(list->ran(), c.passes);
        EXPECT_EQ(dlg.d.isVisible(), !c.passes);
        // 0 is the result of a dialog that has not been finished. A failed check must neither
        // accept it nor close it.
        EXPECT_EQ(dlg.d.result(), c.passes ? QDialog::Accepted : 0);
        const bool asked = !(c.edited == "SYSDBA" && c.panel.user == "SYSDBA");
        // The question names the server's host where a login to a database would name the
        // database.
        EXPECT_EQ(dialogs.loginDatabases,
                  asked ? QStringList{QString::fromStdString(TestServer::get().host)} : QStringList{});
        EXPECT_EQ(dialogs.texts(), c.message.isEmpty() ? QStringList{} : QStringList{c.message});
        if (!dialogs.messages.empty()) {
            EXPECT_EQ(dialogs.messages.front().kind, c.kind);
        }
        // The typed login replaces the service's own before the server is asked: after a wrong
        // password "Sysdba" remains, as typed. A name other than SYSDBA is turned down earlier,
        // and the panel's login stays.
        EXPECT_EQ(dlg.service.userName(), c.serviceUser);
    }
}

TEST(UserDialog, RefusalsOfTheServerReachTheErrorDisplayWithoutAConfirmation)
{
    // Both cases use this user, and their order matters: the first needs it to exist, the second
    // deletes it. Swapped, the addition would find the name free and succeed.
    TestUser existing("VTDUP");
    struct Case {
        const char* what;
        // Brings the dialog into the state the case needs, after it is shown and before the
        // password is typed.
        std::function<void(Dialog&)> prepare;
        const char* serverSays;
    } cases[] = {
        {"adding a user that exists",
         [&](Dialog& dlg) {
             // Loading an empty name puts the dialog into the mode for a new user, without the
             // administrator check behind "Add".
             dlg.d.LoadUser(QString());
             type(dlg.d.edtUser, QString::fromStdString(existing.name));
         },
         "violation of PRIMARY or UNIQUE KEY constraint"},
        {"modifying a user deleted meanwhile",
         [&](Dialog& dlg) {
             dlg.d.LoadUser(QString::fromStdString(existing.name));
             // The user is deleted over another connection after the dialog has loaded it, so the
             // dialog cannot know until "&Ok" reaches the server.
             fb::SecurityService s = securityService();
             fb::SecurityService::Active active(s);
             s.deleteUser(existing.name);
         },
         "The user name specified was not found in the security database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialogs dialogs;
        Dialog dlg("SYSDBA");
        dlg.d.show();
        c.prepare(dlg);
        // Typed after the preparation, because loading a user empties the password boxes.
        typePassword(&dlg.d, QStringLiteral("secret"));
        dlg.d.btnOk->click();
        ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.texts().join('\n').toStdString();
        EXPECT_EQ(dialogs.messages.front().kind, platform::MsgKind::AppError);
        EXPECT_TRUE(dialogs.messages.front().text.contains(c.serverSays)) << dialogs.texts().join('\n').toStdString();
        // An error text may quote parts of the request; the password must not be among them.
        EXPECT_FALSE(dialogs.messages.front().text.contains("secret"));
        // The dialog stays open with what was typed, to be put right or cancelled.
        EXPECT_TRUE(dlg.d.isVisible());
        EXPECT_EQ(dlg.d.result(), 0);
        EXPECT_EQ(dlg.d.edtPassword->text(), QStringLiteral("secret"));
    }
}

// Users created in SQL under quoted names in mixed case are listed, but the services
// would reach another user (here the upper-case one) or none: the program refuses.
TEST(ServerUsersNode, UsersTheServicesCannotAddressAreListedButNeverReachAnotherUser)
{
    ScriptedDialogs dialogs;
    ScratchDatabase db("users_sql.fdb");
    const std::string digits = randomDigits();
    // The two names differ in case alone, for example "Vtsql123456" and "VTSQL123456". Folding the
    // first to upper case gives exactly the second, so a service call for the one would hit the
    // other.
    const std::string mixed = "Vtsql" + digits, upper = "VTSQL" + digits;
    // In SQL a quoted name keeps its case, while an unquoted one is folded to upper case.
    db.execute("CREATE USER \"" + mixed + "\" PASSWORD 'pw1';\nCREATE USER " + upper + " PASSWORD 'pw2' FIRSTNAME 'Upper'");
    // Drops both users even when an ASSERT ends the test early. It is declared after the database
    // it refers to, so it runs while that still exists, and its errors are caught because a
    // destructor must not throw.
    struct Drop {
        ScratchDatabase& db;
        std::string mixed, upper;
        ~Drop()
        {
            try {
                db.execute("DROP USER \"" + mixed + "\";\nDROP USER " + upper);
            } catch (const fb::Error&) {
            }
        }
    } drop{db, mixed, upper};

    Window win;
    doubleClick(win.w.treeView(), win.w.serverUsersNode());
    ASSERT_TRUE(win.userNode(mixed));
    ASSERT_TRUE(win.userNode(upper));
    // Should a dialog open all the same, it is noted and closed again.
    bool opened = false;
    QTimer watch;
    // A modal dialog runs its own event loop, in which this timer keeps firing. Without it a
    // dialog opened by mistake would block the test for ever inside openUser.
    watch.callOnTimeout([&] {
        if (auto* d = qobject_cast<TfrmUserInformation*>(QApplication::activeModalWidget())) {
            opened = true;
            d->reject();
        }
    });
    watch.start(10);
    win.openUser(mixed);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages.front().kind, platform::MsgKind::AppError);
    EXPECT_TRUE(dialogs.messages.front().text.contains(QString::fromStdString("\"" + mixed + "\" cannot be reached")))
        << dialogs.texts().join('\n').toStdString();
    EXPECT_FALSE(opened);
    // The refusal must also leave the window's service detached, as after a successful load.
    EXPECT_FALSE(win.w.session().users().isActive());

    fb::SecurityService s = securityService();
    fb::SecurityService::Active active(s);
    // The service refuses by itself too, not just the window. Both requests name the mixed-case
    // user, and the lines after them prove that the upper-case one was not hit: its first name is
    // still "Upper", not "X", and its password still works.
    EXPECT_THROW(s.deleteUser(mixed), fb::Error);
    EXPECT_THROW(s.modifyUser(mixed, fb::UserChange{std::nullopt, "X", std::nullopt, std::nullopt}), fb::Error);
    EXPECT_EQ(s.displayUser(upper).firstName, "Upper");
    EXPECT_TRUE(canLogIn(upper, "pw2"));
}

// The list dialog on its own, filled by hand and without a server: it asks and reports the choice,
// and deletes nothing itself.
TEST(UsersListDialog, DeleteAsksOnlyForASelectedUserAndClosesOnlyOnYes)
{
    struct Case {
        const char* what;
        // An index into the two names added below: 0 is "ALPHA", 1 is "X]Y]".
        int selected;   // -1: none
        platform::MsgButton answer;
        QStringList questions;
        bool closes;
    } cases[] = {
        {"nothing selected", -1, platform::Yes, {}, false},
        {"answered No", 0, platform::No, {"Are you certain you wish to delete this user? [ALPHA]"}, false},
        {"a name with ]", 1, platform::Yes, {"Are you certain you wish to delete this user? [X]Y]]"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialogs dialogs;
        // The first case queues Yes as well, although no question may come. If one came, the
        // dialog would close and the case would fail.
        dialogs.answers.push_back(c.answer);
        TFrmListIBUser list;
        list.ListBoxuser->addItems({"ALPHA", "X]Y]"});
        if (c.selected >= 0)
            list.ListBoxuser->item(c.selected)->setSelected(true);
        list.show();
        QTest::mouseClick(list.BtnDelete, Qt::LeftButton);
        EXPECT_EQ(dialogs.texts(), c.questions);
        EXPECT_EQ(list.isVisible(), !c.closes);
        EXPECT_EQ(list.result(), c.closes ? QDialog::Accepted : 0);
        // The name is handed over on Yes alone; after No it stays empty, even though an entry is
        // selected. One case closes the dialog, and that one picks "X]Y]".
        EXPECT_EQ(list.SelectedUserName, c.closes ? QStringLiteral("X]Y]") : QString());
    }
}

TEST(UserDialog, BoxesTabOrderAndTheOkRule)
{
    // No service is set: the boxes, the tab order and the rule for "&Ok" work without a server.
    TfrmUserInformation d;
    QLineEdit* boxes[] = {d.edtUser, d.edtPassword, d.edtConfirmPassword, d.edtFirstName, d.edtMiddleName, d.edtLastName};
    for (QLineEdit* b : boxes)
        EXPECT_EQ(b->maxLength(), 31) << b->objectName().toStdString();
    EXPECT_EQ(d.edtPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.edtConfirmPassword->echoMode(), QLineEdit::Password);

    QWidget* order[] = {d.edtUser, d.edtPassword, d.edtConfirmPassword, d.edtFirstName, d.edtMiddleName,
                        d.edtLastName, d.btnOk, d.btnCancel, d.BtnAdd, d.BtnDelete};
    for (size_t i = 1; i < std::size(order); ++i) {
        QWidget* next = order[i - 1]->nextInFocusChain();
        // The chain also holds widgets that the Tab key passes over, such as labels. They are
        // skipped, so that just the widgets a user can reach are compared.
        while (next->focusPolicy() == Qt::NoFocus)
            next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i]) << order[i - 1]->objectName().toStdString();
    }
    EXPECT_TRUE(d.btnOk->isDefault());

    // Why "&Ok" is disabled is said next to the boxes, as the user types. A new user needs
    // a password typed twice; a user being changed keeps the password while both boxes
    // stay empty.
    using Mode = TfrmUserInformation::TSecurityAction;
    const Mode add = TfrmUserInformation::ActionAddUser, modify = TfrmUserInformation::ActionModifyUser;
    struct Case {
        Mode mode;
        QString user, password, confirm, first;
        bool enabled;
        // An unfinished entry disables "&Ok" silently: a missing name, or a password whose
        // confirmation is still empty. A confirmation that differs is named at once, even when the
        // password box is the empty one, and "a" against "A" counts as different.
        QString problem;   // the start of what the dialog says; empty: nothing is said
    } cases[] = {
        {add, "U", "a", "a", "", true, ""},
        {add, "U", "", "", "", false, ""},
        {modify, "U", "", "", "", true, ""},
        {modify, "U", "", "", "Anna", true, ""},
        {modify, "U", "a", "", "", false, ""},
        {modify, "U", "", "a", "", false, "Passwords do not match"},
        {modify, "U", "a", "a", "", true, ""},
        {add, "U", "a", "b", "", false, "Passwords do not match"},
        {modify, "U", "a", "A", "", false, "Passwords do not match"},
        {add, "", "a", "a", "", false, ""},
        {add, "U", "a", "", "", false, ""},
        {add, "U V", "a", "a", "", false, "The user name \"U V\" holds a blank"},
        {add, "m\u00fcller", "a", "a", "", false, "The user name \"m\u00fcller\" holds letters beyond ASCII"},
        {add, "M\u00dcLLER", "a", "a", "", true, ""},
        {modify, "U", "", "", "An\tna", false, "The first name holds a control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((QString::number(c.mode) + ":" + c.user + "/" + c.password + "/" + c.confirm + "/" + c.first)
                         .toStdString());
        d.SecurityAction = c.mode;
        // Setting the mode emits no signal, and setText emits none when the text stays the same.
        // From the second case to the third just the mode changes, from add to modify, so without
        // this call "&Ok" would stay disabled.
        d.OkUpdate();
        d.edtUser->setText(c.user);
        d.edtPassword->setText(c.password);
        d.edtConfirmPassword->setText(c.confirm);
        d.edtFirstName->setText(c.first);
        EXPECT_EQ(d.btnOk->isEnabled(), c.enabled);
        // The dialog has not been shown yet, so isVisible() would be false for each of its
        // widgets. isVisibleTo tells whether the label would appear along with the dialog.
        EXPECT_EQ(d.lblProblem->isVisibleTo(&d), !c.problem.isEmpty());
        // The text has to be emptied too, not just hidden, so that no earlier problem is left in
        // the label.
        if (c.problem.isEmpty())
            EXPECT_TRUE(d.lblProblem->text().isEmpty()) << d.lblProblem->text().toStdString();
        else
            EXPECT_TRUE(d.lblProblem->text().startsWith(c.problem)) << d.lblProblem->text().toStdString();
    }
    d.edtFirstName->clear();
    d.edtUser->setText(QStringLiteral("U"));

    // The password boxes are emptied whenever the dialog closes.
    d.show();
    d.reject();
    EXPECT_TRUE(d.edtPassword->text().isEmpty());
    EXPECT_TRUE(d.edtConfirmPassword->text().isEmpty());
    EXPECT_EQ(d.edtUser->text(), QStringLiteral("U"));
}

// "&Ok" is disabled while the passwords differ; should it be pressed all the same, the
// mismatch is shown and nothing reaches the server.
TEST(UserDialog, MismatchedPasswordsNeverReachTheServer)
{
    ScriptedDialogs dialogs;
    // No user is created under this name. The object supplies a free name and would clean up if
    // the dialog added the user after all.
    TestUser never("VTNEVER", TestUser::NameOnly{});
    Dialog dlg("SYSDBA");
    dlg.d.show();
    dlg.d.LoadUser(QString());
    type(dlg.d.edtUser, QString::fromStdString(never.name));
    type(dlg.d.edtPassword, QStringLiteral("one"));
    type(dlg.d.edtConfirmPassword, QStringLiteral("two"));
    EXPECT_FALSE(dlg.d.btnOk->isEnabled());
    EXPECT_EQ(dlg.d.lblProblem->text(), QStringLiteral("Passwords do not match"));
    // A click on a disabled button does nothing in Qt. Enabling it by force reaches the second
    // check, the one behind the button.
    dlg.d.btnOk->setEnabled(true);
    dlg.d.btnOk->click();
    // The message ends with a full stop, the label next to the boxes does not.
    EXPECT_EQ(dialogs.texts(), QStringList{"Passwords do not match."});
    EXPECT_TRUE(dlg.d.isVisible());
    EXPECT_EQ(dlg.d.edtUser->text(), QString::fromStdString(never.name));
    // Asked in the stored form, because an upper-cased name would otherwise be overlooked.
    EXPECT_FALSE(hasUser(fb::securityUserName(never.name)));
}

// A new user's name that the server's services would change leaves the dialog open with
// every box as typed, to be put right; then "&Ok" adds the user. (Refusals of the server
// itself keep it open as well: RefusalsOfTheServerReachTheErrorDisplayWithoutAConfirmation.)
TEST(UserDialog, ARefusedNewUserKeepsTheDialogOpenAndFilled)
{
    // Two attempts in one dialog: the first is refused because of the name, the second changes the
    // name alone and must succeed with everything else as it was typed.
    ScriptedDialogs dialogs;
    TestUser added("VTKEEP", TestUser::NameOnly{});
    Dialog dlg("SYSDBA");
    dlg.d.show();
    // Dialog and panel both stand for SYSDBA, so "Add" switches the mode without asking for a
    // login.
    dlg.d.BtnAdd->click();
    // The blank makes the name unusable for the services. The label's rule disables "&Ok" for it,
    // and the check behind the button has to refuse it once more.
    type(dlg.d.edtUser, QStringLiteral("vt keep"));
    typePassword(&dlg.d, QString::fromStdString(added.password));
    type(dlg.d.edtFirstName, QStringLiteral("Karl"));
    type(dlg.d.edtLastName, QStringLiteral("Behalten"));
    EXPECT_FALSE(dlg.d.btnOk->isEnabled());
    dlg.d.btnOk->setEnabled(true);   // pressed all the same
    dlg.d.btnOk->click();
    ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.texts().join('|').toStdString();
    EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::AppError);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("The user name \"vt keep\" holds a blank"))
        << dialogs.messages[0].text.toStdString();
    EXPECT_TRUE(dlg.d.isVisible());
    EXPECT_EQ(dlg.d.result(), 0);
    // Every box that was filled is compared, the passwords included: a refusal must not cost the
    // user any typing.
    for (const auto& [box, text] : std::initializer_list<std::pair<QLineEdit*, QString>>{
             {dlg.d.edtUser, "vt keep"},
             {dlg.d.edtPassword, QString::fromStdString(added.password)},
             {dlg.d.edtConfirmPassword, QString::fromStdString(added.password)},
             {dlg.d.edtFirstName, "Karl"},
             {dlg.d.edtLastName, "Behalten"}})
        EXPECT_EQ(box->text(), text) << box->objectName().toStdString();

    dialogs.messages.clear();
    // Just the name is typed again. The passwords and personal names of the first attempt have to
    // be enough for the second.
    type(dlg.d.edtUser, QString::fromStdString(added.name));
    ASSERT_TRUE(dlg.d.btnOk->isEnabled());
    dlg.d.btnOk->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"Benutzer wurde hinzugefügt."});
    EXPECT_FALSE(dlg.d.isVisible());
    // The dialog closes as accepted now that the server has taken the user; after the refusal the
    // result was still 0.
    EXPECT_EQ(dlg.d.result(), QDialog::Accepted);
    EXPECT_TRUE(canLogIn(fb::securityUserName(added.name), added.password));
    // The last name was typed before the refusal and never again, so finding it on the server
    // shows that the kept boxes were really used.
    EXPECT_EQ(userRecord(fb::securityUserName(added.name)).lastName, "Behalten");
}

// Widgets need a QApplication before the first of them is made, so the program takes its main
// function from the Qt test support.
VIGILO_QT_TEST_MAIN()
