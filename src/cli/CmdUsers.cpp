// vigilo-cli users: the server's registered users through its security services, as the
// user dialogs administer them.
#include "cli/CliCommon.h"
#include "fb/Error.h"
#include "fb/SecurityService.h"

#include <cstdlib>
#include <iostream>

namespace {

const char* const Usage =
    "users list|add NAME|modify NAME|delete NAME [--first F] [--middle M] [--last L] [--password]"
    " [--server NAME] [--protocol Local|NamedPipe|SPX|TCP] [--user NAME]";

// The password of the user being added or changed: $VIGILO_NEW_PASSWORD, else asked
// twice on the terminal without echo. Never an argument.
std::string newPassword(const std::string& user)
{
    const char* env = std::getenv("VIGILO_NEW_PASSWORD");
    std::string password = env ? env : "";
    if (!env) {
        password = cli::askPassword("New password for " + user + ": ");
        if (cli::askPassword("Repeat the new password: ") != password)
            throw fb::Error(0, "Passwords do not match");
    }
    if (password.empty())
        throw fb::Error(0, "The new password is empty");
    return password;
}

int runUsers(const QStringList& args)
{
    const QStringList names = {QStringLiteral("first"), QStringLiteral("middle"), QStringLiteral("last")};
    cli::Options options(args, cli::connectionOptionNames() + names, {QStringLiteral("password")});
    const QStringList& positional = options.positional();
    if (positional.isEmpty())
        throw cli::UsageError("which of list, add, modify or delete?");
    const QString action = positional.first();
    const bool list = action == QLatin1String("list");
    if (!list && action != QLatin1String("add") && action != QLatin1String("modify") && action != QLatin1String("delete"))
        throw cli::UsageError("unknown action " + action.toStdString());
    if (positional.size() != (list ? 1 : 2))
        throw cli::UsageError(list ? "list takes no user name" : action.toStdString() + " takes one user name");
    const bool namesGiven = options.has(names[0]) || options.has(names[1]) || options.has(names[2]);
    if ((list || action == QLatin1String("delete")) && (namesGiven || options.has(QStringLiteral("password"))))
        throw cli::UsageError(action.toStdString() + " takes no --first, --middle, --last or --password");
    if (action == QLatin1String("add") && options.has(QStringLiteral("password")))
        throw cli::UsageError("add always asks for the password");
    if (action == QLatin1String("modify") && !namesGiven && !options.has(QStringLiteral("password")))
        throw cli::UsageError("modify needs --first, --middle, --last or --password");

    cli::Connection c = cli::connectionFrom(options);
    fb::SecurityService security;
    security.setConnection(c.protocol, c.server, c.login);
    const std::string name = list ? std::string() : positional[1].toStdString();
    auto option = [&](const QString& o) -> std::optional<std::string> {
        if (!options.has(o))
            return std::nullopt;
        return options.value(o).toStdString();
    };

    if (list) {
        fb::SecurityService::Active active(security);
        for (const fb::UserRecord& u : security.displayUsers())
            std::cout << u.userName << '\t' << u.firstName << '\t' << u.middleName << '\t' << u.lastName << '\n';
        std::cout << std::flush;
    } else if (action == QLatin1String("add")) {
        const std::string password = newPassword(fb::securityUserName(name));
        fb::SecurityService::Active active(security);
        security.addUser(fb::UserRecord{name, option(names[0]).value_or(""), option(names[1]).value_or(""),
                                        option(names[2]).value_or(""), 0, 0},
                         password);
    } else if (action == QLatin1String("modify")) {
        const std::string stored = fb::securityUserName(name);
        fb::UserChange change{std::nullopt, option(names[0]), option(names[1]), option(names[2])};
        if (options.has(QStringLiteral("password")))
            change.password = newPassword(stored);
        fb::SecurityService::Active active(security);
        security.modifyUser(stored, change);
    } else {
        const std::string stored = fb::securityUserName(name);
        fb::SecurityService::Active active(security);
        security.deleteUser(stored);
    }
    return 0;
}

cli::Registration reg({"users", Usage, &runUsers});

} // namespace
