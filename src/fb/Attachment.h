#pragma once

#include "fb/Client.h"
#include "fb/ServerVersion.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Firebird { class IAttachment; }

namespace fb {

// The types of Firebird 4 and later that the 3.0 client library cannot decode, which every
// attachment asks the server to send as text instead (the isc_dpb_set_bind item: each part is
// a SET BIND OF statement). The text is exact: INT128 and the NUMERIC and DECIMAL of 19 to 38
// digits that are stored as INT128, DECFLOAT(16) and DECFLOAT(34) to the last digit, TIME and
// TIMESTAMP WITH TIME ZONE with their zone ("2024-02-29 13:14:15.5000 Europe/Berlin"). Servers
// before 4.0 skip attachment items they do not know, so the item is sent to every server.
inline constexpr const char* NewTypesAsText = "int128 to varchar; decfloat to varchar; time zone to varchar";

// What an attachment asks of the server besides the login and the settings that every
// attachment has (UTF8, the connect bound, the loopback providers, NewTypesAsText).
struct AttachmentRequest {
    std::string processName;            // empty: the client library sends the program's path
    bool skipDatabaseTriggers = true;   // isc_dpb_no_db_triggers
    bool create = false;                // a new database of dialect 3
    int pageSize = 0;                   // of a new database; 0 lets the server choose
};

// The database parameter block of such an attachment as the client library builds it; for
// tests.
std::vector<unsigned char> databaseParameters(const Login& login, const AttachmentRequest& request);

// One database attachment. Move-only; detaches when it goes out of scope.
//
// Database triggers: every attachment asks the server not to run the database's triggers
// (ON CONNECT, ON DISCONNECT, ON TRANSACTION ...), so that the program neither writes into
// what it watches (an audit row at each refresh) nor is locked out by an ON CONNECT trigger
// that fails. Only SYSDBA, the database's owner and a login whose role in effect is RDB$ADMIN
// may ask that (the program names no role, so on Firebird 3 that takes a mapping; on 4.0 and
// later a role granted as DEFAULT, which may also be one with the system privilege
// IGNORE_DB_TRIGGERS); the server refuses others with isc_adm_task_denied. That is a right of
// the login in that database, not a property of the server's version, so it cannot be known
// before the first attachment: a refused login is attached again without the item, and the
// refusal is kept for that connection string and user for the rest of the process, so that
// later attachments do not ask again. A database trigger that then fails gives an error that
// names the trigger and the logins that avoid it.
class Attachment {
public:
    Attachment() = default;
    ~Attachment();
    Attachment(Attachment&& other) noexcept;
    Attachment& operator=(Attachment&& other) noexcept;
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    // Attaches to a database by its connection string, with the UTF8 connection
    // character set and a bounded connect time, without the database's triggers where the
    // login may ask for that (see above). A process name, when given, is what the
    // server shows as the attachment's MON$REMOTE_PROCESS instead of this program's path.
    static Attachment open(const std::string& connectionString, const Login& login,
                           const std::string& processName = {});
    // Creates a new database (page size 0 lets the server choose) and attaches to it.
    static Attachment create(const std::string& connectionString, const Login& login, int pageSize = 0);

    // The server's version, asked once (the isc_info_firebird_version item: the engine's own
    // version string) and kept with the attachment.
    const ServerVersion& serverVersion();

    // Whether the server runs the database's triggers for this attachment: only for a login
    // that may not ask it not to.
    bool runsDatabaseTriggers() const { return m_runsDatabaseTriggers; }

    bool isOpen() const { return m_att != nullptr; }
    void close();                           // detaches; throws when the server refuses
    void drop();                            // drops the database

    // Raw database information request; the answer buffer grows until it fits.
    std::vector<unsigned char> info(const std::vector<unsigned char>& items, size_t initialSize = 512);

    // Breaks off the call that another thread is making on this attachment: that call fails
    // with the server's cancel error. May be called from any thread while the attachment is
    // open; nothing happens when no call is in progress.
    void cancelOperation() noexcept;
    // Closes this client's end of the connection at once, without a word to the server, so
    // that a call another thread waits in fails now: for a server or network that stopped
    // answering. The attachment is of no further use (the server rolls its work back).
    void abortConnection() noexcept;

    // SQL dialect of the database (3 for new databases; 1 when the server does not say).
    int databaseDialect();

    Firebird::IAttachment* raw() const { return m_att; }

    // How many attachments this process has opened or created so far (successful ones); for
    // tests and diagnostics.
    static uint64_t opened();
    // How many attachments this process has seen refused isc_dpb_no_db_triggers; for tests and
    // diagnostics.
    static uint64_t triggerSkipsRefused();

private:
    Attachment(Firebird::IAttachment* att, bool runsDatabaseTriggers)
        : m_att(att), m_runsDatabaseTriggers(runsDatabaseTriggers) {}
    Firebird::IAttachment* m_att = nullptr;
    bool m_runsDatabaseTriggers = false;
    std::optional<ServerVersion> m_version;
};

// The name of the trigger whose failure a server's error message reports, from its last
// "At trigger 'NAME'" line (the outermost: the trigger the server started; one it fired on
// the way comes before); empty when the message names none.
std::string failedTriggerName(const std::string& message);

// A reference of its own to an attachment's object in the client library, for another thread
// that may have to cut the connection (Attachment::abortConnection) while the owner works on
// it or detaches it: the object stays valid until this ends, also after the owner detached
// (a cut then does nothing).
class ConnectionCutter {
public:
    explicit ConnectionCutter(const Attachment& attachment);
    ~ConnectionCutter();
    ConnectionCutter(const ConnectionCutter&) = delete;
    ConnectionCutter& operator=(const ConnectionCutter&) = delete;

    void cut() noexcept;

private:
    Firebird::IAttachment* m_att;
};

} // namespace fb
