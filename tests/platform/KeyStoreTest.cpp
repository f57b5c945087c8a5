/*
 * Exercises a store of nested keys with named string and integer values, kept in one text file in
 * a temporary folder that each test has to itself. The tests use the public calls, then compare
 * the file's bytes or open a second KeyStore on the same file to show that a change reached the
 * disk. Values can be used only after a key was opened, which tools() does for many of the tests.
 * Failures come from damaged content, from a hook that throws or exits during a write, and from
 * file permissions; the old bytes have to survive all of them.
 */
#include "platform/AtomicFile.h"
#include "platform/KeyStore.h"

#include "platform/FileTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace std::literals;
using platform::KeyStore;
using platform::RegistryError;

namespace {

// gtest makes a new object of this class for each test, so each starts with an empty folder and no
// store file.
class KeyStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The folder Ordwell does not exist at first. The store makes it when it first writes; tests
    // that write the file by hand have to make it themselves.
    QString file() const { return dir.path() + "/Ordwell/keystore.txt"; }

    // The store, opened at \Ordwell\Settings\Tools.
    std::unique_ptr<KeyStore> tools()
    {
        // The first call in a test creates the file and the keys. A later call finds them and
        // keeps their values, which the tests use to read back what an earlier store wrote. EXPECT
        // is used because ASSERT works only in functions that return void.
        auto store = std::make_unique<KeyStore>(file());
        EXPECT_TRUE(store->openKey("\\Ordwell\\Settings\\Tools", true));
        return store;
    }

    // The hook belongs to the process, not to a store. Clearing it here, even after a failed
    // ASSERT, keeps it from disturbing the writes of later tests.
    void TearDown() override { platform::setWriteFaultHook({}); }
};

// Turns an exception into its message so that the tests can compare texts. A call that succeeds
// gives "<no error>", which matches no expected message.
template <typename F>
std::string errorOf(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

TEST_F(KeyStoreTest, DefaultFileFollowsXdgConfigHome)
{
    // The environment is shared by the whole process, so the value is put back at the end.
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    EXPECT_EQ(KeyStore::defaultStoreFile(), dir.path() + "/Ordwell/keystore.txt");
    // A relative path in this variable does not count, and the store falls back to .config in the
    // home folder.
    qputenv("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(KeyStore::defaultStoreFile(), QDir::homePath() + "/.config/Ordwell/keystore.txt");
    qputenv("XDG_CONFIG_HOME", old);
}

TEST_F(KeyStoreTest, KeysOpenRelativeOrAbsoluteAndOnlyCreateWhenAsked)
{
    KeyStore store(file());
    // The result is false rather than an exception: a key that is not there is an ordinary answer
    // when create is off.
    EXPECT_FALSE(store.openKey("Ordwell", false));
    EXPECT_FALSE(QFile::exists(file())) << "opening without create writes nothing";
    EXPECT_EQ(store.currentPath(), "");

    ASSERT_TRUE(store.openKey("Ordwell", true));
    EXPECT_EQ(store.currentPath(), "Ordwell");
    ASSERT_TRUE(store.openKey("Settings\\Tools", true));   // relative to the open key
    EXPECT_EQ(store.currentPath(), "Ordwell\\Settings\\Tools");
    // A leading backslash starts from the top instead of from the open key. Without it this would
    // look for Ordwell below Tools.
    EXPECT_FALSE(store.openKey("\\Ordwell\\Missing", false));
    EXPECT_EQ(store.currentPath(), "Ordwell\\Settings\\Tools") << "a failed open keeps the open key";
    ASSERT_TRUE(store.openKey("\\ORDWELL\\settings", false)) << "key names ignore letter case";
    store.closeKey();
    EXPECT_EQ(store.currentPath(), "");

    // Creating a path writes a section for each key on the way, Settings included, and opening
    // \ORDWELL\settings added none. The comparison covers the two comment lines at the top, so a
    // change to their wording has to be made here too.
    EXPECT_EQ(filetest::read(file()),
              "; Vigilo key store: keys below HKEY_CURRENT_USER, values in creation order.\n"
              "; Strings are \"name\"=\"text\", 32-bit integers \"name\"=integer:number.\n"
              "\n[Ordwell]\n"
              "\n[Ordwell\\Settings]\n"
              "\n[Ordwell\\Settings\\Tools]\n");
}

TEST_F(KeyStoreTest, ValuesKeepCreationOrderOverwriteKeepsPlaceRenameMovesToEnd)
{
    auto store = tools();
    store->writeString("Title0", "isql");
    store->writeString("Path0", "/usr/bin/isql-fb");
    store->writeInteger("Count", 1);
    store->writeString("Params0", "-q");
    EXPECT_EQ(store->valueNames(), QStringList({"Title0", "Path0", "Count", "Params0"}));

    store->writeString("title0", "ISQL");   // overwrite: same place, first spelling kept
    store->writeInteger("Count", 7);
    EXPECT_EQ(store->valueNames(), QStringList({"Title0", "Path0", "Count", "Params0"}));
    EXPECT_EQ(store->readString("TITLE0"), "ISQL");
    EXPECT_EQ(store->readInteger("count"), 7);

    // A rename takes the value out and appends it under the new name, so Title5 comes last
    // although Title0 was first; its text goes with it.
    store->renameValue("Title0", "Title5");
    EXPECT_EQ(store->valueNames(), QStringList({"Path0", "Count", "Params0", "Title5"}));
    EXPECT_EQ(store->readString("Title5"), "ISQL");
    EXPECT_FALSE(store->valueExists("Title0"));

    // Renames that do nothing: target exists, same name, missing source.
    store->renameValue("Path0", "Params0");
    store->renameValue("Path0", "Path0");
    store->renameValue("Missing", "Other");
    // Path0 is the first value, so a rename to its own name that removed and appended it would
    // show in this order.
    EXPECT_EQ(store->valueNames(), QStringList({"Path0", "Count", "Params0", "Title5"}));
    EXPECT_EQ(store->readString("Path0"), "/usr/bin/isql-fb");

    // An empty string is data too, and moves like any other value.
    store->writeString("WorkingDir0", "");
    store->renameValue("WorkingDir0", "WorkingDir1");
    EXPECT_TRUE(store->valueExists("WorkingDir1"));

    // The result tells whether the value was there; deleting it a second time is no error.
    EXPECT_TRUE(store->deleteValue("Path0"));
    EXPECT_FALSE(store->deleteValue("Path0"));
    EXPECT_EQ(store->valueNames(), QStringList({"Count", "Params0", "Title5", "WorkingDir1"}));

    // Everything is on disk: a new store object on the file sees it.
    KeyStore again(file());
    // Opened without create, so the key can only come from the file.
    ASSERT_TRUE(again.openKey("\\Ordwell\\Settings\\Tools", false));
    EXPECT_EQ(again.valueNames(), QStringList({"Count", "Params0", "Title5", "WorkingDir1"}));
    EXPECT_EQ(again.readInteger("Count"), 7);
}

TEST_F(KeyStoreTest, MissingAndWronglyTypedValues)
{
    auto store = tools();
    store->writeInteger("Count", -5);
    store->writeString("Title0", "12");
    // A missing string reads as empty, so only valueExists() tells it from a stored empty one. A
    // missing integer throws instead.
    EXPECT_EQ(store->readString("Missing"), "");
    EXPECT_EQ(store->readInteger("Count"), -5);
    EXPECT_THROW(store->readInteger("Missing"), RegistryError);
    // The text "12" looks like a number, but nothing is converted: the type a value was written
    // with decides how it may be read.
    EXPECT_EQ(errorOf([&] { store->readInteger("Title0"); }),
              "The value \"Title0\" of the key \\Ordwell\\Settings\\Tools is not a 32-bit integer");
    EXPECT_EQ(errorOf([&] { store->readString("Count"); }),
              "The value \"Count\" of the key \\Ordwell\\Settings\\Tools is not a string");
    store->writeString("Count", "now a string");   // a write may change the type
    EXPECT_THROW(store->readInteger("Count"), RegistryError);
}

TEST_F(KeyStoreTest, AnyTextSurvivesTheFile)
{
    // Some texts look like the file's own syntax: a comment, a key line, the end of a value, an
    // escape. Others hold characters that cannot stand in the file as they are: a line break would
    // end the line, a zero character makes the file count as no text, and half of a surrogate pair
    // has no UTF-8 form.
    const QStringList texts = {
        "",
        "plain",
        "C:\\Tools\\run.exe \"quoted\" 'single'",
        "two\nlines\r\nand\ttab",
        QString("nul") + QChar(0) + "bell" + QChar(7) + "del" + QChar(0x7f),
        "Grüße, Ωμέγα, 日本, \U0001F600",
        QString("lone ") + QChar(0xD800) + " surrogate",
        "  blanks around  ",
        "; not a comment",
        "[not a key]",
        "\"=integer:5",
        "\\u0041 stays as written",
    };
    {
        // This store is gone before the next one opens the file, so the texts compared below come
        // from the disk and not from memory.
        auto store = tools();
        for (int i = 0; i < texts.size(); ++i)
            store->writeString(QString("Value%1 \"odd\" [name]").arg(i), texts[i]);
        // The two ends of the 32-bit range, -2147483648 and 2147483647, still have to be accepted
        // when read.
        store->writeInteger("Min", INT32_MIN);
        store->writeInteger("Max", INT32_MAX);
    }
    auto store = tools();
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(store->readString(QString("Value%1 \"odd\" [name]").arg(i)), texts[i]) << i;
    EXPECT_EQ(store->readInteger("Min"), INT32_MIN);
    EXPECT_EQ(store->readInteger("Max"), INT32_MAX);
}

TEST_F(KeyStoreTest, HandEditedFileIsRead)
{
    QDir().mkpath(dir.path() + "/Ordwell");
    // Starts with the UTF-8 byte order mark and mixes both kinds of line ends, both comment signs
    // and blanks around "=", after "integer:" and at the end of a line. The store does not write
    // these itself, but has to accept them.
    filetest::write(file(), "\xEF\xBB\xBF# written by hand\r\n"
                            "[Ordwell\\Settings\\Tools]\r\n"
                            "  \"Count\" = integer: 2  \r\n"
                            "\r\n"
                            "; a comment\n"
                            "\"Title0\"  =  \"a \\\"b\\\" \\\\ \\u00e9\"\n");
    KeyStore store(file());
    ASSERT_TRUE(store.openKey("\\Ordwell", false)) << "a key above a listed key exists";
    ASSERT_TRUE(store.openKey("\\Ordwell\\Settings\\Tools", false));
    EXPECT_EQ(store.readInteger("Count"), 2);
    EXPECT_EQ(store.readString("Title0"), QString("a \"b\" \\ é"));
}

TEST_F(KeyStoreTest, KeyNamesWithBlanksAreReadBackAsWritten)
{
    {
        KeyStore store(file());
        // The first key's name is just two blanks, so trimming on the way out or in would lose it.
        // Each key stores its own path as a value, which shows below that the right key was
        // opened.
        for (const char* key : {"\\  ", "\\ lead\\trail ", "\\Ordwell\\Settings"}) {
            ASSERT_TRUE(store.openKey(key, true)) << key;
            store.writeString("Name", key);
        }
    }
    KeyStore again(file());
    for (const char* key : {"\\  ", "\\ lead\\trail ", "\\Ordwell\\Settings"}) {
        ASSERT_TRUE(again.openKey(key, false)) << key;
        EXPECT_EQ(again.readString("Name"), key);
    }
    EXPECT_FALSE(again.openKey("\\lead", false)) << "the blank belongs to the name";
}

// A damaged file is never written over: every call fails with the file's name and the
// bytes on disk stay as they were.
TEST_F(KeyStoreTest, DamagedFileIsReportedAndLeftAlone)
{
    struct Case {
        // A view carries its length, so the case with a zero byte is kept whole; a plain C string
        // would end at the "x".
        std::string_view content;
        const char* reason;
    };
    // Lines count from 1, and the reason names the line where reading stopped. 99999999999 is
    // beyond 2147483647, and "A" and "a" clash because names ignore letter case. The last two
    // cases are about the bytes of the file, so their reasons name no line.
    const Case cases[] = {
        {"\"Count\"=integer:1\n"sv, "line 1: a value before the first key"},
        {"[Ordwell\n"sv, "line 1: a key line must end with \"]\""},
        {"[Ordwell]\n\"Count\"=dword:1\n"sv, "line 2: a value must be a quoted text"},
        {"[Ordwell]\n\"Count\"=integer:99999999999\n"sv, "line 2: \"integer:\" must be followed by a 32-bit"},
        {"[Ordwell]\n\"Title0\"=\"open\n"sv, "line 2: a quoted text is not closed"},
        {"[Ordwell]\n\"Title0\"=\"x\" tail\n"sv, "line 2: unexpected text after the value"},
        {"[Ordwell]\n\"Title0\"=\"\\q\"\n"sv, "line 2: unknown escape"},
        {"[Ordwell]\n\"Title0\"=\"\\u12\"\n"sv, "line 2: \"\\u\" must be followed by four"},
        {"[Ordwell]\n\"A\"=\"1\"\n\"a\"=\"2\"\n"sv, "line 3: the value \"a\" appears twice"},
        {"[Ordwell]\n[ordwell]\n"sv, "line 2: the key \\ordwell appears twice"},
        {"[Ordwell]\nCount=1\n"sv, "line 2: \"\"\" expected"},
        {"[Ordwell]\n\"A\"=\"\xff\xfe\"\n"sv, "it is not UTF-8 text"},
        {"[Ordwell]\n\"A\"=\"x\0y\"\n"sv, "it is not a text file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        QDir().mkpath(dir.path() + "/Ordwell");
        const QByteArray content(c.content.data(), qsizetype(c.content.size()));
        filetest::write(file(), content);
        // Making the store must not throw; the damage is reported by the calls that follow.
        KeyStore store(file());
        const std::string expectedStart = "The settings file \"" + file().toStdString() + "\" cannot be read: ";
        // No key is open in any of these calls, yet the message has to be about the file: the
        // damage is reported ahead of the missing key.
        const std::vector<std::function<void()>> calls = {
            [&] { store.openKey("\\Ordwell", false); },
            [&] { store.openKey("\\Ordwell\\New", true); },
            [&] { store.valueNames(); },
            [&] { store.readString("A"); },
            [&] { store.writeString("A", "new"); },
            [&] { store.writeInteger("Count", 1); },
            [&] { store.deleteValue("A"); },
            [&] { store.renameValue("A", "B"); },
        };
        for (size_t i = 0; i < calls.size(); ++i) {
            const std::string error = errorOf(calls[i]);
            // Position 0 means that the message begins with the expected text; if it does not,
            // rfind gives npos.
            EXPECT_EQ(error.rfind(expectedStart, 0), 0u) << i << ": " << error;
            EXPECT_NE(error.find(c.reason), std::string::npos) << i << ": " << error;
            EXPECT_NE(error.find("The file is left as it is; correct or remove it"), std::string::npos);
        }
        // Compared after all the calls, the writing ones included.
        EXPECT_EQ(filetest::read(file()), content);
    }
}

TEST_F(KeyStoreTest, DamagedFileBlocksWritesToAnOpenKey)
{
    {
        auto store = tools();
        store->writeString("Title0", "kept");
    }
    auto store = tools();
    // The file is damaged after the store opened its key. The calls below fail only if the store
    // looks at the file again; one that trusted its memory would write over the damage.
    const QByteArray damaged = filetest::read(file()) + "garbage\n";
    filetest::write(file(), damaged);
    EXPECT_THROW(store->writeString("Title1", "x"), RegistryError);
    EXPECT_THROW(store->renameValue("Title0", "Title9"), RegistryError);
    EXPECT_THROW(store->deleteValue("Title0"), RegistryError);
    EXPECT_THROW(store->readString("Title0"), RegistryError);
    EXPECT_EQ(filetest::read(file()), damaged);
}

TEST_F(KeyStoreTest, FullDiskDuringSaveKeepsOldContent)
{
    auto store = tools();
    // Each line has at least 52 bytes: 8 for the quoted name, 1 for "=", 42 for the quoted text
    // and 1 for the line end. 120 of them make over 6200, so a fault at 4096 falls in the middle
    // of the save.
    for (int i = 0; i < 120; ++i)   // more than one write chunk
        store->writeString(QString("Value%1").arg(i), QString(40, QChar('x')));
    const QByteArray before = filetest::read(file());
    ASSERT_GT(before.size(), 4096 + 1024);

    // Lets the write go on below 4096 bytes and then fails like a full disk, so part of the new
    // content is already out.
    platform::setWriteFaultHook([](const QString&, qint64 written) {
        if (written >= 4096)
            throw platform::FileError("Cannot write: No space left on device");
    });
    EXPECT_THROW(store->writeString("Value0", "changed"), platform::FileError);
    platform::setWriteFaultHook({});

    EXPECT_EQ(filetest::read(file()), before);
    EXPECT_EQ(QDir(dir.path() + "/Ordwell").entryList(QDir::Files | QDir::Hidden).join(','), "keystore.txt")
        << "no temporary file is left behind";
    // The store that failed to save has to show the old value too: a change that is not on disk
    // must not stay in memory.
    EXPECT_EQ(store->readString("Value0"), QString(40, QChar('x')));
}

TEST_F(KeyStoreTest, CrashDuringSaveKeepsOldContent)
{
    auto store = tools();
    for (int i = 0; i < 120; ++i)
        store->writeString(QString("Value%1").arg(i), QString(40, QChar('x')));
    const QByteArray before = filetest::read(file());

    // The process dies half way through writing the new content.
    EXPECT_EXIT(
        {
            platform::setWriteFaultHook([](const QString&, qint64 written) {
                // _exit runs no destructors and no exit handlers, so nothing tidies up, as in a
                // crash. The code 3 tells this planned end from any other. The statement runs in a
                // child process, so neither the hook nor the exit touches this one.
                if (written >= 4096)
                    ::_exit(3);
            });
            store->writeString("Value0", "changed");
        },
        ::testing::ExitedWithCode(3), "");

    EXPECT_EQ(filetest::read(file()), before);
    // The half-written temporary file (and the dead process's lock) do not disturb the
    // store; the next write removes the temporary file.
    const auto temporaries = [this] {
        // The name starts with a dot, so without the Hidden filter the count would be 0
        // throughout.
        return QDir(dir.path() + "/Ordwell").entryList({".keystore.txt.tmp-*"}, QDir::Files | QDir::Hidden).size();
    };
    EXPECT_EQ(temporaries(), 1);
    store->writeString("Value0", "changed");
    EXPECT_EQ(temporaries(), 0);
    KeyStore again(file());
    ASSERT_TRUE(again.openKey("\\Ordwell\\Settings\\Tools", false));
    EXPECT_EQ(again.readString("Value0"), "changed");
    // The last value lies beyond the point where the child stopped, so this shows that the file is
    // complete to its end.
    EXPECT_EQ(again.readString("Value119"), QString(40, QChar('x')));
}

TEST_F(KeyStoreTest, ReadOnlyFolderAndUnreadableFile)
{
    {
        auto store = tools();
        store->writeString("Title0", "kept");
    }
    const QByteArray before = filetest::read(file());
    // QTemporaryDir opens its folder to the owner only, so another user could not even reach the
    // file. Without write permission on Ordwell no temporary file can be made there, and so no
    // replacement, whatever the mode of the file itself.
    filetest::chmod(dir.path(), 0755);
    filetest::chmod(dir.path() + "/Ordwell", 0555);
    filetest::chmod(file(), 0644);
    const QString path = file();
    // The check may run in a child process, where a failed gtest check would be lost. It therefore
    // returns its complaint as text, and an empty one means success.
    filetest::asUnprivileged([path]() -> std::string {
        KeyStore store(path);
        if (!store.openKey("\\Ordwell\\Settings\\Tools", false))
            return "cannot open the key in a read-only folder";
        if (store.readString("Title0") != "kept")
            return "cannot read in a read-only folder";
        // Asking to create a key that exists must leave the file alone; a needless save would fail
        // in this folder.
        if (!store.openKey("\\Ordwell\\Settings\\Tools", true))
            return "opening an existing key with create must not need to write";
        const std::string error = errorOf([&] { store.writeString("Title1", "x"); });
        if (error.find(path.toStdString()) == std::string::npos)
            return "the write error does not name the file: " + error;
        return "";
    });
    EXPECT_EQ(filetest::read(file()), before);

    // Files can be removed only from a folder that is writable, so this also lets QTemporaryDir
    // clean up at the end.
    filetest::chmod(dir.path() + "/Ordwell", 0755);
    filetest::chmod(file(), 0600);   // only root, the owner, may read it
    filetest::asUnprivileged([path]() -> std::string {
        KeyStore store(path);
        const std::string error = errorOf([&] { store.openKey("\\Ordwell", false); });
        // A file that may not be read has to be reported and not taken for a missing one, which
        // would look like an empty store.
        if (error.find("The settings file \"" + path.toStdString() + "\" cannot be read") != 0)
            return "unexpected error: " + error;
        return "";
    });
    EXPECT_EQ(filetest::read(file()), before);
}

TEST_F(KeyStoreTest, NewStoreFileIsPrivateToTheUser)
{
    auto store = tools();
    store->writeString("DefaultPassword", "secret");
    // Masks out the owner's bits, so the test asks only that group and others can neither read nor
    // write; the file may hold a password.
    EXPECT_EQ(QFileInfo(file()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

TEST_F(KeyStoreTest, TwoStoresOnOneFileSeeEachOthersChanges)
{
    auto first = tools();
    auto second = tools();
    first->writeString("A", "1");
    second->writeString("B", "2");
    // This save has to include B, which the other store wrote in between. Had the first store
    // saved from its own memory, B would be gone from the list below.
    first->writeString("C", "3");
    EXPECT_EQ(second->valueNames(), QStringList({"A", "B", "C"}));
    EXPECT_EQ(first->readString("B"), "2");
}

TEST_F(KeyStoreTest, ValuesNeedAnOpenKey)
{
    KeyStore store(file());
    // The missing key is noticed before anything is written, so the failed call leaves no file
    // behind.
    EXPECT_THROW(store.writeString("A", "x"), RegistryError);
    EXPECT_FALSE(QFile::exists(file()));
}

} // namespace
