// The main window's Tools menu: tools configured through "Konfigurieren" show up in
// the menu, start their programs and are there again after a restart.
#include "app/VigiloForm.h"
#include "platform/KeyStore.h"
#include "settings/VigiloGlb.h"
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/StartedPrograms.h"
#include "tools/ToolStore.h"
#include "tools/frmuAddTool.h"
#include "tools/frmuTools.h"

#include "platform/FileTestSupport.h"
#include "tools/ModalHelper.h"
#include "tools/ToolTestSupport.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using tooltest::WhenModal;

namespace {

// Runs the real main window against a private key store and real child processes. Tools are
// entered by simulated typing and clicks, read back from the opened menu and triggered there; a
// small script then leaves a file whose name proves which tool ran. Destroying one window,
// clearing the global title list and building another stands in for a restart. Whatever a test
// wants in the store has to be written before it constructs the window.
class MainWindowTools : public tooltest::StoreTest {
protected:
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir work;

    void SetUp() override
    {
        // Has to come first: it points XDG_CONFIG_HOME at the temporary folder, so the removal
        // below hits the private store and not the user's own. It also writes the root key, which
        // is why the store is removed again.
        StoreTest::SetUp();
        testsupport::adoptDetachedPrograms();
        QFile::remove(platform::KeyStore::defaultStoreFile());   // a first start
        ToolTitleList.clear();
        // The script touches a relative path, so a mark turns up in the work folder only if both
        // the working directory and the parameter reached the program; parameter "b" gives
        // "marked-b".
        filetest::write(work.path() + "/mark.sh", "#!/bin/sh\ntouch \"marked-$1\"\n");
        filetest::chmod(work.path() + "/mark.sh", 0755);
    }

    // Opens the Tools menu as the user does and lists what it shows.
    static QStringList openToolsMenu(TVigiloFrm& w)
    {
        // popup() returns at once, unlike exec(), so the actions can be read while the menu is
        // open.
        w.toolsMenu()->popup(QPoint(0, 0));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.toolsMenu()));
        QStringList out;
        for (const QAction* a : w.toolsMenu()->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        w.toolsMenu()->hide();
        return out;
    }

    // Compares the whole text, including any "&", and returns null when no entry matches.
    static QAction* entry(TVigiloFrm& w, const QString& caption)
    {
        for (QAction* a : w.toolsMenu()->actions())
            if (a->text() == caption)
                return a;
        return nullptr;
    }

    // Adds a tool through Konfigurieren, the tools dialog and the properties dialog.
    static void addThroughTheDialogs(TVigiloFrm& w, const ToolEntry& tool)
    {
        // Each handler is armed before the click or trigger that opens its dialog, because exec()
        // blocks the caller until the dialog closes. The inner one is therefore set up inside the
        // outer one, just before btnAdd is clicked.
        auto closed = WhenModal::run<TfrmTools>([tool](TfrmTools* d) {
            auto added = WhenModal::run<TfrmAddTools>([tool](TfrmAddTools* p) {
                QTest::keyClicks(p->edtTitle, tool.Title);
                QTest::keyClicks(p->edtProgram, tool.Path);
                QTest::keyClicks(p->edtWorkingDir, tool.WorkingDir);
                QTest::keyClicks(p->edtParams, tool.Params);
                QTest::mouseClick(p->btnOK, Qt::LeftButton);
            });
            QTest::mouseClick(d->btnAdd, Qt::LeftButton);
            // The click returns after the inner dialog has closed; false here means that dialog
            // never became the active modal widget.
            EXPECT_TRUE(added->ran());
            QTest::mouseClick(d->Button1, Qt::LeftButton);
        });
        w.konfigurierenItem()->trigger();
        EXPECT_TRUE(closed->ran());
    }

    // The marks the started tools left, once all of them have ended.
    QStringList marks() const
    {
        // The tools run detached, so looking before they end could miss a mark.
        testsupport::waitForDetachedPrograms();
        return QDir(work.path()).entryList({"marked-*"}, QDir::Files, QDir::Name);
    }
};

TEST_F(MainWindowTools, FirstStartHasOnlyKonfigurierenAndCreatesTheProgramsKey)
{
    TVigiloFrm w;
    EXPECT_EQ(openToolsMenu(w), QStringList({"Konfigurieren"}));
    platform::KeyStore registry;
    // Opened without creating it, so this holds only if the window's start made the key.
    EXPECT_TRUE(registry.openKey("\\Ordwell", false));
    EXPECT_EQ(ToolsKey, "\\Ordwell\\Settings\\Tools");
    EXPECT_EQ(w.passWordEdit()->text(), "bluefjord");
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(MainWindowTools, ToolsAddedInTheDialogAppearStartAndSurviveARestart)
{
    {
        TVigiloFrm w;
        addThroughTheDialogs(w, {"Mark A", work.path() + "/mark.sh", work.path(), "a"});
        // Differs from the first title only in case: it is kept in the list, as the check after
        // the restart shows, but gets no menu entry of its own.
        addThroughTheDialogs(w, {"mark a", work.path() + "/mark.sh", work.path(), "dup"});
        addThroughTheDialogs(w, {"Mark &B", work.path() + "/mark.sh", work.path(), "b"});
        EXPECT_EQ(openToolsMenu(w), QStringList({"Konfigurieren", "-", "Mark A", "Mark &B"}));
        // A second opening must not add the entries again.
        EXPECT_EQ(openToolsMenu(w), QStringList({"Konfigurieren", "-", "Mark A", "Mark &B"}));
        entry(w, "Mark &B")->trigger();
        EXPECT_EQ(marks(), QStringList({"marked-b"}));
    }
    // Otherwise the old mark would show up in the check after the restart.
    QFile::remove(work.path() + "/marked-b");
    ToolTitleList.clear();   // a new process starts without the list

    TVigiloFrm again;
    EXPECT_EQ(ToolTitleList, QStringList({"Mark A", "mark a", "Mark &B"}));
    EXPECT_EQ(openToolsMenu(again), QStringList({"Konfigurieren", "-", "Mark A", "Mark &B"}));
    // The mark must be "a", not "dup": the entry starts its own tool and not the one with the
    // similar title.
    entry(again, "Mark A")->trigger();
    EXPECT_EQ(marks(), QStringList({"marked-a"}));
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(MainWindowTools, DamagedStoreIsReportedOnceAndTheWindowStillComesUp)
{
    QDir().mkpath(QFileInfo(platform::KeyStore::defaultStoreFile()).path());
    filetest::write(platform::KeyStore::defaultStoreFile(), "[Ordwell]\n\"Count\"=oops\n");
    TVigiloFrm w;
    // An ASSERT, since the next line reads messages[0] and needs it to exist.
    ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(dialogs.messages[0].text.contains(platform::KeyStore::defaultStoreFile()));
    EXPECT_EQ(w.passWordEdit()->text(), "bluefjord");
    EXPECT_EQ(w.treeView()->topLevelItemCount(), 4);
    EXPECT_EQ(w.fixedToolsItemCount(), 1);
    // The damaged file must stay as it was, not be replaced by defaults.
    EXPECT_EQ(filetest::read(platform::KeyStore::defaultStoreFile()), "[Ordwell]\n\"Count\"=oops\n");
}

TEST_F(MainWindowTools, DefaultPasswordComesFromTheStoreWhenSet)
{
    platform::KeyStore registry;
    ASSERT_TRUE(registry.openKey("\\Ordwell\\Settings", true));
    // Written before the window exists, because the password field is filled during construction.
    registry.writeString("DefaultPassword", "fromstore1");
    TVigiloFrm w;
    EXPECT_EQ(w.passWordEdit()->text(), "fromstore1");
}

} // namespace

VIGILO_QT_TEST_MAIN()
