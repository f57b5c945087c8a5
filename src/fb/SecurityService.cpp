/*
 * Lists, adds, changes and deletes the users of a Firebird server through its services API. Each
 * request is built as a ServiceStart and sent over the one attachment in m_service, which must be
 * open beforehand. Changes go through run(), which waits for the task to end; listings go through
 * display(), which gathers the pieces of the answer into one byte stream before parsing it. User
 * names are checked before a request starts, because the services alter some names silently and
 * would then act on another user.
 */
#include "fb/SecurityService.h"

#include "fb/Error.h"
#include "fb/InfoReader.h"

#include <firebird/Interface.h>

#include <algorithm>

namespace fb {

namespace {

// The message for a name the services would read as another one.
[[noreturn]] void refuseName(const std::string& name, const char* why)
{
    throw Error(0, "The user name \"" + name + "\" " + why);
}

} // namespace

namespace {

// The cast matters where char is signed: the bytes of a UTF-8 letter would be negative there and
// pass for control characters.
bool hasControlCharacter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

} // namespace

std::string securityUserName(const std::string& typed)
{
    if (typed.empty())
        throw Error(0, "The user name is empty");
    if (hasControlCharacter(typed))
        refuseName(typed, "holds a control character (a tab or a line break), which no login can type");
    if (typed.find(' ') != std::string::npos)
        refuseName(typed, "holds a blank, at which the server's security services would cut it");
    if (typed.front() == '"')
        refuseName(typed, "begins with a double quote, which the server's security services would drop");
    const bool beyondAscii = std::any_of(typed.begin(), typed.end(), [](char c) { return (c & 0x80) != 0; });
    std::string name = typed;
    // Only a to z are folded, whatever the locale, so the bytes of multi-byte letters stay intact.
    // "anna" becomes "ANNA"; "Müller" would become "MüLLER", which differs from what was typed and
    // is refused below, while "MüLLER" typed as such passes.
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    // The services upper-case the ASCII letters of every name, but a login keeps a name
    // with other letters exactly as typed: such a name could never log in.
    if (beyondAscii && name != typed)
        throw Error(0, "The user name \"" + typed + "\" holds letters beyond ASCII and lower-case ASCII letters: "
                           "the server's security services would store it as \"" + name + "\", and no login could "
                           "reach that user, since a login keeps such a name as typed. Type the ASCII letters in "
                           "upper case (\"" + name + "\"), or create the user in SQL with the name in double quotes "
                           "(CREATE USER \"" + typed + "\" PASSWORD '...')");
    return name;
}

// Blanks, quotes and an empty text are fine here, unlike in a user name.
void checkPersonName(const char* which, const std::string& name)
{
    if (hasControlCharacter(name))
        throw Error(0, std::string("The ") + which + " name holds a control character (a tab or a line break)");
}

// A stored name is reachable when securityUserName leaves it unchanged: "ANNA" is, "anna" is not
// since it comes back as "ANNA". A name refused there counts as unreachable, so the exception ends
// here.
bool addressableByServices(const std::string& storedName)
{
    try {
        return securityUserName(storedName) == storedName;
    } catch (const Error&) {
        return false;
    }
}

namespace {

// Guards the requests that name an existing user. Without it, deleting "anna" would reach the
// services as a request for "ANNA".
void requireAddressable(const std::string& name)
{
    if (!addressableByServices(name))
        throw Error(0, "The user \"" + name + "\" cannot be reached through the server's security services "
                       "(a name created in SQL in lower or mixed case, with a blank or a quote); "
                       "use ALTER USER or DROP USER in SQL");
}


} // namespace

bool appendUsersAnswer(const std::vector<unsigned char>& answer, std::vector<unsigned char>& stream)
{
    InfoReader r(answer);
    // Starts as true so that an answer holding no piece, only a status item and the end mark,
    // makes the caller ask again instead of ending the list early.
    bool more = true;
    while (!r.atEnd()) {
        uint8_t tag = r.byte();
        if (tag == isc_info_end)
            return more;
        // These two tags stand alone, with no length or data after them, so reading goes on at the
        // next tag.
        if (tag == isc_info_truncated || tag == isc_info_data_not_ready)
            continue;
        if (tag != isc_info_svc_get_users)
            throwMalformed("unexpected item " + std::to_string(tag) + " in the user list");
        size_t length = r.length16();
        // Has to come before the insert, whose end iterator would otherwise lie beyond the answer.
        if (length > r.remaining())
            throwMalformed("a piece of the user list is longer than its answer");
        more = length > 0;
        stream.insert(stream.end(), answer.begin() + r.position(), answer.begin() + r.position() + length);
        r.skip(length);
    }
    throwMalformed("the user list answer has no end mark");
}

// Needs the complete stream, since a single piece may stop in the middle of a field. A user name
// item opens a new record, and the fields after it belong to that record until the next user name.
std::vector<UserRecord> parseUsers(const std::vector<unsigned char>& stream)
{
    std::vector<UserRecord> users;
    InfoReader r(stream);
    while (!r.atEnd()) {
        uint8_t item = r.byte();
        if (item == isc_spb_sec_username) {
            users.emplace_back().userName = r.string16();
            continue;
        }
        if (users.empty())
            throwMalformed("a user's field before the user name in the user list");
        UserRecord& user = users.back();
        switch (item) {
        case isc_spb_sec_firstname: user.firstName = r.string16(); break;
        case isc_spb_sec_middlename: user.middleName = r.string16(); break;
        case isc_spb_sec_lastname: user.lastName = r.string16(); break;
        case isc_spb_sec_userid: user.userId = static_cast<int32_t>(r.uint32()); break;
        case isc_spb_sec_groupid: user.groupId = static_cast<int32_t>(r.uint32()); break;
        // The value is not kept, but it must be read: otherwise its bytes would be taken for the
        // next item tags.
        case isc_spb_sec_admin: r.uint32(); break;
        // An unknown item cannot be skipped, because the form and length of its value are not
        // known.
        default: throwMalformed("unexpected item " + std::to_string(item) + " in a user record");
        }
    }
    return users;
}

void SecurityService::setConnection(TProtocol protocol, const std::string& serverName, const Login& login)
{
    // Detaches as well, so the old attachment is gone before the new protocol and server are
    // stored.
    setLogin(login);
    m_protocol = protocol;
    m_serverName = serverName;
}

void SecurityService::setLogin(const Login& login)
{
    m_service.detach();
    m_login = login;
}

void SecurityService::attach()
{
    // An open attachment is kept as it is, which is why the setters detach: otherwise new values
    // would have no effect here.
    if (!m_service.isAttached())
        m_service = Service::attach(m_protocol, m_serverName, m_login);
}

// Throws instead of attaching on demand, so opening the attachment stays the caller's decision.
Service& SecurityService::attached()
{
    if (!m_service.isAttached())
        throw Error(0, "The security service is not attached");
    return m_service;
}

void SecurityService::run(const ServiceStart& request)
{
    Service& service = attached();
    // The server refuses a request (user exists, no such user, no rights) when it is started.
    service.start(request.bytes());
    // Output is read and dropped until the server reports its end, so the task is over when run()
    // returns.
    while (!service.readOutput().endOfOutput) {
    }
}

// Without a name the request asks for all users. The attachment is checked first, so an unattached
// service throws before anything is built or sent.
std::vector<UserRecord> SecurityService::display(const std::optional<std::string>& name)
{
    Service& service = attached();
    ServiceStart request(isc_action_svc_display_user);
    if (name)
        request.string(isc_spb_sec_username, *name);
    service.start(request.bytes());
    // The list comes in pieces that may end inside a record; an empty piece ends it.
    std::vector<unsigned char> stream;
    while (appendUsersAnswer(service.query({}, {isc_info_svc_get_users}, MaxAnswerSize), stream)) {
    }
    return parseUsers(stream);
}

std::vector<UserRecord> SecurityService::displayUsers()
{
    return display(std::nullopt);
}

UserRecord SecurityService::displayUser(const std::string& name)
{
    requireAddressable(name);
    // The exact comparison keeps a record with any other name from being returned. The list is a
    // temporary that lives until the loop ends, so the match can be moved out of it.
    for (UserRecord& user : display(name))
        if (user.userName == name)
            return std::move(user);
    throw Error(0, "The user \"" + name + "\" was not found in the security database (or is inactive)");
}

void SecurityService::addUser(const UserRecord& user, const std::string& password)
{
    checkPersonName("first", user.firstName);
    checkPersonName("middle", user.middleName);
    checkPersonName("last", user.lastName);
    // All three names are sent even when empty; userId and groupId of the record are not sent.
    // securityUserName may throw while the request is being built, which is before run() starts
    // it.
    run(ServiceStart(isc_action_svc_add_user)
            .string(isc_spb_sec_username, securityUserName(user.userName))
            .string(isc_spb_sec_password, password)
            .string(isc_spb_sec_firstname, user.firstName)
            .string(isc_spb_sec_middlename, user.middleName)
            .string(isc_spb_sec_lastname, user.lastName));
}

void SecurityService::modifyUser(const std::string& name, const UserChange& change)
{
    requireAddressable(name);
    const std::pair<const char*, const std::optional<std::string>*> names[] = {
        {"first", &change.firstName}, {"middle", &change.middleName}, {"last", &change.lastName}};
    // The first dereference reaches the optional and the second its text. All given names are
    // checked before the request is built, so a bad one leaves the user unchanged.
    for (const auto& [which, value] : names)
        if (*value)
            checkPersonName(which, **value);
    ServiceStart request(isc_action_svc_modify_user);
    request.string(isc_spb_sec_username, name);
    const std::pair<unsigned char, const std::optional<std::string>*> fields[] = {
        {isc_spb_sec_password, &change.password},
        {isc_spb_sec_firstname, &change.firstName},
        {isc_spb_sec_middlename, &change.middleName},
        {isc_spb_sec_lastname, &change.lastName},
    };
    // An absent field is left out, while an empty one is sent and clears the name. A change
    // holding only lastName "" sends just the user name and an empty last name.
    for (const auto& [tag, value] : fields)
        if (*value)
            request.string(tag, **value);
    run(request);
}

void SecurityService::deleteUser(const std::string& name)
{
    requireAddressable(name);
    run(ServiceStart(isc_action_svc_delete_user).string(isc_spb_sec_username, name));
}

SecurityService SecurityService::unattachedCopy() const
{
    // The copy's m_service stays as constructed, unattached, so the two objects do not share an
    // attachment; the copy needs its own attach().
    SecurityService copy;
    copy.m_protocol = m_protocol;
    copy.m_serverName = m_serverName;
    copy.m_login = m_login;
    return copy;
}

} // namespace fb
