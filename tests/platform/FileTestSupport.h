#pragma once

// Helpers for tests of files: reading and writing whole files, and running a check
// without the power to bypass file permissions (tests may run as root).

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace filetest {

inline QByteArray read(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

inline void write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(data), data.size());
}

inline void chmod(const QString& path, mode_t mode) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0); }

// Runs check in a child process as the user "nobody" when this process runs as root
// (root ignores file permissions), else in this process. check returns an empty text
// when all was as expected, else what went wrong.
inline void asUnprivileged(const std::function<std::string()>& check)
{
    if (::geteuid() != 0) {
        const std::string failure = check();
        EXPECT_EQ(failure, "");
        return;
    }
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipefd[0]);
        std::string failure;
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            failure = "cannot become the user nobody";
        else
            failure = check();
        if (!failure.empty())
            [[maybe_unused]] ssize_t n = ::write(pipefd[1], failure.data(), failure.size());
        ::_exit(failure.empty() ? 0 : 1);
    }
    ::close(pipefd[1]);
    std::string failure;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipefd[0], buffer, sizeof buffer)) > 0)
        failure.append(buffer, size_t(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << failure;
    EXPECT_EQ(failure, "");
}

} // namespace filetest
