/*
 * Exercises the Tools menu from the stored list to the started program. ToolsMenuClick rebuilds
 * the entries behind the fixed ones from ToolTitleList and tags them with their index in that
 * list; triggering an entry reads the tool with that index from the key and starts it. Programs
 * run for real: a small script leaves a marker file, and marks() waits for the programs to end
 * before it lists those files. Failures are observed as messages caught by ScriptedDialogs, so no
 * message box blocks the run.
 */
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/StartedPrograms.h"
#include "tools/ToolStore.h"
#include "tools/ToolsMenu.h"
#include "tools/frmuAddTool.h"
#include "tools/frmuTools.h"

#include "platform/FileTestSupport.h"
#include "tools/ModalHelper.h"
#include "tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QMenu>
#include <QTest>

namespace {

// The Tools menu as the main window holds it: "Konfigurieren" and nothing else.
class ToolsMenuTest : public tooltest::StoreTest {
protected:
    testsupport::ScriptedDialogs dialogs;
    QMenu menu{"Tools"};
    QTemporaryDir work;
    // The number of entries a rebuild must leave alone, 1 after SetUp; ToolsMenuClick gets it at
    // each call.
    int fixed = 0;

    void SetUp() override
    {
        // Goes first, because it points the key store to the temporary folder that the later steps
        // and tests write to.
        StoreTest::SetUp();
        testsupport::adoptDetachedPrograms();
        menu.addAction("Konfigurieren");
        fixed = int(menu.actions().size());
        // A program that leaves a file named after its first parameter in its folder.
        filetest::write(work.path() + "/mark.sh", "#!/bin/sh\ntouch \"marked-$1\"\n");
        // The script is started directly as a program, so it needs the execute bit.
        filetest::chmod(work.path() + "/mark.sh", 0755);
    }

    void addMarkingTool(const QString& title, const QString& mark)
    {
        // The script touches a relative name, so the working folder decides that the mark lands
        // where marks() looks.
        AddTool({title, work.path() + "/mark.sh", work.path(), mark});
    }

    // Each entry as "caption" or "caption=tag"; the separator as "-".
    QStringList entries() const
    {
        QStringList out;
        for (const QAction* a : menu.actions()) {
            if (a->isSeparator())
                out << "-";
            else if (a->data().isValid())
                out << a->text() + "=" + a->data().toString();
            else
                out << a->text();
        }
        return out;
    }

    // The marks the started tools left, once all of them have ended: exactly one tool
    // started is one mark.
    QStringList marks() const
    {
        // The tools run as separate processes; listing the folder before they end could miss a
        // mark.
        testsupport::waitForDetachedPrograms();
        return QDir(work.path()).entryList({"marked-*"}, QDir::Files, QDir::Name);
    }

    // Looks the entry up by its exact caption, "&" included, and gives null when there is none.
    // Call it after the last rebuild, since a rebuild may replace the actions.
    QAction* entry(const QString& caption) const
    {
        for (QAction* a : menu.actions())
            if (a->text() == caption)
                return a;
        return nullptr;
    }
};

TEST_F(ToolsMenuTest, EntriesFollowTheToolListWithoutDuplicates)
{
    struct Case {
        QStringList titles;
        QStringList entries;
    };
    // The tag is the index in the title list, not the place in the menu: "konfigurieren" and "-"
    // are skipped, yet "Last" keeps 2. Titles are compared without regard to case or "&", also
    // against the fixed entry. "GRÜßE" equals "Grüße", but "GRÜSSE" does not, as ß is not expanded
    // to SS.
    const Case cases[] = {
        {{}, {"Konfigurieren"}},
        {{"A", "B"}, {"Konfigurieren", "-", "A=0", "B=1"}},
        {{"Query", "QUERY"}, {"Konfigurieren", "-", "Query=0"}},
        {{"konfigurieren", "-", "Last"}, {"Konfigurieren", "-", "Last=2"}},
        {{"&Query", "Q&uery", "query&", "Other"}, {"Konfigurieren", "-", "&Query=0", "Other=3"}},
        {{"", "", "x"}, {"Konfigurieren", "-", "=0", "x=2"}},
        {{"Grüße", "GRÜSSE", "GRÜßE"}, {"Konfigurieren", "-", "Grüße=0", "GRÜSSE=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.titles.join('|').toStdString());
        // Setting the global list is enough here, because building the menu needs the titles and
        // no stored values.
        ToolTitleList = c.titles;
        ToolsMenuClick(&menu, fixed);
        EXPECT_EQ(entries(), c.entries);
        ToolsMenuClick(&menu, fixed);   // opening again gives the same, not a second copy
        EXPECT_EQ(entries(), c.entries);
    }
}

TEST_F(ToolsMenuTest, EntriesStartTheirOwnToolAlsoAfterSkippedTitles)
{
    addMarkingTool("Query", "0");
    addMarkingTool("QUERY", "1");
    addMarkingTool("konfigurieren", "2");
    addMarkingTool("-", "3");
    addMarkingTool("Last", "4");
    LoadToolTitles();
    QObject::connect(&menu, &QMenu::aboutToShow, [this] { ToolsMenuClick(&menu, fixed); });
    menu.popup(QPoint(0, 0));   // the menu rebuilds itself when it opens
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_EQ(entries(), QStringList({"Konfigurieren", "-", "Query=0", "Last=4"}));
    menu.hide();

    entry("Last")->trigger();
    EXPECT_EQ(marks(), QStringList({"marked-4"}));
    // Without removing the first mark, the next check would see two files and could not tell which
    // start left them.
    QFile::remove(work.path() + "/marked-4");
    entry("Query")->trigger();
    EXPECT_EQ(marks(), QStringList({"marked-0"}));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ToolsMenuTest, AfterADeletionTheRebuiltEntriesStartTheRightPrograms)
{
    addMarkingTool("A", "a");
    addMarkingTool("B", "b");
    addMarkingTool("C", "c");
    DeleteTool(0, 3);
    WriteToolCount(2);
    ToolsMenuClick(&menu, fixed);
    EXPECT_EQ(entries(), QStringList({"Konfigurieren", "-", "B=0", "C=1"}));
    // C moved from index 2 to 1; the mark "c" appears only if the new tag and the renumbered
    // values agree.
    entry("C")->trigger();
    EXPECT_EQ(marks(), QStringList({"marked-c"}));
}

TEST_F(ToolsMenuTest, FailedStartShowsTheReasonAndTheCommandLine)
{
    struct Case {
        ToolEntry tool;
        QString text;
    };
    // Empty parameters leave a blank at the end of the command line. In the last row the program
    // is one the system has, so the missing working folder is what fails, and the message names
    // it.
    const Case cases[] = {
        {{"Run", "/nonexistent/run.exe", "", ""},
         "Unable to launch external tool No such file or directory\r\n\r\nCommand: /nonexistent/run.exe "},
        {{"Args", "/nonexistent/run", "", "-a 'b c'"},
         "Unable to launch external tool No such file or directory\r\n\r\nCommand: /nonexistent/run -a 'b c'"},
        {{"Dir", "sh", "/nonexistent/folder", "-c true"},
         "Unable to launch external tool No such file or directory (working folder \"/nonexistent/folder\")\r\n"
         "\r\nCommand: sh -c true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool.Title.toStdString());
        // Emptying store and titles gives the tool index 0 again, and clearing the messages lets
        // the count of one apply to this start alone.
        reset();
        dialogs.messages.clear();
        AddTool(c.tool);
        ToolsMenuClick(&menu, fixed);
        entry(c.tool.Title)->trigger();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::Plain);
        EXPECT_EQ(dialogs.messages[0].caption, "Vigilo");
        EXPECT_EQ(dialogs.messages[0].buttons, platform::Ok);
        EXPECT_EQ(dialogs.messages[0].text, c.text);
    }

    // An entry whose values are gone starts a command line of one blank.
    reset();
    dialogs.messages.clear();
    // The title exists without values, which read as empty. The two blanks at the end of the
    // expected text are the one after "Command:" and the one that joins program and parameters.
    ToolTitleList = {"Gone"};
    ToolsMenuClick(&menu, fixed);
    entry("Gone")->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Unable to launch external tool No such file or directory\r\n\r\nCommand:  ");
}

TEST_F(ToolsMenuTest, StoreErrorBeforeTheStartGoesToTheErrorDisplay)
{
    addMarkingTool("A", "a");
    ToolsMenuClick(&menu, fixed);
    platform::KeyStore registry;
    ASSERT_TRUE(registry.openKey(ToolsKey, false));
    // The value changes its type after the menu was built, so the error arises when the entry is
    // triggered.
    registry.writeInteger("Path0", 5);
    entry("A")->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::AppError);
    EXPECT_EQ(dialogs.messages[0].text, "The value \"Path0\" of the key \\Ordwell\\Settings\\Tools is not a string.");
}

TEST_F(ToolsMenuTest, KonfigurierenShowsTheToolsDialogAndTheMenuPicksUpItsChanges)
{
    QWidget owner;
    // The handler is set up before KonfigurierenClick, which does not return while the dialog is
    // open. The same holds for the inner handler and the click on btnAdd.
    auto closed = tooltest::WhenModal::run<TfrmTools>([&owner](TfrmTools* d) {
        EXPECT_EQ(d->parentWidget(), &owner);
        auto added = tooltest::WhenModal::run<TfrmAddTools>([](TfrmAddTools* p) {
            p->edtTitle->setText("New tool");
            p->edtProgram->setText("/bin/true");
            QTest::mouseClick(p->btnOK, Qt::LeftButton);
        });
        QTest::mouseClick(d->btnAdd, Qt::LeftButton);
        EXPECT_TRUE(added->ran());
        // Closes the tools dialog, so that KonfigurierenClick returns and the test can go on.
        QTest::keyClick(d->lbTools, Qt::Key_Escape);
    });
    KonfigurierenClick(&owner);
    EXPECT_TRUE(closed->ran());
    EXPECT_TRUE(dialogs.messages.empty());
    ToolsMenuClick(&menu, fixed);
    EXPECT_EQ(entries(), QStringList({"Konfigurieren", "-", "New tool=0"}));
}

} // namespace

VIGILO_QT_TEST_MAIN()
