/*
 * Checks how the server-name history travels between its file and the main window's combo box,
 * where data files are placed, and how the settings keys are set up. Loading parses the file's
 * bytes into names and fills the box in sorted order, adding puts a name in its place, and saving
 * formats the list back into the file. Much of this guards one rule: a failed load or save must
 * leave the existing file as it was. The code under test finds its files through the global
 * ServerHistoryFile and the XDG variables, so the fixtures point these at a temporary folder
 * before a test calls anything.
 */
#include "platform/AtomicFile.h"
#include "platform/KeyStore.h"
#include "settings/ServerHistoryBox.h"
#include "settings/VigiloGlb.h"
#include "settings/dstrutil.h"
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"

#include "platform/FileTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

QStringList itemsOf(const QComboBox& box)
{
    QStringList out;
    for (int i = 0; i < box.count(); ++i)
        out << box.itemText(i);
    return out;
}

// A history file in a folder of its own, and the server-name box of the main window.
class HistoryTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QComboBox box;

    void SetUp() override
    {
        // An editable box holds typed text apart from its list, and the tests check that changing
        // the list leaves that text alone.
        box.setEditable(true);
        // Sets only the path; no file exists until a test writes one.
        ServerHistoryFile = dir.path() + "/vigilo.HST";
    }
    // The hook is global, so it is cleared here even if a test stopped early with a hook still
    // set.
    void TearDown() override { platform::setWriteFaultHook({}); }
};

TEST(HistoryParse, LinesEndAtCrLfCrOrLfAndTheTextAtTheFirstNul)
{
    struct Case {
        QByteArray content;
        QStringList names;
    };
    // CR LF counts as one line end, but LF CR as two, which gives two empty names. A line end
    // closes a name and does not begin another, so "a\r\n\r\nb\n\n" gives a, an empty name, b and
    // an empty name, with nothing after the last end. The cases with a NUL pass their length,
    // because QByteArray would otherwise stop at the NUL.
    const Case cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"last without end", {"last without end"}},
        {"a\r\n\r\nb\n\n", {"a", "", "b", ""}},
        {"\r\n", {""}},
        {"\n\r", {"", ""}},
        {"  spaced  \r\n\ttab\t\r\n", {"  spaced  ", "\ttab\t"}},
        {QByteArray("a\r\nb\0c\r\nd", 9), {"a", "b"}},
        {QByteArray("\0anything", 9), {}},
        {"Grüße\r\n", {"Grüße"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        EXPECT_EQ(history::parse(c.content), c.names);
    }
    // Every name gets a CR LF, the last one too, so an empty name survives as a bare line end and
    // parse() gives the same list back.
    EXPECT_EQ(history::format({"b", "", " x "}), "b\r\n\r\n x \r\n");
    EXPECT_EQ(history::format({}), "");
}

TEST_F(HistoryTest, FileIsShownSortedAndWrittenBackInThatOrder)
{
    // The mixed line ends parse to b, A, c, an empty name, dbhost and DBHOST. The empty name sorts
    // first, so the saved file starts with a bare CR LF, and the lone LF ends come back as CR LF.
    filetest::write(ServerHistoryFile, "b\r\nA\r\nc\r\n\r\ndbhost\nDBHOST\n");
    box.setEditText("typed");
    LoadServerHistory(&box);
    EXPECT_EQ(itemsOf(box), QStringList({"", "A", "b", "c", "dbhost", "DBHOST"}))
        << "sorted without regard to case; duplicates from the file stay in file order";
    EXPECT_EQ(box.currentText(), "typed") << "loading leaves the typed text alone";
    SaveServerHistory(&box);
    EXPECT_EQ(filetest::read(ServerHistoryFile), "\r\nA\r\nb\r\nc\r\ndbhost\r\nDBHOST\r\n");
}

// A missing file counts as an empty history, not as a failed load: nothing is thrown, and the save
// that follows is allowed.
TEST_F(HistoryTest, MissingFileLeavesTheListAndAnEmptyListWritesAnEmptyFile)
{
    LoadServerHistory(&box);
    EXPECT_EQ(box.count(), 0);
    SaveServerHistory(&box);
    EXPECT_TRUE(QFileInfo::exists(ServerHistoryFile));
    EXPECT_EQ(QFileInfo(ServerHistoryFile).size(), 0);
}

TEST_F(HistoryTest, AddServerNameRules)
{
    struct Case {
        QString name;
        QStringList after;   // starting from {"dbhost"}
    };
    // A name made only of white space is ignored, but any other is stored untrimmed. Duplicates
    // are found without regard to case yet with the spaces counted: "DBHOST" is already there and
    // the old spelling stays, while " dbhost" is new. New names go in at their sorted place, not
    // at the end.
    const Case cases[] = {
        {" srv ", {" srv ", "dbhost"}},
        {"DBHOST", {"dbhost"}},
        {" dbhost", {" dbhost", "dbhost"}},
        {"   ", {"dbhost"}},
        {"", {"dbhost"}},
        {"\t\r\n", {"dbhost"}},
        {"alpha", {"alpha", "dbhost"}},
        {"Zulu", {"dbhost", "Zulu"}},
        {"Dbhost2", {"dbhost", "Dbhost2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        box.clear();
        box.addItem("dbhost");
        box.setEditText(c.name);
        AddServerName(&box, c.name);
        EXPECT_EQ(itemsOf(box), c.after);
        EXPECT_EQ(box.currentText(), c.name);
    }
}

// Qt makes the first item put into an empty combo box the current one, which would replace the
// typed text; AddServerName has to keep that text.
TEST_F(HistoryTest, FirstNameInAnEmptyBoxKeepsTheTypedText)
{
    box.setEditText("new.host");
    AddServerName(&box, "new.host");
    AddServerName(&box, "Another");
    EXPECT_EQ(itemsOf(box), QStringList({"Another", "new.host"}));
    EXPECT_EQ(box.currentText(), "new.host");
}

TEST_F(HistoryTest, CrashOrFullDiskWhileSavingKeepsTheOldHistory)
{
    QStringList many;
    // The number is padded to four digits, as in "server-0007.example.org", so the names are
    // already in sorted order. With CR LF each takes 25 bytes, 15,000 in all.
    for (int i = 0; i < 600; ++i)
        many << QString("server-%1.example.org").arg(i, 4, 10, QChar('0'));
    filetest::write(ServerHistoryFile, history::format(many));
    const QByteArray before = filetest::read(ServerHistoryFile);
    LoadServerHistory(&box);
    AddServerName(&box, "added");

    // Lets calls pass while nothing is written and fails after that, so the error strikes in the
    // middle of a save, as on a full disk.
    platform::setWriteFaultHook([](const QString&, qint64 written) {
        if (written > 0)
            throw platform::FileError("Cannot write: No space left on device");
    });
    EXPECT_THROW(SaveServerHistory(&box), platform::FileError);
    EXPECT_EQ(filetest::read(ServerHistoryFile), before);

    // The block runs in a child process. _exit() ends it without destructors or clean-up, like a
    // crash, and code 3 proves that the hook was reached. The child works on the same folder, so
    // the parent then sees what a crash leaves on disk.
    EXPECT_EXIT(
        {
            platform::setWriteFaultHook([](const QString&, qint64 written) {
                if (written > 0)
                    ::_exit(3);
            });
            SaveServerHistory(&box);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(filetest::read(ServerHistoryFile), before);

    // The hook set in the child never reached this process, where the throwing one is still in
    // place. With it removed the save must work despite the two broken attempts, giving 600 names
    // and "added".
    platform::setWriteFaultHook({});
    SaveServerHistory(&box);
    EXPECT_EQ(history::parse(filetest::read(ServerHistoryFile)).size(), 601);
}

TEST_F(HistoryTest, HugeOrBinaryFilesDoNotHangAndAreNotOverwritten)
{
    // Binary: the text ends at the first NUL.
    QByteArray binary("srv\r\n\x01\x02\x7f\0rest", 13);
    binary += QByteArray(100000, '\0');
    filetest::write(ServerHistoryFile, binary);
    LoadServerHistory(&box);
    EXPECT_EQ(itemsOf(box), QStringList({"\x01\x02\x7f", "srv"}));

    // Too large for a list of names: reported, nothing loaded, and the file survives exit.
    box.clear();
    // One byte above the limit is already refused; the last part of this test loads a file of
    // exactly the limit.
    const QByteArray huge(history::MaxFileBytes + 1, 'x');
    filetest::write(ServerHistoryFile, huge);
    try {
        LoadServerHistory(&box);
        ADD_FAILURE() << "no error for a huge file";
    } catch (const platform::FileError& e) {
        EXPECT_NE(std::string(e.what()).find(ServerHistoryFile.toStdString()), std::string::npos) << e.what();
    }
    EXPECT_EQ(box.count(), 0);
    AddServerName(&box, "new");
    // After the failed load the box holds only "new", and saving that would wipe out the old file,
    // so the save has to refuse.
    EXPECT_THROW(SaveServerHistory(&box), platform::FileError);
    EXPECT_EQ(filetest::read(ServerHistoryFile), huge);

    // Many short lines within the limit load quickly.
    box.clear();
    filetest::write(ServerHistoryFile, QByteArray(history::MaxFileBytes, '\n'));
    LoadServerHistory(&box);
    // Each LF ends one empty name, so there are as many items as bytes; equal names from a file
    // are not merged.
    EXPECT_EQ(box.count(), history::MaxFileBytes);
}

TEST_F(HistoryTest, UnreadableFileAndReadOnlyFolder)
{
    filetest::write(ServerHistoryFile, "kept\r\n");
    // QTemporaryDir makes its folder private to the owner. Mode 0555 lets the unprivileged user in
    // to read but allows no new file there.
    filetest::chmod(dir.path(), 0555);
    filetest::chmod(ServerHistoryFile, 0644);
    QComboBox* list = &box;
    const QString path = ServerHistoryFile;
    // The check reports by returning text, since a failed EXPECT in a forked child would not reach
    // this process. For the same reason changes to the list may stay in the child.
    filetest::asUnprivileged([list, path]() -> std::string {
        LoadServerHistory(list);
        if (list->count() != 1)
            return "not loaded from a read-only folder";
        AddServerName(list, "other");
        try {
            SaveServerHistory(list);
            return "saving into a read-only folder did not fail";
        } catch (const platform::FileError& e) {
            // section('/', 0, -2) drops the last part of the path, leaving the folder, which the
            // message has to contain.
            if (std::string(e.what()).find(QDir(path).absolutePath().section('/', 0, -2).toStdString()) == std::string::npos)
                return std::string("the error does not name the folder: ") + e.what();
        }
        return "";
    });
    EXPECT_EQ(filetest::read(ServerHistoryFile), "kept\r\n");

    filetest::chmod(dir.path(), 0755);
    filetest::chmod(ServerHistoryFile, 0600);
    // If the check ran in this process, its names are still in the box; the next one expects an
    // empty list.
    box.clear();
    filetest::asUnprivileged([list, path]() -> std::string {
        try {
            LoadServerHistory(list);
            return "an unreadable file gave no error";
        } catch (const platform::FileError& e) {
            if (std::string(e.what()) != "Cannot read \"" + path.toStdString() + "\": Permission denied")
                return std::string("unexpected error: ") + e.what();
        }
        if (list->count() != 0)
            return "the list is not empty";
        // The load failed, so the empty list says nothing about the file's content and must not
        // replace it.
        try {
            SaveServerHistory(list);
            return "an unread file was replaced at exit";
        } catch (const platform::FileError&) {
        }
        return "";
    });
    EXPECT_EQ(filetest::read(ServerHistoryFile), "kept\r\n");
}

class DataFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Read while the fixture is constructed, before SetUp() changes the variable. A variable that
    // was unset comes back as empty, which the XDG rules treat the same way.
    QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    QString programDir() const { return dir.path() + "/bin"; }
    QString commonDir() const { return dir.path() + "/share/Ordwell"; }
    void SetUp() override
    {
        // Only the program's folder is made here; the common folder is left for the code under
        // test to create.
        QDir().mkpath(programDir());
        qputenv("XDG_DATA_HOME", (dir.path() + "/share").toUtf8());
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", oldDataHome); }
};

TEST(ChangeFileExtTest, ReplacesOrAppendsTheExtension)
{
    EXPECT_EQ(ChangeFileExt("C:\\Prog\\monitor.exe", ".HST"), "C:\\Prog\\monitor.HST");
    EXPECT_EQ(ChangeFileExt("/usr/bin/vigilo", ".HST"), "/usr/bin/vigilo.HST");
    // A dot in a folder's name is not the start of an extension, so here the new one is appended.
    // In "a.b.c" only the part from the last dot is replaced.
    EXPECT_EQ(ChangeFileExt("/opt/v1.2/vigilo", ".HST"), "/opt/v1.2/vigilo.HST");
    EXPECT_EQ(ChangeFileExt("a.b.c", ".HST"), "a.b.HST");
}

TEST_F(DataFileTest, CommonDataFolderIsCreated)
{
    EXPECT_TRUE(IsVistaOrLater());
    // The result ends in a slash, so a file name can be appended directly. Asking for the folder
    // is also what creates it.
    EXPECT_EQ(CommonDataFolder(), commonDir() + "/");
    EXPECT_TRUE(QFileInfo(commonDir()).isDir());
}

TEST_F(DataFileTest, OldFileIsMovedOnceToTheCommonFolder)
{
    const QString exe = programDir() + "/vigilo";
    filetest::write(programDir() + "/vigilo.HST", "old\r\n");
    // The file name is the executable's with the extension replaced. With a file beside the
    // program and none in the common folder, the call itself does the move and returns the new
    // place.
    EXPECT_EQ(DataFilePath(".HST", exe), commonDir() + "/vigilo.HST");
    EXPECT_EQ(filetest::read(commonDir() + "/vigilo.HST"), "old\r\n");
    EXPECT_FALSE(QFileInfo::exists(programDir() + "/vigilo.HST"));

    // A file beside the executable afterwards is ignored and left in place.
    filetest::write(programDir() + "/vigilo.HST", "newer beside\r\n");
    EXPECT_EQ(DataFilePath(".HST", exe), commonDir() + "/vigilo.HST");
    EXPECT_EQ(filetest::read(commonDir() + "/vigilo.HST"), "old\r\n");
    EXPECT_EQ(filetest::read(programDir() + "/vigilo.HST"), "newer beside\r\n");

    // A file already at the target is not replaced: the call returns false and the source stays.
    EXPECT_FALSE(MoveDataFile(programDir() + "/vigilo.HST", commonDir() + "/vigilo.HST", true));
    EXPECT_TRUE(QFileInfo::exists(programDir() + "/vigilo.HST"));
}

TEST_F(DataFileTest, NoFileAnywhereGivesTheCommonPath)
{
    EXPECT_EQ(DataFilePath(".HST", programDir() + "/monitor.exe"), commonDir() + "/monitor.HST");
    // The path is only worked out; creating the file is left to the first save.
    EXPECT_FALSE(QFileInfo::exists(commonDir() + "/monitor.HST"));
}

TEST_F(DataFileTest, FailedMoveIsShownAndTheOldFileStaysInUse)
{
    // Has to exist before the call, so that the error message is recorded here instead of waiting
    // for someone to press OK.
    testsupport::ScriptedDialogs dialogs;
    const QString exe = programDir() + "/vigilo";
    ASSERT_TRUE(QDir().mkpath(programDir() + "/vigilo.HST"));   // a folder cannot be copied
    // The old path is returned after the failed move, so the program goes on with the data it had.
    EXPECT_EQ(DataFilePath(".HST", exe), programDir() + "/vigilo.HST");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::AppError);
    EXPECT_TRUE(dialogs.messages[0].text.contains(programDir() + "/vigilo.HST")) << dialogs.messages[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(commonDir() + "/vigilo.HST"));
}

// Gives each test a configuration folder of its own, so that keys written here stay out of the
// user's settings and out of the next test.
class SettingsKeyTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    void SetUp() override { qputenv("XDG_CONFIG_HOME", dir.path().toUtf8()); }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", oldConfigHome); }
};

TEST_F(SettingsKeyTest, KeysAreBuiltFromTheRootKeyWhichIsCreated)
{
    platform::KeyStore registry;
    InitSettingsKeys(registry);
    EXPECT_EQ(SettingsKey, "\\Ordwell\\Settings");
    EXPECT_EQ(ToolsKey, "\\Ordwell\\Settings\\Tools");
    EXPECT_EQ(registry.currentPath(), "");
    // A second store shows that the root key was really stored and is not just known to
    // `registry`. Passing false opens a key without creating it, so the check does not make what
    // it looks for.
    platform::KeyStore check;
    EXPECT_TRUE(check.openKey("\\Ordwell", false));
    EXPECT_FALSE(check.openKey("\\Ordwell\\Settings", false)) << "Settings comes with the first tool";
}

TEST_F(SettingsKeyTest, DefaultPasswordIsReadOnlyWhenPresent)
{
    platform::KeyStore registry;
    InitSettingsKeys(registry);
    // Taken after InitSettingsKeys(), which writes the root key itself; from here on, reading must
    // not change a byte.
    const QByteArray before = filetest::read(platform::KeyStore::defaultStoreFile());
    EXPECT_EQ(DefaultPassword(), "bluefjord");
    EXPECT_EQ(filetest::read(platform::KeyStore::defaultStoreFile()), before) << "reading creates nothing";

    ASSERT_TRUE(registry.openKey(SettingsKey, true));
    registry.writeString("DefaultPassword", "changed");
    EXPECT_EQ(DefaultPassword(), "changed");
    // A value of the wrong type is an error: it is neither converted to text nor replaced by the
    // built-in default.
    registry.writeInteger("DefaultPassword", 5);
    EXPECT_THROW(DefaultPassword(), platform::RegistryError);
}

} // namespace

VIGILO_QT_TEST_MAIN()
