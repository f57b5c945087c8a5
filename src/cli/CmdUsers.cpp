// vigilo-cli users list|add|modify|delete: the server's registered users through its
// security services, as the user dialogs administer them.
#include "cli/Command.h"
#include "cli/JsonOutput.h"

#include "fb/Error.h"
#include "fb/SecurityService.h"
#include "platform/Secrets.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <QJsonArray>
#include <QJsonObject>
#include <iostream>

namespace {

// Implements four subcommands that share one pattern: check the arguments, build a SecurityService
// from the connection options, hold it active for the length of the function, and make one call on
// it. Wrong names and empty changes are refused as usage errors before any connection is made.
// Where a new password is needed, it is asked for after the service is active and kept in a
// NewPassword, which wipes its text at the end of its scope. The registrations at the end tie the
// command names to the run functions and share the option lists and notes defined above them.
const char* const NewPasswordNote =
    "The new password comes from $VIGILO_NEW_PASSWORD or is asked twice on the terminal "
    "without echo, never from an argument.";
// Shared by the add, modify and delete help, all of which pass their user argument through
// storedName.
const char* const NameNote =
    "User names are taken in any letter case and stored with their ASCII letters in upper case. "
    "Names the server's security services would change, or that could not log in as typed, are "
    "refused with a note on what to type or to do in SQL: a name with a blank, a leading double "
    "quote or a control character, and a name with letters beyond ASCII whose ASCII letters are "
    "not all upper case (a login keeps such a name as typed). First, middle and last names may "
    "not hold control characters.";

// Used by the registrations further down, so it has to stay above them: objects in one source file
// are initialized in the order of their definition, and a registration placed earlier would copy
// an unconstructed vector.
const std::vector<cli::Option> NameOptions = {
    {.name = "first", .valueName = "NAME", .description = "The user's first name (empty clears it)"},
    {.name = "middle", .valueName = "NAME", .description = "The user's middle name (empty clears it)"},
    {.name = "last", .valueName = "NAME", .description = "The user's last name (empty clears it)"},
};

// Keeps "not given" apart from "given as empty". Without --last the result is nullopt and the name
// is left alone; with --last "" it is an empty string, which clears the name.
std::optional<std::string> optionValue(const cli::Invocation& call, const std::string& option)
{
    if (!call.isSet(option))
        return std::nullopt;
    return call.value(option).toStdString();
}

// The password of the user being added or changed.
std::string newPassword(const std::string& user)
{
    // The variable takes precedence over the terminal, so scripts are not stopped by a prompt.
    if (const char* env = std::getenv("VIGILO_NEW_PASSWORD")) {
        // Set but empty is an error, not a reason to fall back to asking: a script whose variable
        // came out empty should fail rather than wait at a prompt.
        if (!*env)
            throw cli::UsageError("$VIGILO_NEW_PASSWORD is empty");
        return env;
    }
    // Opened merely to find out whether there is a controlling terminal, and closed again at once.
    // Without this test, a run from a job with no terminal would not get the message that names
    // the environment variable.
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        throw cli::UsageError(
            "no new password: set $VIGILO_NEW_PASSWORD, or run vigilo-cli on a terminal to be asked for it");
    ::close(tty);
    std::string password = cli::askPassword("New password for " + user + ": ");
    std::string repeated = cli::askPassword("Repeat the new password: ");
    // Compared before the wipe below, which destroys the repeated text; the result is also needed
    // later to choose the message.
    const bool same = repeated == password;
    platform::wipe(repeated);
    // Two empty entries match, so they are reported as an empty password; "abc" followed by an
    // empty entry is reported as a mismatch. The first entry is wiped before the throw because no
    // caller will receive it.
    if (!same || password.empty()) {
        platform::wipe(password);
        throw cli::UsageError(same ? "the new password is empty" : "the passwords do not match");
    }
    return password;
}

// The name the user argument is stored under; a name the services would change is wrong usage.
std::string storedName(const cli::Invocation& call)
{
    // Turns the library's error into a usage error with the same text, so a bad name is reported
    // as a mistake on the command line and not as a failure of the server.
    try {
        return fb::securityUserName(call.argument(0));
    } catch (const fb::Error& e) {
        throw cli::UsageError(e.what());
    }
}

// The first, middle and last names given; one with a control character is wrong usage.
void checkNameOptions(const cli::Invocation& call)
{
    // Goes through all three options whether or not they were given. The option's name is put in
    // front of the message so the user knows which one to correct.
    for (const char* which : {"first", "middle", "last"}) {
        try {
            fb::checkPersonName(which, call.value(which).toStdString());
        } catch (const fb::Error& e) {
            throw cli::UsageError("--" + std::string(which) + ": " + e.what());
        }
    }
}

// A password that is wiped when it goes out of scope.
struct NewPassword {
    // Declaring the destructor leaves the struct an aggregate, so NewPassword{newPassword(...)}
    // still works, but it removes the implicit move. A copy would hold its own text and wipe it
    // separately.
    std::string text;
    ~NewPassword() { platform::wipe(text); }
};

// The security services on the connection the options give.
fb::SecurityService securityService(const cli::Connection& c)
{
    // Only sets the connection parameters; callers construct an Active on the returned object
    // before they use it. That Active must be declared after the service, so that it is destroyed
    // first.
    fb::SecurityService service;
    service.setConnection(c.protocol, c.server, c.login);
    return service;
}

// A field of the tab-separated list: a backslash and control characters (a tab or a line
// break in a name made in SQL) written as C escapes, so that each user stays one line of four
// fields.
std::string listField(const std::string& text)
{
    std::string out;
    // Read as unsigned char because plain char may be signed: the bytes of a UTF-8 letter would
    // then be negative, pass the test for control characters below and index digits out of range.
    for (unsigned char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            // Covers the control characters without a short escape, always with two hex digits:
            // 0x1B has the halves 1 and 11 and becomes \x1b. The backslash itself is doubled
            // above, so a name containing a typed \t cannot be mistaken for one containing a tab.
            if (c < 0x20 || c == 0x7F) {
                static const char digits[] = "0123456789abcdef";
                out += "\\x";
                out += digits[c >> 4];
                out += digits[c & 15];
            } else {
                // Bytes from 0x80 up are copied unchanged, which keeps UTF-8 names readable.
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

int runList(const cli::Invocation& call)
{
    fb::SecurityService security = securityService(call.connection());
    fb::SecurityService::Active active(security);
    const std::vector<fb::UserRecord> users = security.displayUsers();
    if (cli::wantsJson(call)) {
        QJsonArray list;
        for (const fb::UserRecord& u : users)
            // A name the user was not given is null: the server keeps none, not an empty one.
            list.append(QJsonObject{{"userName", QString::fromStdString(u.userName)},
                                    {"firstName", cli::textOrNull(u.firstName)},
                                    {"middleName", cli::textOrNull(u.middleName)},
                                    {"lastName", cli::textOrNull(u.lastName)},
                                    {"userId", u.userId},
                                    {"groupId", u.groupId}});
        return cli::printJson(QJsonObject{{"users", list}});
    }
    // A name that is not there leaves an empty field but keeps its tab, so columns do not shift: a
    // user without a middle name has two tabs in a row between first and last name.
    for (const fb::UserRecord& u : users)
        std::cout << listField(u.userName) << '\t' << listField(u.firstName) << '\t' << listField(u.middleName)
                  << '\t' << listField(u.lastName) << '\n';
    std::cout.flush();
    return std::cout ? 0 : 1;
}

int runAdd(const cli::Invocation& call)
{
    // Carries the name as typed; the stored form below is used for the password prompt. The two
    // zeros are the user and group ids.
    const fb::UserRecord user{call.argument(0), call.value("first").toStdString(), call.value("middle").toStdString(),
                              call.value("last").toStdString(), 0, 0};
    const std::string stored = storedName(call);
    checkNameOptions(call);
    fb::SecurityService security = securityService(call.connection());
    // The administrator's login is checked before the new password is asked for.
    fb::SecurityService::Active active(security);
    // Declared after active, so it is wiped before the service is released, and also when addUser
    // throws.
    const NewPassword password{newPassword(stored)};
    security.addUser(user, password.text);
    return 0;
}

int runModify(const cli::Invocation& call)
{
    const std::string stored = storedName(call);
    checkNameOptions(call);
    // The initializers go by position: password, first, middle, last. The password stays unset
    // until the service is active.
    fb::UserChange change{std::nullopt, optionValue(call, "first"), optionValue(call, "middle"),
                          optionValue(call, "last")};
    // Tests whether an option was given, not whether it has text, so --first "" alone counts as a
    // change. Being ahead of the connection, the refusal costs no login.
    if (!change.firstName && !change.middleName && !change.lastName && !call.isSet("password"))
        throw cli::UsageError("nothing to change: give --first, --middle, --last or --password");
    fb::SecurityService security = securityService(call.connection());
    fb::SecurityService::Active active(security);
    NewPassword password;
    if (call.isSet("password")) {
        password.text = newPassword(stored);
        change.password = password.text;
    }
    security.modifyUser(stored, change);
    if (change.password)
        platform::wipe(*change.password);
    return 0;
}

int runDelete(const cli::Invocation& call)
{
    // The deletion uses the normalized name, so a lower-case argument reaches the upper-case user.
    // The command itself asks for no confirmation.
    const std::string stored = storedName(call);
    fb::SecurityService security = securityService(call.connection());
    fb::SecurityService::Active active(security);
    security.deleteUser(stored);
    return 0;
}

// Like NameOptions, it must be defined before the registrations that copy it.
const cli::Argument UserArgument{"USER", "The user's name"};

// Works on a copy because users add registers NameOptions too and must not gain a --password
// option.
std::vector<cli::Option> modifyOptions()
{
    std::vector<cli::Option> options = NameOptions;
    options.push_back({.name = "password", .description = "Set a new password"});
    return options;
}

const cli::Registration listCommand({
    .name = "users list",
    .summary = "List the registered users: name, first, middle and last name, tab-separated",
    .options = {cli::formatOption()},
    .connects = true,
    .notes = "Users the server's security services cannot show (inactive users, users of another user "
             "manager) are not listed. In the text a backslash and control characters (a tab or a line break in "
             "a name made in SQL) are written as C escapes: \\\\, \\t, \\n, \\r, \\xHH. With --format json: "
             "each user's names as stored, and the user and group ids.",
    .jsonExample = R"json({
  "users": [
    {"userName": "MARIA", "firstName": "Maria", "middleName": null, "lastName": "M\u00fcller",
     "userId": 0, "groupId": 0}
  ]
})json",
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
