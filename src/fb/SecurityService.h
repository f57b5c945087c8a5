#pragma once

#include "fb/Client.h"
#include "fb/Protocol.h"
#include "fb/Service.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fb {

// One registered user as the server's security services show it. Passwords are never
// part of it: the server does not give them out.
struct UserRecord {
    std::string userName;
    std::string firstName;
    std::string middleName;
    std::string lastName;
    int32_t userId = 0;
    int32_t groupId = 0;

    bool operator==(const UserRecord&) const = default;
};

// What a modification changes: each field that is given (an empty name clears that
// name); the others stay as they are.
struct UserChange {
    std::optional<std::string> password;
    std::optional<std::string> firstName;
    std::optional<std::string> middleName;
    std::optional<std::string> lastName;
};

// The name under which the security services store and look up a typed user name: its
// ASCII letters upper-cased (other letters stay as they are). The services would turn
// some names into others without a word: they cut a name at its first blank and read a
// leading double quote as the start of a quoted name. A login keeps a name with letters
// beyond ASCII as typed, so such a name with lower-case ASCII letters could never log
// in. Such names, names with control characters and the empty name are refused here
// with fb::Error instead; the message says what to type or to do in SQL.
std::string securityUserName(const std::string& typed);

// Refuses a first, middle or last name ("first", "middle" or "last" in `which`) with
// control characters, which would break the user list's lines and columns (fb::Error).
void checkPersonName(const char* which, const std::string& name);

// Whether the services reach the user stored under exactly this name. Users created in
// SQL with quoted names in lower or mixed case (or holding blanks) are listed, but every
// service request for them reaches another user or none.
bool addressableByServices(const std::string& storedName);

// The user list arrives in pieces, one per answer to isc_info_svc_get_users, and a piece
// may end inside a record. appendUsersAnswer() appends one answer's piece to the stream
// and returns false once the server sent the empty piece that ends the list;
// parseUsers() reads the records of the whole stream.
bool appendUsersAnswer(const std::vector<unsigned char>& answer, std::vector<unsigned char>& stream);
std::vector<UserRecord> parseUsers(const std::vector<unsigned char>& stream);

// The security services of a server (add, modify, delete, display users) with the
// connection they use: protocol, server name and login, kept until they are set again.
// The attachment is open only between attach() and detach(); every request needs it.
// A user name only ever reaches the server as a service parameter.
class SecurityService {
public:
    // The connection: the login (the service's "user_name=" and "password=" lines),
    // the protocol and the server name, as the connection panel gives them.
    // Setting either detaches first: the next attach() uses the new values.
    void setConnection(TProtocol protocol, const std::string& serverName, const Login& login);
    // Replaces the login only.
    void setLogin(const Login& login);

    const std::string& serverName() const { return m_serverName; }
    const std::string& userName() const { return m_login.user; }

    // Attaches to the service manager unless attached; detach() ends the attachment.
    void attach();
    void detach() { m_service.detach(); }
    bool isActive() const { return m_service.isAttached(); }

    // The same connection without the attachment: a service for another thread.
    SecurityService unattachedCopy() const;
    // The attachment, taken out (this service is unattached afterwards), and put back.
    Service takeAttachment() { return std::move(m_service); }
    void adoptAttachment(Service attachment) { m_service = std::move(attachment); }

    // All users the services can list, in the server's order (inactive users are not).
    std::vector<UserRecord> displayUsers();
    // The user stored under exactly this name; fb::Error when the services do not find
    // them (no such user, an inactive user) or cannot address the name.
    UserRecord displayUser(const std::string& name);

    // Adds a user under securityUserName(user.userName) with all names given.
    void addUser(const UserRecord& user, const std::string& password);
    // Changes the user stored under exactly this name as far as the change says.
    void modifyUser(const std::string& name, const UserChange& change);
    // Deletes the user stored under exactly this name.
    void deleteUser(const std::string& name);

    // Attached for a scope: attaches unless attached, and detaches on every way out what it
    // attached itself; inside another Active (or an attachment made before) it leaves the
    // attachment as it found it.
    class Active {
    public:
        explicit Active(SecurityService& s) : m_s(s), m_attachedHere(!s.isActive()) { m_s.attach(); }
        ~Active()
        {
            if (m_attachedHere)
                m_s.m_service = Service();   // detaches; a failed detach is not reported
        }
        Active(const Active&) = delete;
        Active& operator=(const Active&) = delete;

    private:
        SecurityService& m_s;
        bool m_attachedHere;
    };

private:
    Service& attached();
    void run(const ServiceStart& request);
    std::vector<UserRecord> display(const std::optional<std::string>& name);

    TProtocol m_protocol = TProtocol::TCP;
    std::string m_serverName;
    Login m_login;
    Service m_service;
};

} // namespace fb
