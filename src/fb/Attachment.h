#pragma once

#include "fb/Client.h"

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
    // character set and a bounded connect time.
    static Attachment open(const std::string& connectionString, const Login& login);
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

private:
    explicit Attachment(Firebird::IAttachment* att) : m_att(att) {}
    Firebird::IAttachment* m_att = nullptr;
};

} // namespace fb
