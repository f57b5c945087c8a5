/*
 * Starts a transaction with the parameters its mode calls for and sees that it is ended. A set
 * m_tr means active; it is cleared once the handle is given back or moved on, and the destructor
 * rolls back what is left.
 */
#include "fb/Transaction.h"

#include "fb/Attachment.h"
#include "fb/Error.h"

#include <firebird/Interface.h>

#include <vector>

namespace fb {

Transaction::Transaction(Attachment& att, Mode mode) : m_att(&att)
{
    if (!att.isOpen())
        throw Error(0, "The database is not attached");
    std::vector<unsigned char> tpb;
    switch (mode) {
    case Mode::Default:
        break;
    case Mode::ReadOnly:
        tpb = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_wait};
        break;
    case Mode::ReadCommitted:
        tpb = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
        break;
    case Mode::ReadOnlyCommitted:
        tpb = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
        break;
    }
    Status st;
    // Mode::Default sends no parameters, which leaves the choice to the server.
    m_tr = att.raw()->startTransaction(st.get(), static_cast<unsigned>(tpb.size()), tpb.empty() ? nullptr : tpb.data());
    st.check();
}

Transaction::~Transaction()
{
    if (m_tr) {
        Status st;
        m_tr->rollback(st.get());
        if (st.failed())
            m_tr->release();
        m_tr = nullptr;
    }
}

Transaction::Transaction(Transaction&& o) noexcept : m_att(o.m_att), m_tr(o.m_tr) { o.m_tr = nullptr; }

Transaction& Transaction::operator=(Transaction&& o) noexcept
{
    if (this != &o) {
        // Takes over the present transaction and rolls it back when this block ends.
        Transaction old(std::move(*this));
        m_att = o.m_att;
        m_tr = o.m_tr;
        o.m_tr = nullptr;
    }
    return *this;
}

void Transaction::commit()
{
    if (!m_tr)
        throw Error(0, "The transaction is not active");
    Status st;
    m_tr->commit(st.get());
    // A failed commit throws with m_tr still set, so the transaction can still be rolled back.
    st.check();
    m_tr = nullptr;
}

void Transaction::rollback()
{
    if (!m_tr)
        return;
    Status st;
    m_tr->rollback(st.get());
    if (st.failed()) {
        // Given up before the throw, so the destructor does not try the rollback again.
        m_tr->release();
        m_tr = nullptr;
        st.check();
    }
    m_tr = nullptr;
}

} // namespace fb
