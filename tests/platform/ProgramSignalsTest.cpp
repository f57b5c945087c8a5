// The program itself, as built, started the way a shell starts it and ended by a signal.
// This test program uses no client library: the program is all there is to it.
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Whether the process has a handler of its own for the signal: its line "SigCgt:" in
// /proc/PID/status, a mask in hexadecimal with bit N-1 for signal N.
bool catches(pid_t pid, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

} // namespace

// The program itself, as built: started with settings of its own, ended by a logout
// (SIGHUP), a kill (SIGTERM) or Ctrl+C (SIGINT) once it handles them. It closes its
// windows in order, so the main window writes the server-name history on its way out,
// and it returns 0.
TEST(TerminationSignals, TheProgramEndsInOrderOnEachSignal)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const std::string dir = home.path().toStdString();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Started as from a shell: no signal held back (this test program's client
            // library holds some back in its threads, and a mask outlives exec).
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::setenv("HOME", dir.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            for (int fd = 3; fd < 1024; ++fd)   // nothing of this test program's connections
                ::close(fd);
            ::execl(VIGILO_PROGRAM_PATH, "vigilo", nullptr);
            ::_exit(127);
        }
        bool ready = false;
        for (int i = 0; i < 3000 && !ready; ++i) {
            ready = catches(pid, SIGTERM) && catches(pid, SIGINT) && catches(pid, SIGHUP);
            if (!ready)
                ::usleep(10000);
        }
        EXPECT_TRUE(ready) << "the program never handled the signals";
        // Sent again every half second, as an impatient user would: a signal that comes
        // while the splash is shown ends the splash's event loop only, and the main window
        // then comes up all the same.
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 2000 && ended == 0; ++i) {
            if (i % 50 == 0)
                ::kill(pid, signal);
            ended = ::waitpid(pid, &status, WNOHANG);
            if (ended == 0)
                ::usleep(10000);
        }
        if (ended == 0) {
            std::ifstream state("/proc/" + std::to_string(pid) + "/status");
            std::string lines;
            for (std::string line; std::getline(state, line);)
                if (line.rfind("State", 0) == 0 || line.rfind("Sig", 0) == 0 || line.rfind("ShdPnd", 0) == 0)
                    lines += line + "\n";
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program did not end within 20 s of the signal\n" << lines;
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                    : "exit " + std::to_string(WEXITSTATUS(status)));
        EXPECT_TRUE(QFileInfo::exists(home.filePath("data/Ordwell/vigilo.HST"))) << "no history written";
    }
}

