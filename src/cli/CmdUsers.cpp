// vigilo-cli users list|add|modify|delete: the server's registered users through its
// security services, as the user dialogs administer them.
#include "cli/Command.h"

#include "fb/Error.h"
#include "fb/SecurityService.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

namespace {

const char* const NewPasswordNote =
    "The new password comes from $VIGILO_NEW_PASSWORD or is asked twice on the terminal "
    "without echo, never from an argument.";
const char* const NameNote =
    "User names are taken in any letter case and stored in upper case; names with a blank "
    "or a leading double quote are refused, since the server's security services would "
    "change them.";

const std::vector<cli::Option> NameOptions = {
    {.name = "first", .valueName = "NAME", .description = "The user's first name (empty clears it)"},
    {.name = "middle", .valueName = "NAME", .description = "The user's middle name (empty clears it)"},
    {.name = "last", .valueName = "NAME", .description = "The user's last name (empty clears it)"},
};

std::optional<std::string> optionValue(const cli::Invocation& call, const std::string& option)
{
    if (!call.isSet(option))
        return std::nullopt;
    return call.value(option).toStdString();
}

// The password of the user being added or changed.
std::string newPassword(const std::string& user)
{
    if (const char* env = std::getenv("VIGILO_NEW_PASSWORD")) {
        if (!*env)
            throw cli::UsageError("$VIGILO_NEW_PASSWORD is empty");
        return env;
    }
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        throw cli::UsageError(
            "no new password: set $VIGILO_NEW_PASSWORD, or run vigilo-cli on a terminal to be asked for it");
    ::close(tty);
    const std::string password = cli::askPassword("New password for " + user + ": ");
    if (cli::askPassword("Repeat the new password: ") != password)
        throw cli::UsageError("Passwords do not match");
    if (password.empty())
        throw cli::UsageError("the new password is empty");
    return password;
}

// The name the user argument is stored under; a name the services would change is wrong usage.
std::string storedName(const cli::Invocation& call)
{
    try {
        return fb::securityUserName(call.argument(0));
    } catch (const fb::Error& e) {
        throw cli::UsageError(e.what());
    }
}

// The security services on the connection the options give.
fb::SecurityService securityService(const cli::Connection& c)
{
    fb::SecurityService service;
    service.setConnection(c.protocol, c.server, c.login);
    return service;
}

int runList(const cli::Invocation& call)
{
    fb::SecurityService security = securityService(call.connection());
    fb::SecurityService::Active active(security);
    for (const fb::UserRecord& u : security.displayUsers())
        std::cout << u.userName << '\t' << u.firstName << '\t' << u.middleName << '\t' << u.lastName << '\n';
    std::cout.flush();
    return std::cout ? 0 : 1;
}

int runAdd(const cli::Invocation& call)
{
    const fb::UserRecord user{call.argument(0), call.value("first").toStdString(), call.value("middle").toStdString(),
                              call.value("last").toStdString(), 0, 0};
    const std::string stored = storedName(call);
    cli::Connection connection = call.connection();
    const std::string password = newPassword(stored);
    fb::SecurityService security = securityService(connection);
    fb::SecurityService::Active active(security);
    security.addUser(user, password);
    return 0;
}

int runModify(const cli::Invocation& call)
{
    const std::string stored = storedName(call);
    fb::UserChange change{std::nullopt, optionValue(call, "first"), optionValue(call, "middle"),
                          optionValue(call, "last")};
    if (!change.firstName && !change.middleName && !change.lastName && !call.isSet("password"))
        throw cli::UsageError("nothing to change: give --first, --middle, --last or --password");
    cli::Connection connection = call.connection();
    if (call.isSet("password"))
        change.password = newPassword(stored);
    fb::SecurityService security = securityService(connection);
    fb::SecurityService::Active active(security);
    security.modifyUser(stored, change);
    return 0;
}

int runDelete(const cli::Invocation& call)
{
    const std::string stored = storedName(call);
    fb::SecurityService security = securityService(call.connection());
    fb::SecurityService::Active active(security);
    security.deleteUser(stored);
    return 0;
}

const cli::Argument UserArgument{"USER", "The user's name"};

std::vector<cli::Option> modifyOptions()
{
    std::vector<cli::Option> options = NameOptions;
    options.push_back({.name = "password", .description = "Set a new password"});
    return options;
}

const cli::Registration listCommand({
    .name = "users list",
    .summary = "List the registered users: name, first, middle and last name, tab-separated",
    .connects = true,
    .notes = "Users the server's security services cannot show (inactive users, users of another user "
             "manager) are not listed.",
    .run = &runList,
});

const cli::Registration addCommand({
    .name = "users add",
    .summary = "Add a user to the server's security database",
    .arguments = {UserArgument},
    .options = NameOptions,
    .connects = true,
    .notes = std::string(NewPasswordNote) + "\n\n" + NameNote,
    .run = &runAdd,
});

const cli::Registration modifyCommand({
    .name = "users modify",
    .summary = "Change a registered user's names or password",
    .arguments = {UserArgument},
    .options = modifyOptions(),
    .connects = true,
    .notes = "Only what is given changes; without --password the password stays as it is. "
             + std::string(NewPasswordNote) + "\n\n" + NameNote,
    .run = &runModify,
});

const cli::Registration deleteCommand({
    .name = "users delete",
    .summary = "Delete a user from the server's security database",
    .arguments = {UserArgument},
    .connects = true,
    .notes = NameNote,
    .run = &runDelete,
});

} // namespace
