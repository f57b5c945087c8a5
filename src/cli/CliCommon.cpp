/*
 * Keeps the list of subcommands, splits command-line words into options and positional arguments,
 * and turns the connection options into a server, a protocol and a login. Registration objects
 * append to the one list that commands() hands out. connectionFrom works on options that are
 * already parsed and asks for a password last, once the protocol has been accepted.
 */
#include "cli/CliCommon.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace cli {

namespace {
std::vector<Command>& registry()
{
    // A static inside the function is built on the first call, so Registration objects in other
    // source files can append before main, whatever order those files are initialised in.
    static std::vector<Command> list;
    return list;
}
} // namespace

Registration::Registration(Command command) { registry().push_back(std::move(command)); }

const std::vector<Command>& commands() { return registry(); }

Options::Options(const QStringList& args, const QStringList& valueOptions, const QStringList& flags)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a.startsWith(QLatin1String("--"))) {
            QString name = a.mid(2);
            if (valueOptions.contains(name)) {
                if (i + 1 >= args.size())
                    throw UsageError("option " + a.toStdString() + " needs a value");
                m_names << name;
                // The next word is taken as the value whatever it looks like: "--server --user"
                // stores "--user" as the server.
                m_values << args[++i];
            } else if (flags.contains(name)) {
                m_names << name;
                // A flag stores an empty value so that m_names and m_values stay the same length;
                // value() uses one index for both.
                m_values << QString();
            } else {
                throw UsageError("unknown option " + a.toStdString());
            }
        } else {
            m_positional << a;
        }
    }
}

QString Options::value(const QString& name, const QString& fallback) const
{
    // The last occurrence wins: after "--user A --user B" the answer is B. The fallback serves
    // only a name that was not given at all.
    int i = m_names.lastIndexOf(name);
    return i < 0 ? fallback : m_values[i];
}

bool Options::has(const QString& name) const { return m_names.contains(name); }

QStringList connectionOptionNames()
{
    return {QStringLiteral("server"), QStringLiteral("protocol"), QStringLiteral("user")};
}

std::string askPassword(const std::string& prompt)
{
    std::string password;
    if (isatty(STDIN_FILENO)) {
        // The prompt goes to the error stream, which keeps redirected standard output free of it.
        std::cerr << prompt << std::flush;
        termios old{};
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::getline(std::cin, password);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        // The Enter that ended the password was not echoed, so the line is ended here.
        std::cerr << "\n";
    } else {
        std::getline(std::cin, password);
    }
    return password;
}

Connection connectionFrom(const Options& options)
{
    Connection c;
    c.server = options.value(QStringLiteral("server")).toStdString();
    // A protocol that cannot be parsed or is not available becomes a UsageError, so it is reported
    // as wrong usage.
    try {
        c.protocol = fb::SelectedProtocol(
            static_cast<int>(fb::parseProtocol(options.value(QStringLiteral("protocol"), QStringLiteral("Local")).toStdString())));
        fb::requireProtocolAvailable(c.protocol);
    } catch (const std::exception& e) {
        throw UsageError(e.what());
    }
    const char* envUser = std::getenv("ISC_USER");
    c.login.user = options.value(QStringLiteral("user"), envUser && *envUser ? QString::fromLocal8Bit(envUser)
                                                                            : QStringLiteral("SYSDBA"))
                       .toStdString();
    const char* envPassword = std::getenv("ISC_PASSWORD");
    // An empty ISC_PASSWORD counts as not set and leads to the question.
    if (envPassword && *envPassword)
        c.login.password = envPassword;
    else
        c.login.password = askPassword("Password for " + c.login.user + ": ");
    return c;
}

} // namespace cli
