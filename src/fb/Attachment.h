#pragma once

#include "fb/Client.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Firebird { class IAttachment; }

namespace fb {

// One database attachment. Move-only; detaches when it goes out of scope.
class Attachment {
public:
    Attachment() = default;
    ~Attachment();
    Attachment(Attachment&& other) noexcept;
    Attachment& operator=(Attachment&& other) noexcept;
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    // Attaches to a database by its connection string, with the UTF8 connection
    // character set and a bounded connect time. A process name, when given, is what the
    // server shows as the attachment's MON$REMOTE_PROCESS instead of this program's path.
    static Attachment open(const std::string& connectionString, const Login& login,
                           const std::string& processName = {});
    // Creates a new database (page size 0 lets the server choose) and attaches to it.
    static Attachment create(const std::string& connectionString, const Login& login, int pageSize = 0);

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

private:
    explicit Attachment(Firebird::IAttachment* att) : m_att(att) {}
    Firebird::IAttachment* m_att = nullptr;
};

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
