// Atomic replacement of settings files: links are written through, owner and mode stay,
// and temporary files that a dead writer left are cleaned up by the next write.
#include "platform/AtomicFile.h"

#include "platform/FileTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString at(const QString& name) const { return dir.path() + "/" + name; }

    struct stat statOf(const QString& name) const
    {
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(at(name)).constData(), &st), 0) << name.toStdString();
        return st;
    }

    QStringList entries(const QString& folder = {}) const
    {
        return QDir(at(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
};

TEST_F(AtomicFileTest, WritesThroughSymbolicLinksToTheirTarget)
{
    ASSERT_TRUE(QDir().mkpath(at("dotfiles")));
    ASSERT_TRUE(QDir().mkpath(at("config")));
    filetest::write(at("dotfiles/keystore.txt"), "old");
    // config/keystore.txt -> chain -> ../dotfiles/keystore.txt (relative links)
    ASSERT_TRUE(QFile::link("../dotfiles/keystore.txt", at("config/chain")));
    ASSERT_TRUE(QFile::link("chain", at("config/keystore.txt")));
    // A link whose target does not exist yet: the target is created.
    ASSERT_TRUE(QFile::link(at("dotfiles/history"), at("config/history")));

    platform::writeFileAtomically(at("config/keystore.txt"), "new");
    platform::writeFileAtomically(at("config/history"), "names");

    EXPECT_EQ(filetest::read(at("dotfiles/keystore.txt")), "new");
    EXPECT_EQ(filetest::read(at("dotfiles/history")), "names");
    EXPECT_TRUE(S_ISLNK(statOf("config/keystore.txt").st_mode));
    EXPECT_TRUE(S_ISLNK(statOf("config/chain").st_mode));
    EXPECT_TRUE(S_ISLNK(statOf("config/history").st_mode));
    EXPECT_EQ(entries("config"), QStringList({"chain", "history", "keystore.txt"})) << "no temporary file in the link's folder";
    EXPECT_EQ(entries("dotfiles"), QStringList({"history", "keystore.txt"}));

    // A loop of links is an error that names the file; nothing is replaced.
    ASSERT_TRUE(QFile::link("loop-b", at("config/loop-a")));
    ASSERT_TRUE(QFile::link("loop-a", at("config/loop-b")));
    try {
        platform::writeFileAtomically(at("config/loop-a"), "x");
        ADD_FAILURE() << "a loop of links was written";
    } catch (const platform::FileError& e) {
        EXPECT_NE(std::string(e.what()).find(at("config/loop-a").toStdString()), std::string::npos) << e.what();
    }
    EXPECT_TRUE(S_ISLNK(statOf("config/loop-a").st_mode));
}

TEST_F(AtomicFileTest, ReplacedFileKeepsOwnerGroupAndMode)
{
    filetest::write(at("file"), "old");
    filetest::chmod(at("file"), 0640);
    // As root the file belongs to someone else, as a user's file written by root does.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(at("file")).constData(), 65534, 65534), 0);
    }
    const struct stat before = statOf("file");

    platform::writeFileAtomically(at("file"), "new");
    const struct stat after = statOf("file");
    EXPECT_EQ(filetest::read(at("file")), "new");
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not written in place";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);

    // A new file gets the mode asked for.
    platform::writeFileAtomically(at("private"), "secret", 0600);
    EXPECT_EQ(statOf("private").st_mode & 07777, 0600u);
}

TEST_F(AtomicFileTest, NextWriteRemovesTemporariesThatADeadWriterLeft)
{
    filetest::write(at("file"), "old");
    filetest::write(at(".file.tmp-dead1"), "half written");
    filetest::write(at(".file.tmp-dead2"), "");
    filetest::write(at(".other.tmp-dead"), "another file's");
    filetest::write(at("file.tmp-x"), "not ours");
    // A writer that is still at work holds a lock on its temporary file.
    filetest::write(at(".file.tmp-busy"), "being written");
    const int busy = ::open(QFile::encodeName(at(".file.tmp-busy")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    platform::writeFileAtomically(at("file"), "new");
    EXPECT_EQ(filetest::read(at("file")), "new");
    EXPECT_EQ(entries(), QStringList({".file.tmp-busy", ".other.tmp-dead", "file", "file.tmp-x"}));
    ::close(busy);
}

} // namespace
