// The command dispatcher with commands of the test's own: a group of two commands, how
// their arguments and options reach the handler, and the exit codes of each way out.
#include "cli/Command.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <iostream>
#include <regex>
#include <sstream>

namespace {

// Three demo commands are registered while static objects are built, so they are in the
// dispatcher's table before a test runs. They share one handler, which copies what it was given
// into g_seen and then returns 0 or throws, depending on its first argument. The tests call the
// dispatcher in their own process with std::cout and std::cerr captured, then compare g_seen, the
// exit code and both streams with a table of cases. The last test runs no command: it walks the
// table of registered commands and parses their JSON examples.
struct Seen {
    QStringList arguments;
    QString mode;
    bool verbose = false;
};
Seen g_seen;

int runDemo(const cli::Invocation& call)
{
    // Recorded before the throws below, so g_seen tells what arrived even when the handler then
    // fails. The handler also serves commands that declare neither option; for these, mode is
    // expected empty and verbose false.
    g_seen = {call.arguments(), call.value("mode"), call.isSet("verbose")};
    // The two exception types lead to different exits: a runtime_error ends in exit code 1 with
    // its text, a UsageError in 2 with a hint to --help added. The first argument is asked for
    // even when `demo each` was given no item.
    if (call.argument(0) == "fail")
        throw std::runtime_error("the server said no");
    if (call.argument(0) == "misuse")
        throw cli::UsageError("not like that");
    return 0;
}

// The `true` after WHERE makes it optional, which the usage line shows as [WHERE]. The choices mix
// letter cases on purpose: the handler must get the declared spelling, so FAST arrives as "fast"
// and slow as "Slow".
const cli::Registration run({
    .name = "demo run",
    .summary = "Run the demo",
    .arguments = {{"WHAT", "What to run"}, {"WHERE", "Where to run it", true}},
    .options = {{.name = "mode", .valueName = "MODE", .description = "How", .choices = {"fast", "Slow"},
                 .defaultValue = "Slow"},
                {.name = "verbose", .description = "Say more"}},
    .run = &runDemo,
});
const cli::Registration stop({.name = "demo stop", .summary = "Stop the demo", .run = &runDemo});
// The second `true` lets the argument repeat. Together with the first it accepts no item at all or
// several, shown as [ITEM...].
const cli::Registration each({.name = "demo each",
                              .summary = "Run the demo on each",
                              .arguments = {{"ITEM", "What to run it on", true, true}},
                              .run = &runDemo});

struct Outcome {
    int exitCode;
    std::string out;
    std::string err;
};

Outcome dispatch(const QStringList& args)
{
    std::ostringstream out, err;
    std::streambuf* oldOut = std::cout.rdbuf(out.rdbuf());
    std::streambuf* oldErr = std::cerr.rdbuf(err.rdbuf());
    const int code = cli::dispatch(args);
    // The old buffers go back before `out` and `err` are destroyed; otherwise the global streams
    // would keep pointers to buffers that no longer exist.
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    return {code, out.str(), err.str()};
}

} // namespace

TEST(CliDispatch, ArgumentsAndOptionsReachTheHandler)
{
    // The rows cover command words in another letter case, both ways to give a value (`--mode
    // FAST` and `--mode=slow`), and `--`, after which `--x` is an ordinary argument and no longer
    // an option.
    const struct {
        QStringList args;
        QStringList arguments;
        QString mode;
        bool verbose;
    } cases[] = {
        {{"demo", "run", "x"}, {"x"}, "Slow", false},
        {{"DEMO", "Run", "x", "here", "--mode", "FAST", "--verbose"}, {"x", "here"}, "fast", true},
        {{"demo", "run", "--mode=slow", "--", "--x"}, {"--x"}, "Slow", false},
        {{"demo", "each"}, {}, "", false},
        {{"demo", "each", "a", "b", "c", "d"}, {"a", "b", "c", "d"}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Cleared for each case, so that values left by the previous one cannot pass for this
        // one's.
        g_seen = {};
        const Outcome o = dispatch(c.args);
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(g_seen.arguments, c.arguments);
        EXPECT_EQ(g_seen.mode, c.mode);
        EXPECT_EQ(g_seen.verbose, c.verbose);
    }
}

TEST(CliDispatch, EveryWayOutHasItsCodeAndStream)
{
    // Help and version pages exit with 0, a command line that does not fit with 2, and a handler
    // that fails while working with 1.
    const struct {
        QStringList args;
        int exitCode;
        const char* out;  // the start of standard output
        const char* err;  // found in standard error
    } cases[] = {
        {{"demo"}, 2, "", "Usage: vigilo-cli demo COMMAND"},
        {{"demo", "--help"}, 0, "Usage: vigilo-cli demo COMMAND", ""},
        {{"help", "demo"}, 0, "Usage: vigilo-cli demo COMMAND", ""},
        {{"demo", "run", "--help"}, 0, "Usage: vigilo-cli demo run WHAT [WHERE] [OPTIONS]", ""},
        {{"help", "demo", "stop"}, 0, "Usage: vigilo-cli demo stop [OPTIONS]", ""},
        {{"help", "demo", "each"}, 0, "Usage: vigilo-cli demo each [ITEM...] [OPTIONS]", ""},
        {{"demo", "stop", "--version"}, 0, "vigilo-cli ", ""},
        {{"demo", "walk"}, 2, "", "vigilo-cli demo: unknown command 'walk'"},
        {{"demo", "run"}, 2, "", "vigilo-cli demo run: missing WHAT"},
        {{"demo", "run", "a", "b", "c"}, 2, "", "unexpected argument 'c'"},
        {{"demo", "run", "x", "--mode", "medium"}, 2, "", "--mode takes fast, Slow, not 'medium'"},
        {{"demo", "run", "x", "--verbose=yes"}, 2, "", "verbose"},
        {{"demo", "run", "misuse"}, 2, "", "vigilo-cli demo run: not like that\nTry 'vigilo-cli demo run --help'"},
        {{"demo", "run", "fail"}, 1, "", "vigilo-cli demo run: the server said no\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome o = dispatch(c.args);
        EXPECT_EQ(o.exitCode, c.exitCode);
        // rfind from position 0 can match only at the very start, so this is a prefix test; the
        // error text may stand anywhere in its stream.
        EXPECT_EQ(o.out.rfind(c.out, 0), 0u) << o.out;
        EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
        // The stream that does not belong to the outcome has to stay empty: no errors on success,
        // no ordinary output on failure.
        EXPECT_EQ(c.exitCode == 0 ? o.err : o.out, "");
    }
    // The group's page lists its commands with their summaries; the program's lists them too.
    const std::string group = dispatch({"demo", "--help"}).out;
    // The blanks count: "run" is padded to the four letters of "stop", and two more separate the
    // columns.
    EXPECT_NE(group.find("  run   Run the demo\n  stop  Stop the demo\n"), std::string::npos) << group;
    // (its column is as wide as the longest name of all commands, the program's own included)
    EXPECT_TRUE(std::regex_search(dispatch({"--help"}).out, std::regex("\n  demo run +Run the demo\n")));
    // The command's page shows the choices and the default.
    EXPECT_NE(dispatch({"demo", "run", "-h"}).out.find("How: fast or Slow (default: Slow)"), std::string::npos);
}

// The manual page shows what --format json prints: an example that is JSON, of a command that
// offers it.
TEST(CliDispatch, TheJsonExamplesAreJsonOfCommandsThatWriteIt)
{
    std::set<std::string> withExample;
    for (const cli::Command& c : cli::commands()) {
        if (c.jsonExample.empty())
            continue;
        SCOPED_TRACE(c.name);
        withExample.insert(c.name);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(c.jsonExample), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " at " << error.offset;
        EXPECT_TRUE(document.isObject());
        bool offersJson = false;
        // True once an option named format lists "json" exactly once among its choices.
        for (const cli::Option& o : c.options)
            offersJson = offersJson || (o.name == "format" && std::ranges::count(o.choices, "json") == 1);
        EXPECT_TRUE(offersJson);
    }
    // Commands without an example are skipped above, so the loop would also pass if none had one.
    // These five must have been seen.
    for (const char* name : {"tree", "users list", "health", "sessions", "metrics"})
        EXPECT_TRUE(withExample.contains(name)) << name;
}
