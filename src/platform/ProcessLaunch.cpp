/*
 * Splits command lines into words and starts programs that run on independently of the caller. On
 * Windows the unsplit line goes to CreateProcessW. Elsewhere startDetached splits it, finds the
 * program and prepares all memory before it forks; the child forks again and exits, and the
 * grandchild becomes the program. A pipe that closes on exec brings back the outcome: a
 * ChildReport for a failure, end of file for a start.
 */
#include "platform/ProcessLaunch.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#include <vector>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#if defined(__linux__)
#include <linux/close_range.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
extern char** environ;
#endif

namespace platform {

// Pieces that touch form one word: a'b c'"d" gives the single word ab cd. The quote branches leave
// i on the closing quote, and the loop's own step moves past it.
std::optional<QStringList> splitCommandLine(const QString& line, QString* error)
{
    QStringList words;
    QString word;
    bool inWord = false;   // also true for a word made only of quotes: "" is an empty word
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // inWord decides, not the length of the word: a run of blanks adds nothing, while ''
            // adds an empty word.
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == QLatin1Char('\\')) {
            if (i + 1 < line.size()) {
                if (line[i + 1] != QLatin1Char('\n'))   // backslash-newline joins lines
                    word += line[i + 1];
                ++i;
            } else {
                // A backslash at the very end has nothing to keep and stands for itself.
                word += c;
            }
        } else if (c == QLatin1Char('\'')) {
            const qsizetype end = line.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0) {
                if (error)
                    *error = QStringLiteral("The command line has a ' without its closing '");
                return std::nullopt;
            }
            word += line.mid(i + 1, end - i - 1);
            i = end;
        } else if (c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            for (; j < line.size() && line[j] != QLatin1Char('"'); ++j) {
                // Before any other character the backslash itself stays: "\$" gives $, but "\x"
                // gives \x.
                if (line[j] == QLatin1Char('\\') && j + 1 < line.size()) {
                    const QChar next = line[j + 1];
                    if (next == QLatin1Char('\\') || next == QLatin1Char('"') || next == QLatin1Char('$')
                        || next == QLatin1Char('`')) {
                        word += next;
                        ++j;
                        continue;
                    }
                    if (next == QLatin1Char('\n')) {
                        ++j;
                        continue;
                    }
                }
                word += line[j];
            }
            if (j >= line.size()) {
                if (error)
                    *error = QStringLiteral("The command line has a \" without its closing \"");
                return std::nullopt;
            }
            i = j;
        } else {
            word += c;
        }
    }
    if (inWord)
        words << word;
    return words;
}

#ifdef Q_OS_WIN

std::optional<QString> startDetached(const QString& commandLine, const QString& workingDir)
{
    // CreateProcessW may write into the command line, so it gets a buffer of its own. toWCharArray
    // adds no ending zero; the extra zeroed element supplies it.
    std::vector<wchar_t> line(commandLine.size() + 1, 0);
    commandLine.toWCharArray(line.data());
    const std::wstring dir = workingDir.toStdWString();
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                       workingDir.isEmpty() ? nullptr : dir.c_str(), &si, &pi)) {
        // Closing the handles does not end the process; it only gives up this program's hold on
        // it.
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return std::nullopt;
    }
    wchar_t buffer[256] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   GetLastError(), 0, buffer, 255, nullptr);
    return QString::fromWCharArray(buffer, int(n));
}

#else

namespace {

QString reason(int error) { return qt_error_string(error) + QStringLiteral("\r\n"); }

// The check for a regular file is needed because access() also grants X_OK for a folder that may
// be entered.
bool isExecutableFile(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.constData(), X_OK) == 0;
}

// Finds a program named without a folder the way execvp does; 0 or the error.
int lookUp(const QByteArray& name, QByteArray& found)
{
    QByteArray path = qgetenv("PATH");
    if (path.isNull())
        path = "/usr/local/bin:/usr/bin:/bin";
    int error = ENOENT;
    for (const QByteArray& dir : path.split(':')) {
        // An empty entry in PATH stands for the current folder: "/bin::/usr/bin" tries ./name
        // second.
        const QByteArray candidate = (dir.isEmpty() ? QByteArray(".") : dir) + '/' + name;
        if (isExecutableFile(candidate)) {
            found = candidate;
            return 0;
        }
        // The search goes on after a file that cannot be run, but if nothing better turns up the
        // error says "permission denied" rather than "not found".
        if (::access(candidate.constData(), F_OK) == 0)
            error = EACCES;
    }
    return error;
}

// Small enough for a pipe to take in one piece, so the parent never sees half a report.
struct ChildReport {
    int stage;   // 1 working folder, 2 program, 3 fork
    int error;
};

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void runChild(int reportFd, const char* dir, const char* program, char* const argv[])
{
    // The process in between exits at once so that the parent can reap it without waiting for the
    // program. The orphaned grandchild is then reaped by the system and leaves no zombie here.
    const pid_t grandchild = ::fork();
    if (grandchild != 0) {
        if (grandchild < 0) {
            const ChildReport r{3, errno};
            [[maybe_unused]] ssize_t n = ::write(reportFd, &r, sizeof r);
        }
        ::_exit(0);
    }
    ::setsid();
    // The signal mask and ignored signals survive exec; without this reset the program would
    // inherit those of the calling thread.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // None of Vigilo's open files goes to the tool (the report pipe closes itself on exec).
#if defined(__linux__) && defined(CLOSE_RANGE_CLOEXEC)
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
#endif
    {
        // Reached when close_range is not available or fails. Marking the descriptors instead of
        // closing them keeps the report pipe usable until exec; numbers that are not open just
        // make fcntl fail.
        for (int fd = 3; fd < 4096; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // The folder changes before exec, so a relative program path such as ./tool is resolved from
    // the working folder.
    if (dir && ::chdir(dir) != 0) {
        const ChildReport r{1, errno};
        [[maybe_unused]] ssize_t n = ::write(reportFd, &r, sizeof r);
        ::_exit(127);
    }
    ::execve(program, argv, environ);
    // execve returns only when it failed.
    const ChildReport r{2, errno};
    [[maybe_unused]] ssize_t n = ::write(reportFd, &r, sizeof r);
    ::_exit(127);
}

} // namespace

std::optional<QString> startDetached(const QString& commandLine, const QString& workingDir)
{
    QString splitError;
    const std::optional<QStringList> words = splitCommandLine(commandLine, &splitError);
    if (!words)
        return splitError + QStringLiteral("\r\n");
    if (words->isEmpty() || words->front().isEmpty())
        return reason(ENOENT);

    // Everything the child needs is prepared here: between fork and exec only
    // async-signal-safe calls are allowed.
    std::vector<QByteArray> args;
    for (const QString& w : *words)
        args.push_back(QFile::encodeName(w));
    std::vector<char*> argv;
    // argv points into the arrays in args, so args must be complete before this loop and stay
    // unchanged until the fork.
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    QByteArray program = args.front();
    if (!program.contains('/')) {
        // The same variable is input and output; lookUp assigns it only just before it returns.
        // argv[0] keeps the name as it was typed.
        if (const int error = lookUp(program, program))
            return reason(error);
    }
    const QByteArray dir = QFile::encodeName(workingDir);

    int report[2];
    // The write end must close on exec, since that is how the parent learns of success.
    if (::pipe2(report, O_CLOEXEC) != 0)
        return reason(errno);
    const pid_t child = ::fork();
    if (child == 0)
        runChild(report[1], dir.isEmpty() ? nullptr : dir.constData(), program.constData(), argv.data());
    // Saved at once because close() may change errno. The parent's write end has to be closed, or
    // the read below would never reach the end of the file.
    const int forkError = errno;
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return reason(forkError);
    }
    int status = 0;
    // Short wait: this child exits right after its own fork.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes without a word when the program was started.
    ChildReport r{};
    ssize_t n;
    do
        n = ::read(report[0], &r, sizeof r);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n != ssize_t(sizeof r))
        return std::nullopt;
    // The folder is named because "No such file or directory" alone would seem to mean the
    // program.
    if (r.stage == 1)
        return QStringLiteral("%1 (working folder \"%2\")\r\n").arg(qt_error_string(r.error), workingDir);
    return reason(r.error);
}

#endif

} // namespace platform
