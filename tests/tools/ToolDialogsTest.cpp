/*
 * Drives the two tool dialogs with simulated keys and clicks and checks the widgets, the in-memory
 * title list and the stored values after each step. The tools dialog is mostly shown without
 * exec(), so a test can go on working in it, while the properties dialog it opens is modal and
 * blocks. For that reason a WhenModal action is set up before the click that opens it, and ran()
 * is checked once the click has returned. Messages and file choices go through ScriptedDialogs, so
 * no real message box or file dialog waits for a person.
 */
#include "platform/KeyStore.h"
#include "settings/VigiloGlb.h"
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"
#include "tools/ToolStore.h"
#include "tools/frmuAddTool.h"
#include "tools/frmuTools.h"

#include "platform/FileTestSupport.h"
#include "tools/ModalHelper.h"
#include "tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QWhatsThis>

using tooltest::WhenModal;

namespace {

// Tests that need tools call addTools() before openTools(), so the dialog finds them when it
// opens. The recorded messages show whether an action reported an error or asked a question.
class ToolDialogsTest : public tooltest::StoreTest {
protected:
    testsupport::ScriptedDialogs dialogs;

    // The tools dialog as the main window's command shows it, but not modal, so that
    // the test can work in it.
    std::unique_ptr<TfrmTools> openTools()
    {
        auto dlg = std::make_unique<TfrmTools>();
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return dlg;
    }

    // Types the entry as a user would, replacing what each field holds. An empty string sends no
    // keys, so a field that already has text keeps it.
    static void fill(TfrmAddTools* d, const ToolEntry& t)
    {
        // The first pair is spelled out because it gives the list its element type; the braces
        // after it are converted to that type.
        for (auto [edit, text] : {std::pair{d->edtTitle, t.Title}, {d->edtProgram, t.Path},
                                  {d->edtWorkingDir, t.WorkingDir}, {d->edtParams, t.Params}}) {
            edit->selectAll();
            QTest::keyClicks(edit, text);
        }
    }

    // Returns the texts in row order, so a comparison also checks the order of the tools.
    static QStringList listItems(const QListWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
};

TEST_F(ToolDialogsTest, ToolsDialogControls)
{
    auto dlg = openTools();
    EXPECT_EQ(dlg->windowTitle(), "Tools");
    EXPECT_EQ(dlg->size(), QSize(305, 255));
    // Equal minimum and maximum sizes are what keep the user from resizing the dialog.
    EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize()) << "fixed border";
    EXPECT_TRUE(dlg->windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(dlg->windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_EQ(dlg->Label1->text(), "Configured &Tools:");
    // The buddy is the widget that gets the focus when the label's "&" shortcut is pressed.
    EXPECT_EQ(dlg->Label1->buddy(), dlg->lbTools);
    EXPECT_EQ(dlg->btnAdd->text(), "&Add");
    EXPECT_EQ(dlg->btnDelete->text(), "&Delete");
    EXPECT_EQ(dlg->btnEdit->text(), "&Edit");
    EXPECT_EQ(dlg->Button1->text(), "&Close");
    EXPECT_TRUE(dlg->btnAdd->isDefault());
    EXPECT_EQ(dlg->lbTools->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(QApplication::focusWidget(), dlg->lbTools);
    EXPECT_EQ(dlg->font().family(), "MS Sans Serif");
    EXPECT_EQ(dlg->font().pointSize(), 8);
    for (QWidget* w : dlg->findChildren<QWidget*>())
        EXPECT_TRUE(dlg->rect().contains(w->geometry())) << w->metaObject()->className();
}

TEST_F(ToolDialogsTest, PropertiesDialogControls)
{
    TfrmAddTools dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.windowTitle(), "Tool Properties");
    EXPECT_EQ(dlg.size(), QSize(552, 151));
    EXPECT_EQ(dlg.Label1->text(), "&Title:");
    EXPECT_EQ(dlg.Label2->text(), "&Program");
    EXPECT_EQ(dlg.Label3->text(), "&Working Dir:");
    EXPECT_EQ(dlg.Label4->text(), "P&arameters:");
    EXPECT_EQ(dlg.Label3->buddy(), dlg.edtWorkingDir);
    EXPECT_EQ(dlg.btnOK->text(), "&OK");
    EXPECT_EQ(dlg.btnCancel->text(), "&Cancel");
    EXPECT_EQ(dlg.btnBrowse->text(), "&Browse");
    EXPECT_TRUE(dlg.btnOK->isDefault());
    EXPECT_EQ(QApplication::focusWidget(), dlg.edtTitle);
    const QList<QWidget*> order = {dlg.edtTitle, dlg.edtProgram, dlg.edtWorkingDir, dlg.edtParams};
    // Tab is sent to whatever has the focus, starting at the title as checked above. Three steps
    // must reach the program, the working directory and the parameters in turn, with no button in
    // between. The printed index tells which step failed.
    for (int i = 0; i + 1 < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i + 1]) << i;
    }
    for (QWidget* w : dlg.findChildren<QWidget*>())
        EXPECT_TRUE(dlg.rect().contains(w->geometry())) << w->metaObject()->className();
}

// Nothing is selected when the dialog opens, so both buttons start disabled. The Down key selects
// a row and enables them, and taking the selection away must disable them again.
TEST_F(ToolDialogsTest, ListShowsTheToolsAndSelectionEnablesEditAndDelete)
{
    addTools(2);
    auto dlg = openTools();
    EXPECT_EQ(listItems(dlg->lbTools), QStringList({"T0", "T1"}));
    EXPECT_FALSE(dlg->btnEdit->isEnabled());
    EXPECT_FALSE(dlg->btnDelete->isEnabled());
    QTest::keyClick(dlg->lbTools, Qt::Key_Down);
    EXPECT_TRUE(dlg->btnEdit->isEnabled());
    EXPECT_TRUE(dlg->btnDelete->isEnabled());
    dlg->lbTools->clearSelection();
    EXPECT_FALSE(dlg->btnEdit->isEnabled());
}

TEST_F(ToolDialogsTest, AddStoresTheToolAndCancelStoresNothing)
{
    auto dlg = openTools();
    auto added = WhenModal::run<TfrmAddTools>([](TfrmAddTools* d) {
        fill(d, {"isql", "/usr/bin/isql-fb", "/tmp", "-z"});
        QTest::keyClick(d->edtParams, Qt::Key_Return);   // OK is the default button
    });
    // The click on Add that this key causes runs the properties dialog to its end, so the results
    // can be checked on the next lines.
    QTest::keyClick(dlg->lbTools, Qt::Key_Return);      // Add is the dialog's default button
    ASSERT_TRUE(added->ran());
    EXPECT_EQ(listItems(dlg->lbTools), QStringList({"isql"}));
    EXPECT_EQ(ToolTitleList, QStringList({"isql"}));
    // Each tool takes four values whose names end in its index, and Count holds the number of
    // tools. The comparison covers the order in the store as well.
    EXPECT_EQ(values(), (Values{{"Title0", "isql"}, {"Path0", "/usr/bin/isql-fb"}, {"WorkingDir0", "/tmp"},
                               {"Params0", "-z"}, {"Count", "1"}}));

    // Taken after the first tool is stored, so the cancelled second one can be shown to leave
    // every value alone.
    const Values before = values();
    auto cancelled = WhenModal::run<TfrmAddTools>([](TfrmAddTools* d) {
        fill(d, {"other", "x", "", ""});
        QTest::keyClick(d->edtParams, Qt::Key_Escape);
    });
    QTest::mouseClick(dlg->btnAdd, Qt::LeftButton);
    ASSERT_TRUE(cancelled->ran());
    EXPECT_EQ(listItems(dlg->lbTools), QStringList({"isql"}));
    EXPECT_EQ(values(), before);
}

TEST_F(ToolDialogsTest, EditShowsTheStoredValuesAndReplacesThem)
{
    addTools(3);
    auto dlg = openTools();
    dlg->lbTools->setCurrentRow(1);

    // The raw bytes are kept, not the parsed values, so a cancelled edit may not even change the
    // layout of the file.
    const QByteArray before = filetest::read(platform::KeyStore::defaultStoreFile());
    ToolEntry shown;
    // Capturing by reference works here because the click on Edit returns only after the dialog
    // has closed, while these locals still exist.
    auto cancelled = WhenModal::run<TfrmAddTools>([&](TfrmAddTools* d) {
        shown = {d->edtTitle->text(), d->edtProgram->text(), d->edtWorkingDir->text(), d->edtParams->text()};
        fill(d, {"changed", "", "", ""});
        QTest::mouseClick(d->btnCancel, Qt::LeftButton);
    });
    QTest::mouseClick(dlg->btnEdit, Qt::LeftButton);
    ASSERT_TRUE(cancelled->ran());
    EXPECT_EQ(shown.Title, "T1");
    EXPECT_EQ(shown.Path, "P1");
    EXPECT_EQ(shown.WorkingDir, "W1");
    EXPECT_EQ(shown.Params, "A1");
    EXPECT_EQ(filetest::read(platform::KeyStore::defaultStoreFile()), before);
    EXPECT_EQ(listItems(dlg->lbTools), QStringList({"T0", "T1", "T2"}));

    auto edited = WhenModal::run<TfrmAddTools>([](TfrmAddTools* d) {
        fill(d, {"Query", "/bin/q", "/w", "-x"});
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    // Row 1 is still selected after the cancelled edit, so the same tool is opened again.
    QTest::mouseClick(dlg->btnEdit, Qt::LeftButton);
    ASSERT_TRUE(edited->ran());
    EXPECT_EQ(listItems(dlg->lbTools), QStringList({"T0", "Query", "T2"}));
    EXPECT_EQ(ToolTitleList, QStringList({"T0", "Query", "T2"}));
    const ToolEntry stored = ReadToolEntry(1);
    EXPECT_EQ(stored.Path, "/bin/q");
    EXPECT_EQ(stored.Params, "-x");
    // Count follows the four values of tool 0, at index 4, even with three tools stored. It stays
    // 3 because an edit replaces a tool and adds none.
    EXPECT_EQ(values()[4], (std::pair<QString, QString>{"Count", "3"}));
}

// Removing tool 1 of three moves the values of tool 2 down to index 1, which is why "P2" is
// expected there. With the selection gone, a second click on Delete cannot remove the next tool by
// accident.
TEST_F(ToolDialogsTest, DeleteRenumbersAndClearsTheSelection)
{
    addTools(3);
    auto dlg = openTools();
    dlg->lbTools->setCurrentRow(1);
    QTest::mouseClick(dlg->btnDelete, Qt::LeftButton);
    EXPECT_TRUE(dialogs.messages.empty()) << "no confirmation is asked";
    EXPECT_EQ(listItems(dlg->lbTools), QStringList({"T0", "T2"}));
    EXPECT_TRUE(dlg->lbTools->selectedItems().isEmpty());
    EXPECT_FALSE(dlg->btnDelete->isEnabled());
    EXPECT_FALSE(dlg->btnEdit->isEnabled());
    EXPECT_EQ(ReadToolEntry(1).Path, "P2");
    // Reads the titles back from the store, so the check does not rest on the list the dialog
    // changed in memory.
    LoadToolTitles();
    EXPECT_EQ(ToolTitleList, QStringList({"T0", "T2"}));
}

TEST_F(ToolDialogsTest, EscClosesWhateverHasTheFocusAndHelpIsSwallowed)
{
    auto dlg = openTools();
    QTest::keyClick(dlg->lbTools, Qt::Key_F1);
    QTest::keyClick(dlg->lbTools, Qt::Key_Help);
    EXPECT_TRUE(dlg->isVisible());
    // The help mode applies to the whole application. The test waits for it to end because the
    // dialog may react only once events are processed.
    QWhatsThis::enterWhatsThisMode();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QWhatsThis::inWhatsThisMode(); })) << "the help mode was not left";
    EXPECT_TRUE(dlg->isVisible());

    // The focus moves to a button to show that Esc does not depend on the list having it.
    dlg->btnAdd->setFocus();
    QTest::keyClick(dlg->btnAdd, Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);

    // Esc cancels the properties dialog even while a text field has the focus.
    TfrmAddTools props;
    // Set up before exec(), which does not return until the dialog is closed. The typed text makes
    // sure the field is really in use when Esc arrives.
    auto escaped = WhenModal::run<TfrmAddTools>([](TfrmAddTools* d) {
        QTest::keyClicks(d->edtWorkingDir, "typed");
        QTest::keyClick(d->edtWorkingDir, Qt::Key_Escape);
    });
    EXPECT_EQ(props.exec(), QDialog::Rejected);
    EXPECT_TRUE(escaped->ran());
}

TEST_F(ToolDialogsTest, DialogsOpenInTheCentreOfTheMainWindow)
{
    QWidget mainWindow;
    mainWindow.setGeometry(100, 80, 900, 700);
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    TfrmTools tools(&mainWindow);
    tools.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tools));
    // Whole pixels do not always allow an exact centre: a dialog 305 wide in a window 900 wide
    // would need a left margin of 297.5. The sum of both offsets may therefore be up to 2.
    EXPECT_LE((tools.frameGeometry().center() - mainWindow.frameGeometry().center()).manhattanLength(), 2);
    TfrmAddTools props(&tools);   // owned by the tools dialog, centred on the main window all the same
    props.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&props));
    EXPECT_LE((props.frameGeometry().center() - mainWindow.frameGeometry().center()).manhattanLength(), 2);
}

// Close reports Accepted, whereas Esc in the test above gives Rejected. This dialog runs through
// exec(), so the click has to come from the WhenModal action.
TEST_F(ToolDialogsTest, CloseButtonEndsWithOk)
{
    TfrmTools dlg;
    auto closed = WhenModal::run<TfrmTools>([](TfrmTools* d) { QTest::mouseClick(d->Button1, Qt::LeftButton); });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_TRUE(closed->ran());
}

TEST_F(ToolDialogsTest, BrowseFillsTheProgramAndAnEmptyTitle)
{
    QTemporaryDir dir;
    const QString program = dir.path() + "/run.sh";
    const QString spaced = dir.path() + "/my tools/it's.sh";
    TfrmAddTools dlg;

    // The scripted name stands in for the user's choice in the file dialog. The handler is called
    // directly, so the properties dialog need not be shown.
    dialogs.fileNames = {program};
    dlg.btnBrowseClick();
    EXPECT_EQ(dlg.edtProgram->text(), program);
    EXPECT_EQ(dlg.edtTitle->text(), "run.sh");
    ASSERT_EQ(dialogs.fileFilters.size(), 1);
    EXPECT_TRUE(dialogs.fileFilters[0].contains("Program Files | *.EXE; *.BAT; *.COM;"));
    EXPECT_TRUE(dialogs.fileFilters[0].startsWith("All Files (*)")) << "programs here have no extension";

    // A title the user has entered must survive the next browse; only an empty one is filled from
    // the file name.
    dlg.edtTitle->setText("Mine");
    dialogs.fileNames = {spaced};
    dlg.btnBrowseClick();
    EXPECT_EQ(dlg.edtTitle->text(), "Mine");
    // The path contains a space, so it is put in single quotes. The quote inside it becomes '\''
    // which closes the quoted part, adds an escaped quote and opens a new part. The name it's.sh
    // thus turns into it'\''s.sh, while the first path above needed no quotes.
    EXPECT_EQ(dlg.edtProgram->text(), "'" + dir.path() + "/my tools/it'\\''s.sh'")
        << "quoted so that the command line keeps it one word";

    dialogs.fileNames = {""};   // cancelled
    dlg.btnBrowseClick();
    EXPECT_EQ(dlg.edtProgram->text(), "'" + dir.path() + "/my tools/it'\\''s.sh'");
}

TEST_F(ToolDialogsTest, StoreErrorIsShownAndTheListKeepsItsChange)
{
    auto dlg = openTools();
    const QString store = platform::KeyStore::defaultStoreFile();
    // The file is damaged only after the dialog has opened, so the failure shows up when the new
    // tool is stored and not while the list is loaded.
    filetest::write(store, "damaged\n");
    auto added = WhenModal::run<TfrmAddTools>([](TfrmAddTools* d) {
        fill(d, {"new", "", "", ""});
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(dlg->btnAdd, Qt::LeftButton);
    ASSERT_TRUE(added->ran());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::AppError);
    EXPECT_EQ(dialogs.messages[0].caption, "Vigilo");
    EXPECT_TRUE(dialogs.messages[0].text.contains(store)) << dialogs.messages[0].text.toStdString();
    // The list keeps the tool although it could not be stored, and the damaged file is not
    // overwritten.
    EXPECT_EQ(listItems(dlg->lbTools), QStringList({"new"}));
    EXPECT_EQ(filetest::read(store), "damaged\n");
}

TEST_F(ToolDialogsTest, SelectedItemIsDrawnHighlighted)
{
    addTools(2);
    auto dlg = openTools();
    dlg->lbTools->setCurrentRow(0);
    // The viewport is grabbed, not the whole list, because visualItemRect() gives its rectangles
    // in viewport coordinates.
    const QImage image = dlg->lbTools->viewport()->grab().toImage();
    const QRect first = dlg->lbTools->visualItemRect(dlg->lbTools->item(0));
    const QRect second = dlg->lbTools->visualItemRect(dlg->lbTools->item(1));
    EXPECT_EQ(first.height(), 16);
    const QPalette palette = dlg->lbTools->palette();
    // Two pixels from the left edge at half height lies in front of the text, so the pixel shows
    // the plain background of the row.
    EXPECT_EQ(image.pixelColor(first.left() + 2, first.center().y()), palette.color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(image.pixelColor(second.left() + 2, second.center().y()), palette.color(QPalette::Base));
    // The text starts one "W" width in.
    const int w = QFontMetrics(dlg->font()).horizontalAdvance('W');
    // The second row is not selected, so any pixel that differs from the base colour is ink. The
    // strip before the text must have none; its last column is left out, as a glyph's soft edge
    // may reach into it.
    bool inked = false;
    for (int x = second.left(); x < second.left() + w - 1; ++x)
        for (int y = second.top(); y <= second.bottom(); ++y)
            inked |= image.pixelColor(x, y) != palette.color(QPalette::Base);
    EXPECT_FALSE(inked);
    // The next two "W" widths must hold some ink, or an empty row would pass the check above.
    bool text = false;
    for (int x = second.left() + w; x < second.left() + 3 * w; ++x)
        for (int y = second.top(); y <= second.bottom(); ++y)
            text |= image.pixelColor(x, y) != palette.color(QPalette::Base);
    EXPECT_TRUE(text);

    // Screenshots of both dialogs for a person to look at.
    const QByteArray shots = qgetenv("VIGILO_SCREENSHOTS");
    // An ordinary run skips this part. The variable names a folder that must already exist, since
    // saving a picture does not create one.
    if (!shots.isEmpty()) {
        dlg->grab().save(QString::fromLocal8Bit(shots) + "/tools-dialog.png");
        TfrmAddTools props;
        props.edtTitle->setText("isql");
        props.edtProgram->setText("/usr/bin/isql-fb");
        props.edtWorkingDir->setText("/var/lib/firebird");
        props.edtParams->setText("-user SYSDBA employee");
        props.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&props));
        props.grab().save(QString::fromLocal8Bit(shots) + "/tool-properties.png");
    }
}

} // namespace

VIGILO_QT_TEST_MAIN()
