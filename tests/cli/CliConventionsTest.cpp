// vigilo-cli as a user meets it, without a server: help, version and usage errors of the
// program and of every command, the manual page and the README against the help, and the
// password: none without a terminal, and the terminal put back however the prompt ends.
#include "support/Program.h"
#include "support/Sockets.h"

#include "fb/Client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using testsupport::ProgramResult;

namespace {

// Runs the program with Qt's offscreen platform, so that print works without a display. A test
// that needs another platform has to call runProgram itself, because this setting is added to
// whatever the caller passes.
ProgramResult cli(const std::vector<std::string>& args, testsupport::ProgramEnvironment environment = {})
{
    environment.set.push_back({"QT_QPA_PLATFORM", "offscreen"});
    return testsupport::runProgram(VIGILO_CLI_PATH, args, environment);
}

// The commands the program's help lists, with their full names.
std::vector<std::string> listedCommands()
{
    // The 11 is the length of "\nCommands:\n", so reading starts at the first entry; it ends at
    // the first empty line.
    const std::string help = cli({"--help"}).out;
    std::vector<std::string> names;
    std::istringstream lines(help.substr(help.find("\nCommands:\n") + 11));
    std::string line;
    std::smatch m;
    // An entry is two blanks, a name of one or two words, at least two more blanks and a
    // description: "  users list  Shows them" gives "users list". A continuation line indented
    // more deeply does not match, because a name must follow the first two blanks directly.
    const std::regex entry("  (\\S+(?: [a-z]+)?)  +\\S.*");
    while (std::getline(lines, line) && !line.empty())
        if (std::regex_match(line, m, entry))
            names.push_back(m[1]);
    return names;
}

// Splits a full command name into the arguments the program expects: "users list" becomes "users"
// and "list".
std::vector<std::string> words(const std::string& name)
{
    std::istringstream in(name);
    std::vector<std::string> list;
    for (std::string w; in >> w;)
        list.push_back(w);
    return list;
}

// Joins two argument lists. A braced list cannot be an operand of +, so the callers spell out
// std::vector<std::string>{...}.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Turns every run of blanks and line ends into a single blank, so that text compares equal however
// it was wrapped: "a\n   b" becomes "a b".
std::string squeezed(const std::string& text)
{
    std::string out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

std::string lower(std::string text)
{
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char can hold for bytes beyond ASCII.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A TCP port on 127.0.0.1 that takes connections and counts them: whether vigilo-cli
// tried to log in.
class Listener {
public:
    Listener()
    {
        // Non-blocking, so that acceptAll() can stop when nobody is waiting; close-on-exec, so
        // that a program started by the test does not inherit the socket and keep the port open.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        // The port in the address is 0, so the system picks a free one and getsockname reads back
        // which. Tests running side by side therefore do not collide.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(m_fd, 8) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            throw std::runtime_error("no listening socket");
        m_port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(m_fd); }
    int fd() const { return m_fd; }
    // The HOST/PORT form that --server takes. The address and the slash are ten characters, and
    // the HOST:PORT case below cuts them off with substr(10) to get at the port; a change here
    // must be made there too.
    std::string server() const { return "127.0.0.1/" + std::to_string(m_port); }
    // Takes the waiting connections and closes them at once; returns how many there were.
    int acceptAll()
    {
        // The system completes a connection before accept is called, so one made by a program that
        // has ended since is still counted. The loop stops when accept has nothing left to return.
        int n = 0;
        for (int c; (c = ::accept(m_fd, nullptr, nullptr)) >= 0; ++n)
            ::close(c);
        m_accepted += n;
        return n;
    }
    int accepted() const { return m_accepted; }

private:
    int m_fd = -1;
    int m_port = 0;
    // A plain int without a lock: where a second thread takes the connections, only that thread
    // may call acceptAll() and accepted() while it runs.
    int m_accepted = 0;
};

// A folder of its own for a program's core files, removed with what is in it.
struct CoreFolder {
    std::string path = "/tmp/vigilo-core-XXXXXX";
    CoreFolder()
    {
        // mkdtemp replaces the X characters in place, so path holds the real name afterwards.
        if (!::mkdtemp(path.data()))
            throw std::runtime_error("no temporary folder");
    }
    ~CoreFolder() { std::filesystem::remove_all(path); }
    bool empty() const { return std::filesystem::is_empty(path); }
};

// In a child about to start the program: core files allowed as far as the system lets,
// written into the given folder.
void allowCoreFiles(const std::string& folder)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_CORE, &limit);
    // A process may raise its soft limit up to the hard one without privileges. Were the soft
    // limit left at 0, no core would be written whatever the program did, and the test would prove
    // nothing.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_CORE, &limit);
    // A core pattern without a folder writes into the current one, hence the chdir. _exit ends the
    // child without running the test program's own exit handlers.
    if (::chdir(folder.c_str()) != 0)
        _exit(126);
}

// How a child ended, as the cases write it.
std::string endOf(int status)
{
    // Keeps apart a program that ended by itself and one that was killed: "exit 130" is a program
    // that returned 128 + 2, "signal 2" would be one that SIGINT ended.
    return WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                             : "signal " + std::to_string(WTERMSIG(status));
}

} // namespace

TEST(CliConventions, HelpAndVersionOfTheProgramAndEveryCommand)
{
    const ProgramResult help = cli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    // rfind from position 0 can match only at the beginning, so this tests for a prefix.
    EXPECT_EQ(help.out.rfind("Usage: vigilo-cli COMMAND", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("ISC_PASSWORD"), std::string::npos);
    for (const char* same : {"-h", "help"})
        EXPECT_EQ(cli({same}).out, help.out) << same;
    const ProgramResult version = cli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "vigilo-cli " VIGILO_VERSION "\n");

    const std::vector<std::string> commands = listedCommands();
    // Guards the loop below: if the help changed its layout and no command were recognised, the
    // loop would check nothing and still pass.
    for (const char* expected : {"ddl", "print", "templates", "tree"})
        EXPECT_NE(std::find(commands.begin(), commands.end(), expected), commands.end()) << expected;
    for (const std::string& name : commands) {
        SCOPED_TRACE(name);
        const std::vector<std::string> command = words(name);
        // A command's help must be the same by --help, by -h and by "help COMMAND", and --version
        // must answer as it does without a command.
        const ProgramResult own = cli(command + std::vector<std::string>{"--help"});
        EXPECT_EQ(own.exitCode, 0);
        EXPECT_EQ(own.err, "");
        EXPECT_EQ(own.out.rfind("Usage: vigilo-cli " + name, 0), 0u) << own.out;
        EXPECT_NE(own.out.find("--version"), std::string::npos);
        EXPECT_EQ(cli(command + std::vector<std::string>{"-h"}).out, own.out);
        EXPECT_EQ(cli(std::vector<std::string>{"help"} + command).out, own.out);
        EXPECT_EQ(cli(command + std::vector<std::string>{"--version"}).out, version.out);

        const ProgramResult wrong = cli(command + std::vector<std::string>{"--no-such-option"});
        EXPECT_EQ(wrong.exitCode, 2);
        EXPECT_EQ(wrong.out, "");
        EXPECT_NE(wrong.err.find("no-such-option"), std::string::npos) << wrong.err;
        // The hint has to name this very command, both words of it where it has two, and not just
        // the program.
        EXPECT_NE(wrong.err.find("'vigilo-cli " + name + " --help'"), std::string::npos) << wrong.err;
    }
}

TEST(CliConventions, UsageErrorsGoToStandardErrorWithCodeTwo)
{
    // A message ending in "\n" also pins that nothing follows on the line: 'nonsense' and
    // '--bogus' resemble nothing, so no "did you mean" may be added. Where a command has two
    // words, the suggestion gives the full name: 'lsit' after users leads to 'users list'.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "Usage: vigilo-cli COMMAND"},
        {{"nonsense"}, "unknown command 'nonsense'\n"},
        {{"stast"}, "unknown command 'stast': did you mean 'stats'?"},
        {{"Tre"}, "unknown command 'Tre': did you mean 'tree'?"},
        {{"metr"}, "unknown command 'metr': did you mean 'metrics'?"},
        {{"users", "lsit"}, "unknown command 'lsit': did you mean 'users list'?"},
        {{"help", "sesions"}, "unknown command 'sesions': did you mean 'sessions'?"},
        {{"tree", "--timeout", "0"}, "--timeout takes a whole number of seconds from 1 to 3600, not '0'"},
        {{"tree", "--timeout", "2.5"}, "--timeout takes a whole number of seconds from 1 to 3600, not '2.5'"},
        {{"tree", "--format", "xml"}, "--format takes"},
        {{"exporter", "--listen", "db1:9399"}, "--listen 'db1' is no IPv4 address"},
        {{"exporter", "--listen", "::1:9399"}, "write an IPv6 address in brackets"},
        {{"--nonsense"}, "nonsense"},
        {{"help", "nonsense"}, "unknown command 'nonsense'"},
        {{"tree", "extra"}, "unexpected argument 'extra'"},
        {{"tree", "--protocol"}, "protocol"},
        {{"tree", "--protocol", "carrier-pigeon"}, "--protocol takes Local, NamedPipe, SPX, TCP, not 'carrier-pigeon'"},
        {{"ddl"}, "missing DATABASE"},
        {{"ddl", "db", "--kind", "tables"}, "--kind takes database, domains,"},
        {{"ddl", "db", "--kind", "roles", "--table", "X"}, "--kind and --table exclude each other"},
        {{"templates", "db"}, "missing TABLE"},
        {{"print", "file.txt"}, "missing --pdf OUT.pdf"},
        {{"print", "file.txt", "--pdf", "x.pdf", "--paper", "B99"}, "--paper takes A3,"},
        {{"print", "-pdf", "x.pdf", "file.txt"}, "unknown option '-pdf': an option takes two dashes, '--pdf'"},
        {{"tree", "--bogus"}, "unknown option '--bogus'\n"},
        {{"tree", "--fromat", "json"}, "unknown option '--fromat': did you mean '--format'?"},
        {{"analyze", "--thresold", "x=1"}, "unknown option '--thresold': did you mean '--threshold'?"},
        {{"--bogus", "tree"}, "unknown option '--bogus'"},
        {{"tree", "--format"}, "--format needs a value: --format FORMAT"},
        {{"analyze", "--from"}, "--from needs a value: --from FILE"},
        {{"analyze", "--save=yes", "db"}, "--save takes no value"},
        {{"tree", "--help=me"}, "--help takes no value"},
        {{"users", "add", "two words"}, "the user name \"two words\" holds a blank"},
        {{"tree", "--server", "localhost:3070"}, "use HOST/PORT (localhost/3070)"},
        {{"tree", "--server", "localhost:3070", "--protocol", "TCP"}, "use HOST/PORT (localhost/3070)"},
        {{"tree", "--server", ""}, "--server is empty"},
        {{"tree", "--server", "localhost", "--user", ""}, "--user is empty"},
        {{"tree", "--protocol", "TCP"}, "--protocol TCP needs --server HOST"},
        {{"tree", "--protocol", "local", "--server", "db1"},
         "--protocol Local reaches the server on this machine, but --server names the server 'db1'"},
    };
    // One style for all of them: "vigilo-cli COMMAND: what is wrong", beginning in lower case
    // (or with an option, a variable or an argument's name) and without a full stop, then
    // where the help is.
    const std::regex style("vigilo-cli( [a-z]+)*: (?:[a-z$'-]|[A-Z]{2,}[ :])[^\n]*[^.\n]\n"
                           "Try 'vigilo-cli( [a-z]+)* --help' for more information\\.\n");
    for (const auto& c : cases) {
        const ProgramResult r = cli(c.args, {.unset = {"ISC_PASSWORD"}, .withoutTerminal = true});
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        // A missing password ends with code 2 as well, so the code alone would not show that the
        // intended mistake was found; the message does.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Without any arguments the program prints its usage text, which does not follow the
        // one-line style.
        if (!c.args.empty()) {
            EXPECT_TRUE(std::regex_match(r.err, style)) << r.err;
        }
    }
}

// Where a command connects: the options first, then $VIGILO_SERVER and $VIGILO_PROTOCOL;
// a named server means TCP. Checked at a port of this machine that takes each connection
// and closes it, so that every run ends at once.
TEST(CliConventions, TheServerAndProtocolComeFromTheOptionsOrTheEnvironment)
{
    Listener listener;
    // The closing thread writes connections and reads done while the main thread does the
    // opposite, so both are atomic.
    std::atomic<bool> done = false;
    std::atomic<int> connections = 0;
    // Plays the server while the main thread waits for the program. Until the thread is joined the
    // test may use EXPECT but not ASSERT: an early return would destroy a running std::thread,
    // which ends the whole test program.
    std::thread closer([&] {
        while (!done) {
            pollfd fd{listener.fd(), POLLIN, 0};
            // The wait of 20 ms at most lets the loop notice done soon after the last case.
            if (::poll(&fd, 1, 20) > 0)
                connections += listener.acceptAll();
        }
    });
    const std::string server = listener.server();
    // Code 1 with one connection means that the address was accepted and the login failed; code 2
    // with none means that the settings were refused before anything was sent.
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        int exitCode;
        std::string err;   // part of stderr
        int connections;
    } cases[] = {
        {"--server alone means TCP", {"--server", server}, {}, 1, "", 1},
        {"$VIGILO_SERVER alone means TCP", {}, {{"VIGILO_SERVER", server}}, 1, "", 1},
        {"--server before $VIGILO_SERVER", {"--server", server}, {{"VIGILO_SERVER", "127.0.0.1/1"}}, 1, "", 1},
        {"$VIGILO_PROTOCOL with $VIGILO_SERVER", {}, {{"VIGILO_SERVER", server}, {"VIGILO_PROTOCOL", "tcp"}}, 1, "", 1},
        {"--protocol before $VIGILO_PROTOCOL", {"--protocol", "TCP"},
         {{"VIGILO_SERVER", server}, {"VIGILO_PROTOCOL", "Local"}}, 1, "", 1},
        {"$VIGILO_PROTOCOL Local with --server", {"--server", server}, {{"VIGILO_PROTOCOL", "Local"}}, 2,
         "$VIGILO_PROTOCOL Local reaches the server on this machine, but --server names the server", 0},
        {"--protocol Local with $VIGILO_SERVER", {"--protocol", "Local"}, {{"VIGILO_SERVER", server}}, 2,
         "--protocol Local reaches the server on this machine, but $VIGILO_SERVER names the server", 0},
        {"an unknown $VIGILO_PROTOCOL", {"--server", server}, {{"VIGILO_PROTOCOL", "ipx"}}, 2,
         "$VIGILO_PROTOCOL takes Local, NamedPipe, SPX or TCP, not 'ipx'", 0},
        {"HOST:PORT in $VIGILO_SERVER", {}, {{"VIGILO_SERVER", "127.0.0.1:" + server.substr(10)}}, 2,
         "$VIGILO_SERVER: the server name \"127.0.0.1:" + server.substr(10) + "\" holds a colon", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter runs on through all cases, so each one looks only at the difference.
        const int before = connections;
        // Both variables are removed first, so that a value from the tester's own environment
        // cannot decide a case; then those of the case are added.
        testsupport::ProgramEnvironment environment{
            .set = {{"ISC_USER", "SYSDBA"}, {"ISC_PASSWORD", "not-the-password"}},
            .unset = {"VIGILO_SERVER", "VIGILO_PROTOCOL"},
            .withoutTerminal = true};
        environment.set.insert(environment.set.end(), c.env.begin(), c.env.end());
        const ProgramResult r = cli(std::vector<std::string>{"tree"} + c.args, environment);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // The run has ended: a connection it made has been taken by now.
        for (int i = 0; i < 1500 && connections - before < c.connections; ++i)
            ::usleep(20000);
        // The wait above ends as soon as the expected number is reached and gives up after 1500 ×
        // 20 ms = 30 s. A case that expects no connection does not wait at all.
        EXPECT_EQ(connections - before, c.connections);
    }
    // The thread uses listener and both atomics by reference, so it must have ended before they go
    // out of scope.
    done = true;
    closer.join();
}

// Only print needs the toolkit's graphical part: the other commands run where no display
// can be reached, whatever platform is asked for.
TEST(CliConventions, NoCommandButPrintNeedsADisplay)
{
    Listener refusing;   // takes the connection and closes it: the command fails as a server error
    // Ends after the first connection, which only the last case makes. If that case never
    // connects, the loop gives up after about 30 s, so join() below cannot hang.
    std::thread closer([&] {
        for (int i = 0; i < 1500 && refusing.accepted() == 0; ++i) {
            refusing.acceptAll();
            ::usleep(20000);
        }
    });
    // xcb is Qt's X11 platform and cannot start without DISPLAY, so a command that set up the
    // graphical part would fail here. This calls runProgram directly because cli() would ask for
    // the offscreen platform.
    const testsupport::ProgramEnvironment noDisplay{
        .set = {{"QT_QPA_PLATFORM", "xcb"}, {"ISC_USER", "SYSDBA"}, {"ISC_PASSWORD", "not-the-password"}},
        .unset = {"DISPLAY", "WAYLAND_DISPLAY"},
        .withoutTerminal = true};
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"--version"}, 0},
        {{"help", "print"}, 0},
        {{"metrics", "--help"}, 0},
        {{"tree", "--server", refusing.server()}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const ProgramResult r = testsupport::runProgram(VIGILO_CLI_PATH, c.args, noDisplay);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // Qt names the platform plugin when it cannot load it, so the word on standard error would
        // give away an attempt.
        EXPECT_EQ(r.err.find("xcb"), std::string::npos) << r.err;
    }
    closer.join();
}

// A failed write to standard output is an error of its own; a reader that closed the pipe
// ends the program quietly by SIGPIPE, as it ends any filter.
TEST(CliConventions, WriteErrorsAndAClosedPipe)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"--version"}, {"help", "tree"}, {"users", "--help"}}) {
        SCOPED_TRACE(args.front() + " " + args.back());
        // After sh -c the first argument becomes $0, here the program, and the others "$@", so
        // nothing needs quoting. Each write to /dev/full fails for lack of space, and exec makes
        // the program's exit code that of the shell.
        const ProgramResult full = testsupport::runProgram(
            "sh", std::vector<std::string>{"-c", "exec \"$0\" \"$@\" >/dev/full", VIGILO_CLI_PATH} + args,
            {.set = {{"QT_QPA_PLATFORM", "offscreen"}}});
        EXPECT_EQ(full.exitCode, 1);
        EXPECT_EQ(full.err, "vigilo-cli: write error: No space left on device\n");
        // The reader is gone before the program writes; SIGPIPE ignored or not, it ends by it.
        for (const char* pipeSignal : {"", "trap '' PIPE; "}) {
            // The pause gives true time to end, so the pipe has no reader when the program writes.
            // PIPESTATUS is a bash feature, hence bash and not sh. An ignored signal stays ignored
            // across exec, so in the second round the program itself has to restore SIGPIPE.
            const ProgramResult closed = testsupport::runProgram(
                "bash", std::vector<std::string>{"-c", std::string(pipeSignal) +
                                                           "(sleep 0.3; exec \"$0\" \"$@\") | true; "
                                                           "echo \"${PIPESTATUS[0]}\"",
                                                 VIGILO_CLI_PATH} + args,
                {.set = {{"QT_QPA_PLATFORM", "offscreen"}}});
            // The shell reports a death by signal as 128 plus its number: 128 + 13 for SIGPIPE.
            EXPECT_EQ(closed.out, "141\n") << pipeSignal;
            EXPECT_EQ(closed.err, "") << pipeSignal;
        }
    }
}

// --timeout bounds the wait for a server that takes the connection and never answers.
TEST(CliConventions, TheTimeoutEndsTheWaitForASilentServer)
{
    testsupport::SilentListener silent;
    const std::string server = "127.0.0.1/" + std::to_string(silent.port());
    for (const char* command : {"tree", "health"}) {
        SCOPED_TRACE(command);
        // The steady clock is not moved by changes to the system time, so the measured wait cannot
        // jump.
        const auto start = std::chrono::steady_clock::now();
        const ProgramResult r =
            cli({command, "--server", server, "--timeout", "2"},
                {.set = {{"ISC_USER", "SYSDBA"}, {"ISC_PASSWORD", "not-the-password"}}, .withoutTerminal = true});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "vigilo-cli " + std::string(command) + ": timed out after 2 s connecting to 127.0.0.1 port "
                             + std::to_string(silent.port()) + "\n");
        // The lower bound shows that the program did wait, with half a second to spare; the upper
        // one that the 2 s took the place of the default timeout.
        EXPECT_GT(seconds, 1.5);
        EXPECT_LT(seconds, fb::ConnectTimeoutSeconds) << "the wait was not the default one";
    }
}

// The bash completion script, run by bash as it completes a command line.
TEST(CliConventions, BashCompletesCommandsOptionsAndChoices)
{
    const std::string script = VIGILO_CLI_COMPLETION;
    const struct {
        std::vector<std::string> line;   // the words, the last one being completed
        std::string expected;            // COMPREPLY, one per line
    } cases[] = {
        {{"st"}, "stats\n"},
        {{"u"}, "users\n"},
        {{"users", ""}, "add\ndelete\nlist\nmodify\n--help\n"},
        {{"stats", "db", "--option", ""}, "all\ndata\ndblog\nheader\nindex\nsystem\n"},
        {{"ddl", "db", "--kind", "f"}, "functions\nfilters\nforeign-keys\n"},
        {{"metrics", "--format", ""}, "prometheus\nopenmetrics\njson\n"},
        {{"tree", "--format", "=", ""}, "text\njson\n"},   // --format=: bash splits the word at "="
        {{"tree", "--format", "=", "j"}, "json\n"},
        {{"exporter", "--li"}, "--listen\n"},
        {{"users", "list", "--for"}, "--format\n"},
        {{"health", "--protocol", "T"}, "TCP\n"},
        {{"help", "sw"}, "sweep\n"},
    };
    for (const auto& c : cases) {
        // Each word is put in single quotes, so that bash keeps an empty word and a lone "=" as
        // elements of their own. The local name hides the helper words().
        std::string words = "vigilo-cli";
        for (const std::string& w : c.line)
            words += " '" + w + "'";
        SCOPED_TRACE(words);
        // Sets the variables bash would set on Tab and calls the completion function directly; the
        // script's path arrives as $0. COMP_CWORD is the index of the last word: for "help sw" the
        // array is (vigilo-cli help sw) and the index 2.
        const ProgramResult r = testsupport::runProgram(
            "bash", {"-c", "source \"$0\"; COMP_WORDS=(" + words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                           "_vigilo_cli; printf '%s\\n' \"${COMPREPLY[@]}\"",
                     script});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The whole list is compared, so the order of the suggestions counts too.
        EXPECT_EQ(r.out, c.expected);
    }
}

TEST(CliConventions, ChoicesTakeAnyLetterCase)
{
    char dir[] = "/tmp/vigilo-cli-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string text = std::string(dir) + "/a.txt", pdf = std::string(dir) + "/a.pdf";
    // The temporary stream closes the file at the end of the statement, before print opens it.
    std::ofstream(text) << "select 1 from rdb$database;\n";
    const ProgramResult r = cli({"print", text, "--pdf", pdf, "--paper", "lEtTeR"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Letter is 8.5 by 11 inches, and a PDF point is 1/72 inch: 8.5 × 72 = 612 and 11 × 72 = 792.
    EXPECT_NE(testsupport::fileText(pdf).find("/MediaBox [0 0 612.000000 792.000000]"), std::string::npos);
    // Both files must go first, because rmdir removes only an empty folder.
    std::remove(pdf.c_str());
    std::remove(text.c_str());
    ::rmdir(dir);
}

TEST(CliConventions, NoPasswordAndNoTerminalIsWrongUsageAndNothingIsSent)
{
    Listener listener;
    const std::vector<std::string> connection = {"--server", listener.server(), "--protocol", "tcp"};
    // The databases and numbers need not exist, since no command may get as far as the server.
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"tree"}, {"ddl", "employee"}, {"ddl", "employee", "--kind", "ROLES"}, {"templates", "employee", "T"},
             {"health"}, {"sessions", "employee"}, {"kill", "employee", "7"}, {"cancel", "employee", "7"}}) {
        SCOPED_TRACE(command.front());
        const ProgramResult r = cli(command + connection, {.unset = {"ISC_PASSWORD"}, .withoutTerminal = true});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("$ISC_PASSWORD"), std::string::npos) << r.err;
        // No thread has to serve the port here: a connection would still be waiting in the queue
        // after the program has ended, and would be counted now.
        EXPECT_EQ(listener.acceptAll(), 0);
    }
}


// The prompt on a pseudo-terminal: echo off while it waits, and back on however it ends.
// No core file holds what was typed, neither on Ctrl-\ at the prompt nor on a crash later.
TEST(CliConventions, ThePasswordPromptPutsTheTerminalBack)
{
    const struct {
        const char* name;
        std::string typed;  // what the user types at the prompt
        int signal;         // or a signal sent to the program
        int afterLogin;     // a signal sent once the program tries to log in
        std::string end;    // how the program ended
        int connections;    // login attempts
    } cases[] = {
        {"Ctrl+C", "\x03", 0, 0, "exit 130", 0},
        {"Ctrl+\\", "\x1c", 0, 0, "signal 3", 0},
        {"SIGTERM", "", SIGTERM, 0, "exit 143", 0},
        {"Ctrl+D", "\x04", 0, 0, "exit 2", 0},
        {"a password and Enter", "secret-typed\r", 0, 0, "exit 1", 1},
        {"a crash while the password is held", "secret-typed\r", 0, SIGABRT, "signal 6", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new listener and core folder for each case, so the number of connections starts at 0
        // and a core file can be put down to its case.
        Listener listener;
        CoreFolder cores;
        int master = -1;
        // The child gets the new terminal as its controlling one and as its standard streams, so
        // control characters written to master reach it as if typed.
        const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            allowCoreFiles(cores.path);
            unsetenv("ISC_PASSWORD");
            setenv("ISC_USER", "SYSDBA", 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            const std::string server = listener.server();
            execl(VIGILO_CLI_PATH, "vigilo-cli", "tree", "--server", server.c_str(), "--protocol", "TCP", nullptr);
            // Reached only if execl failed. Without it the child would go on running the tests as
            // a second copy.
            _exit(127);
        }
        // Everything the program writes to the terminal, read until it closes it.
        std::string screen;
        bool answered = false;
        bool signalled = false;
        termios whileAsking{};
        for (bool open = true; open;) {
            // Both have to be watched at once: after the password the program waits for the
            // listener, and it closes the terminal only when that login has failed.
            pollfd fds[] = {{master, POLLIN, 0}, {listener.fd(), POLLIN, 0}};
            ASSERT_GT(::poll(fds, 2, 60000), 0) << "no prompt, screen: " << screen;
            if (fds[1].revents & POLLIN) {
                // The connection is left unanswered on purpose, so the program still holds the
                // password when the signal arrives. The next round then takes the connection.
                if (c.afterLogin && !signalled) {
                    ::kill(pid, c.afterLogin);   // the login waits for an answer meanwhile
                    signalled = true;
                    ::usleep(20000);
                } else {
                    listener.acceptAll();
                }
            }
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                char buffer[256];
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                // When the last process has left the terminal, Linux makes read fail instead of
                // returning 0, so both count as the end. Output still waiting is read before that.
                open = n > 0;
                screen.append(buffer, n > 0 ? static_cast<size_t>(n) : 0);
            }
            // The search covers everything read so far, because the prompt may arrive in pieces.
            if (!answered && screen.find("Password for SYSDBA: ") != std::string::npos) {
                answered = true;
                // Must come before the typing or the signal, since either may end the prompt and
                // turn the echo back on. On Linux the master side reports the settings of the
                // terminal itself.
                ASSERT_EQ(::tcgetattr(master, &whileAsking), 0);
                if (c.signal)
                    ::kill(pid, c.signal);
                else
                    ASSERT_EQ(::write(master, c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
            }
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(answered) << screen;
        // A zeroed termios has ECHO off as well, so this says something only together with the
        // check that the prompt was seen.
        EXPECT_FALSE(whileAsking.c_lflag & ECHO);
        termios after{};
        // The test still holds master open, so the settings can be read after the program has
        // gone.
        ASSERT_EQ(::tcgetattr(master, &after), 0);
        EXPECT_TRUE(after.c_lflag & ECHO) << screen;
        EXPECT_EQ(endOf(status), c.end) << screen;
        // The status flag also shows a core that the system put elsewhere or handed to another
        // program; the folder check below finds one written into the current folder.
        EXPECT_FALSE(WIFSIGNALED(status) && WCOREDUMP(status)) << "a core file was written";
        EXPECT_TRUE(cores.empty()) << "a core file was written";
        EXPECT_EQ(screen.find("secret-typed"), std::string::npos) << screen;
        // Takes a connection that came in just as the terminal closed and that the loop no longer
        // saw.
        listener.acceptAll();
        EXPECT_EQ(listener.accepted(), c.connections);
        ::close(master);
    }
}

// Ctrl-Z at the prompt, under a shell's job control (played here by a child that starts
// the program in a process group of its own on the terminal): the terminal echoes while
// the program is stopped, and stops echoing when it goes on, the prompt shown again.
TEST(CliConventions, CtrlZAtThePromptGivesTheEchoBackWhileStopped)
{
    Listener listener;
    int master = -1;
    const pid_t shell = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        // Both parent and child set the job's process group, so it is right whichever of them runs
        // first. The parent then ignores SIGTTOU, because taking the terminal back from the
        // background would otherwise stop it; it does so after the fork, so the job does not
        // inherit that.
        const pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);
            unsetenv("ISC_PASSWORD");
            setenv("ISC_USER", "SYSDBA", 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            const std::string server = listener.server();
            execl(VIGILO_CLI_PATH, "vigilo-cli", "tree", "--server", server.c_str(), "--protocol", "TCP", nullptr);
            _exit(127);
        }
        ::setpgid(job, job);
        ::signal(SIGTTOU, SIG_IGN);
        ::tcsetpgrp(0, job);
        int status = 0;
        // WUNTRACED makes waitpid return for a stopped job as well as for an ended one. Each stop
        // runs the body once; an exit or a fatal signal ends the loop.
        while (::waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
            ::tcsetpgrp(0, ::getpgrp());
            // Written only after the terminal has been taken back, so the test knows from this
            // mark that the next key goes to the shell and not to the job.
            ssize_t said = ::write(1, "[stopped]\n", 10);
            char key = 0;
            // Waits for Enter, which stands for fg. The job then gets the terminal before SIGCONT,
            // so that it is in the foreground when it goes on.
            while (::read(0, &key, 1) == 1 && key != '\n') {
            }
            ::tcsetpgrp(0, job);
            ::kill(-job, SIGCONT);
            (void)said;
        }
        // Passes the job's result on as a shell would, a death by signal as 128 plus its number,
        // so the test can read it from the shell's own status.
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    std::string screen;
    // Reads until text appears at or after position from. Returns false if nothing arrives for 60
    // s or the terminal closes; what was read stays in screen for the failure message.
    auto readUntil = [&](const std::string& text, size_t from) {
        while (screen.find(text, from) == std::string::npos) {
            pollfd fd{master, POLLIN, 0};
            if (::poll(&fd, 1, 60000) <= 0)
                return false;
            char buffer[256];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            screen.append(buffer, static_cast<size_t>(n));
        }
        return true;
    };
    auto echoes = [&] {
        termios now{};
        ::tcgetattr(master, &now);
        return (now.c_lflag & ECHO) != 0;
    };
    const std::string prompt = "Password for SYSDBA: ";
    ASSERT_TRUE(readUntil(prompt, 0)) << screen;
    EXPECT_FALSE(echoes());
    ASSERT_EQ(::write(master, "\x1a", 1), 1);   // Ctrl-Z
    ASSERT_TRUE(readUntil("[stopped]", 0)) << screen;
    EXPECT_TRUE(echoes()) << "no echo while the program is stopped";
    // The first prompt is still in screen, so the search for the second has to start behind what
    // was read up to here.
    const size_t before = screen.size();
    ASSERT_EQ(::write(master, "\n", 1), 1);   // fg
    ASSERT_TRUE(readUntil(prompt, before)) << screen;
    EXPECT_FALSE(echoes()) << "echo while the prompt waits again";
    // Twelve characters and a carriage return, which is what the Enter key sends; the terminal
    // turns it into a line end.
    ASSERT_EQ(::write(master, "secret-typed\r", 13), 13);
    // As in the test before: the connection must be taken and closed while the terminal is read,
    // or the login would go on waiting.
    for (bool open = true; open;) {
        pollfd fds[] = {{master, POLLIN, 0}, {listener.fd(), POLLIN, 0}};
        ASSERT_GT(::poll(fds, 2, 60000), 0) << screen;
        if (fds[1].revents & POLLIN)
            listener.acceptAll();
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            open = n > 0;
            screen.append(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(shell, &status, 0), shell);
    // The shell hands on the job's exit code, so this is the failed login, after a stop and a
    // restart.
    EXPECT_EQ(endOf(status), "exit 1") << screen;
    EXPECT_TRUE(echoes());
    EXPECT_EQ(screen.find("secret-typed"), std::string::npos) << screen;
    listener.acceptAll();
    EXPECT_EQ(listener.accepted(), 1) << "the password typed after fg logs in";
    ::close(master);
}

TEST(CliConventions, ManualPageAndReadmeCarryTheHelp)
{
    // Rendered as man shows it; every line of every help text is in it, word for word.
    const ProgramResult man = testsupport::runProgram(
        "man", {"-E", "ascii", "--no-hyphenation", "--no-justification", "-l", VIGILO_CLI_MANPAGE},
        {.set = {{"MANWIDTH", "200"}, {"MAN_KEEP_FORMATTING", ""}, {"MANPAGER", "cat"}, {"PAGER", "cat"}}});
    // Nothing below makes sense without the page, so the test stops here if man could not render
    // it.
    ASSERT_EQ(man.exitCode, 0) << man.err;
    // The page is kept twice, as printed and in lower case. Help lines are looked for word for
    // word, while section titles, which a manual page may set in capitals, are compared in lower
    // case.
    const std::string page = squeezed(man.out) + lower(squeezed(man.out));
    const std::string readme = testsupport::fileText(VIGILO_README);
    std::vector<std::vector<std::string>> helps = {{"--help"}};
    for (const std::string& name : listedCommands()) {
        helps.push_back(words(name) + std::vector<std::string>{"--help"});
        // The blank after the name keeps a longer name that begins the same way from counting as
        // this command.
        EXPECT_NE(readme.find("vigilo-cli " + name + " "), std::string::npos) << name << " is not in README.md";
    }
    // Two or more blanks separate the columns of a help line. The columns are looked up one by
    // one, because the manual page may set an option and its description on different lines.
    const std::regex columns(" {2,}");
    for (const auto& args : helps) {
        std::istringstream lines(cli(args).out);
        for (std::string line; std::getline(lines, line);) {
            // A usage line loses its "Usage: ", seven characters, and a title such as "Commands:"
            // becomes "commands".
            if (line.rfind("Usage: ", 0) == 0)
                line = line.substr(7);
            else if (!line.empty() && line[0] != ' ' && line.back() == ':')  // a section: a heading there
                line = lower(line.substr(0, line.size() - 1));
            // The -1 asks for the text between the matches: "  --pdf FILE   the output" gives an
            // empty part, "--pdf FILE" and "the output". The iterators point into line, so it must
            // not change from here on.
            std::sregex_token_iterator parts(line.begin(), line.end(), columns, -1), end;
            for (; parts != end; ++parts) {
                const std::string part = squeezed(*parts);
                // The indentation of a line yields an empty part, which says nothing about the
                // page.
                if (!part.empty()) {
                    EXPECT_NE(page.find(part), std::string::npos) << "not in the manual page: " << part;
                }
            }
        }
    }
}
