#pragma once

namespace Firebird { class ITransaction; }

namespace fb {

class Attachment;

// A transaction that rolls back unless it was committed. Move-only.
class Transaction {
public:
    enum class Mode {
        Default,        // the server's default: snapshot, read-write, wait
        ReadOnly,       // snapshot, read-only
        ReadCommitted,  // read committed (record versions), read-write, no wait
        ReadOnlyCommitted,  // read committed, read-only: holds back no garbage collection
    };

    Transaction() = default;
    explicit Transaction(Attachment& att, Mode mode = Mode::Default);
    ~Transaction();
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&& other) noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool isActive() const { return m_tr != nullptr; }
    void commit();
    void rollback();

    Firebird::ITransaction* raw() const { return m_tr; }
    Attachment& attachment() const { return *m_att; }

private:
    Attachment* m_att = nullptr;
    Firebird::ITransaction* m_tr = nullptr;
};

} // namespace fb
