/*
 * Checks how a command line is split into words and how a program is started detached from its
 * caller. The successful launches are judged from outside: the started program writes a file into
 * a temporary folder, and the test compares its text. Those tests adopt detached programs first,
 * then launch, then wait for the programs to end, and only then read. Failing launches are judged
 * by the returned reason alone.
 */
#include "platform/ProcessLaunch.h"

#include "platform/FileTestSupport.h"
#include "support/StartedPrograms.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>

using platform::splitCommandLine;
using platform::startDetached;

namespace {

TEST(SplitCommandLine, SplitsAsAShellSplitsWordsWithoutExpanding)
{
    struct Case {
        QString line;
        QStringList words;
    };
    // Blank input is a success with no words, not a failure. A backslash makes the next character
    // literal outside quotes, stays as it is inside single quotes, and inside double quotes is
    // dropped before a quote, a backslash or a dollar sign but kept before x. Touching pieces
    // join, so a'b'c"d"e is the one word abcde, while an empty pair of quotes still makes a word.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"/usr/bin/isql-fb ", {"/usr/bin/isql-fb"}},
        {"run  -a\t-b", {"run", "-a", "-b"}},
        {"run 'two words' \"and more\"", {"run", "two words", "and more"}},
        {"run a'b'c\"d\"e", {"run", "abcde"}},
        {"run '' \"\"", {"run", "", ""}},
        {"run my\\ file \\'x", {"run", "my file", "'x"}},
        {"run 'no \\ escape \"here\"'", {"run", "no \\ escape \"here\""}},
        {"run \"a \\\"b\\\" \\\\ \\$HOME \\x\"", {"run", "a \"b\" \\ $HOME \\x"}},
        {"run $HOME ~ *.fdb `id` a;b a|b", {"run", "$HOME", "~", "*.fdb", "`id`", "a;b", "a|b"}},
        {"run trailing\\", {"run", "trailing\\"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const auto words = splitCommandLine(c.line);
        ASSERT_TRUE(words.has_value());
        EXPECT_EQ(*words, c.words);
    }
    QString error;
    EXPECT_FALSE(splitCommandLine("run 'open", &error).has_value());
    EXPECT_EQ(error, "The command line has a ' without its closing '");
    EXPECT_FALSE(splitCommandLine("run \"open", &error).has_value());
    EXPECT_EQ(error, "The command line has a \" without its closing \"");
}

// The file a started program wrote, once every started program has ended.
QByteArray writtenByTheProgram(const QString& path)
{
    // The launch does not wait for the program, so reading before this could find the file absent
    // or half written.
    testsupport::waitForDetachedPrograms();
    return filetest::read(path);
}

TEST(StartDetached, RunsTheProgramInItsWorkingFolderWithItsParameters)
{
    testsupport::adoptDetachedPrograms();
    QTemporaryDir dir;
    const QString work = dir.path() + "/work dir";
    ASSERT_TRUE(QDir().mkpath(work));
    const QString script = dir.path() + "/tool.sh";
    // The brackets show where each parameter begins and ends, and the relative out.txt lands in
    // the right place only if the working folder was applied.
    filetest::write(script, "#!/bin/sh\n"
                            "{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; } > out.txt\n");
    filetest::chmod(script, 0755);

    // A shell would replace $HOME inside double quotes; the expected [$HOME] shows that none comes
    // between. The script's path goes in unquoted, so the temporary path must hold no blanks or
    // quotes.
    const auto failure = startDetached(script + " 'two words' \"$HOME\" plain", work);
    ASSERT_FALSE(failure.has_value()) << failure->toStdString();
    EXPECT_EQ(writtenByTheProgram(work + "/out.txt"), (work + "\n[two words]\n[$HOME]\n[plain]\n").toUtf8());
}

TEST(StartDetached, FindsProgramsInPathAndStartsInTheCurrentFolderWithoutWorkingFolder)
{
    testsupport::adoptDetachedPrograms();
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const auto failure = startDetached("sh -c 'pwd > out.txt' ", QString());
    // The current folder belongs to the whole process, so it is put back before an assertion can
    // leave the test.
    QDir::setCurrent(old);
    ASSERT_FALSE(failure.has_value()) << failure->toStdString();
    // The shell's pwd gives the path with symbolic links resolved, hence the canonical form.
    EXPECT_EQ(writtenByTheProgram(dir.path() + "/out.txt"), (QFileInfo(dir.path()).canonicalFilePath() + "\n").toUtf8());
}

TEST(StartDetached, TheToolGetsNoneOfOurOpenFiles)
{
    testsupport::adoptDetachedPrograms();
    QTemporaryDir dir;
    const int fd = ::open("/dev/null", O_RDONLY);   // inheritable: no close-on-exec
    ASSERT_GE(fd, 0);
    // A descriptor made by dup2 does not carry close-on-exec, so 200 would reach the program
    // unless the launch keeps it back.
    ASSERT_EQ(::dup2(fd, 200), 200);
    // The started sh replaces $$ with its own process number, so the listing shows that shell's
    // descriptors.
    const auto failure = startDetached("sh -c 'ls /proc/$$/fd > fds.txt'", dir.path());
    ::close(200);
    ::close(fd);
    ASSERT_FALSE(failure.has_value()) << failure->toStdString();
    const QByteArray fds = writtenByTheProgram(dir.path() + "/fds.txt");
    ASSERT_NE(fds, "<missing>");
    EXPECT_FALSE(fds.split('\n').contains("200")) << fds.toStdString();
    EXPECT_TRUE(fds.split('\n').contains("1"));
}

TEST(StartDetached, ReportsTheSystemsReason)
{
    QTemporaryDir dir;
    const QString notExecutable = dir.path() + "/plain.txt";
    filetest::write(notExecutable, "text");
    filetest::chmod(notExecutable, 0644);

    struct Case {
        QString commandLine;
        QString workingDir;
        QString reason;
    };
    // Each reason ends in CR LF, and the folder is named only when the folder is what is missing.
    // A blank line has no program and reads as one not found; an unclosed quote passes on the
    // splitter's message.
    const Case cases[] = {
        {"/nonexistent/run.exe ", "", "No such file or directory\r\n"},
        {"no-such-program-in-path -x", "", "No such file or directory\r\n"},
        {" ", "", "No such file or directory\r\n"},
        {"sh -c true", dir.path() + "/missing", "No such file or directory (working folder \"" + dir.path() + "/missing\")\r\n"},
        {"run 'unclosed", "", "The command line has a ' without its closing '\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine.toStdString());
        const auto failure = startDetached(c.commandLine, c.workingDir);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(*failure, c.reason);
    }
    // Permission checks do not hold for root, which may execute any file with an x bit
    // only; a file without any x bit fails for everyone.
    const auto failure = startDetached(notExecutable, QString());
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, "Permission denied\r\n");
}

} // namespace
