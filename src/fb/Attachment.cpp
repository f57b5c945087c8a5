#include "fb/Attachment.h"

#include "fb/Error.h"
#include "fb/InfoReader.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace fb {

namespace {

struct XpbDeleter {
    void operator()(Firebird::IXpbBuilder* b) const { b->dispose(); }
};
using Xpb = std::unique_ptr<Firebird::IXpbBuilder, XpbDeleter>;

// The status is cleared by each call, so each call is checked on its own.
Xpb makeDpb(Status& st, const Login& login, int pageSize)
{
    Xpb dpb(client().util()->getXpbBuilder(st.get(), Firebird::IXpbBuilder::DPB, nullptr, 0));
    st.check();
    auto text = [&](unsigned char tag, const std::string& value) {
        dpb->insertString(st.get(), tag, value.c_str());
        st.check();
    };
    auto number = [&](unsigned char tag, int value) {
        dpb->insertInt(st.get(), tag, value);
        st.check();
    };
    text(isc_dpb_user_name, login.user);
    text(isc_dpb_password, login.password);
    text(isc_dpb_lc_ctype, "UTF8");
    number(isc_dpb_connect_timeout, connectTimeoutSeconds());
    text(isc_dpb_config, AttachmentConfig);
    if (pageSize > 0)
        number(isc_dpb_page_size, pageSize);
    return dpb;
}

// The finished parameter block: its bytes and their length.
std::pair<const unsigned char*, unsigned> bufferOf(Status& st, Firebird::IXpbBuilder& xpb)
{
    const unsigned length = xpb.getBufferLength(st.get());
    st.check();
    const unsigned char* bytes = xpb.getBuffer(st.get());
    st.check();
    return {bytes, length};
}

} // namespace

Attachment::~Attachment()
{
    if (m_att) {
        Status st;
        m_att->detach(st.get());
        if (st.failed()) {
            // The server is gone or refused: drop the handle without another round trip.
            st.clear();
            m_att->release();
        }
        m_att = nullptr;
    }
}

Attachment::Attachment(Attachment&& o) noexcept : m_att(o.m_att) { o.m_att = nullptr; }

Attachment& Attachment::operator=(Attachment&& o) noexcept
{
    if (this != &o) {
        Attachment old(std::move(*this));
        m_att = o.m_att;
        o.m_att = nullptr;
    }
    return *this;
}

Attachment Attachment::open(const std::string& cs, const Login& login)
{
    Status st;
    Xpb dpb = makeDpb(st, login, 0);
    // Not a structured binding: the clang that scripts/fuzz builds with (14) does not let a
    // lambda capture one.
    const std::pair<const unsigned char*, unsigned> buffer = bufferOf(st, *dpb);
    Firebird::IAttachment* att = nullptr;
    attachOrExplain(cs, [&] {
        att = client().dispatcher()->attachDatabase(st.get(), cs.c_str(), buffer.second, buffer.first);
        st.check();
    });
    return Attachment(att);
}

Attachment Attachment::create(const std::string& cs, const Login& login, int pageSize)
{
    Status st;
    Xpb dpb = makeDpb(st, login, pageSize);
    dpb->insertInt(st.get(), isc_dpb_sql_dialect, 3);
    st.check();
    const std::pair<const unsigned char*, unsigned> buffer = bufferOf(st, *dpb);
    Firebird::IAttachment* att = nullptr;
    attachOrExplain(cs, [&] {
        att = client().dispatcher()->createDatabase(st.get(), cs.c_str(), buffer.second, buffer.first);
        st.check();
    });
    return Attachment(att);
}

void Attachment::close()
{
    if (!m_att)
        return;
    Status st;
    m_att->detach(st.get());
    if (st.failed()) {
        m_att->release();
        m_att = nullptr;
        st.check();
    }
    m_att = nullptr;
}

void Attachment::drop()
{
    if (!m_att)
        return;
    Status st;
    m_att->dropDatabase(st.get());
    if (st.failed()) {
        Error e = Error::fromStatus(st.get());
        throw e;
    }
    m_att = nullptr;
}

std::vector<unsigned char> Attachment::info(const std::vector<unsigned char>& items, size_t size)
{
    if (!m_att)
        throw Error(0, "The database is not attached");
    for (;;) {
        std::vector<unsigned char> buf(std::min(size, MaxAnswerSize));
        Status st;
        m_att->getInfo(st.get(), static_cast<unsigned>(items.size()), items.data(),
                       static_cast<unsigned>(buf.size()), buf.data());
        st.check();
        // Walk the items; an answer that did not fit ends in isc_info_truncated.
        try {
            InfoReader r(buf);
            while (!r.atEnd() && r.item().tag != isc_info_end) {
            }
            return buf;
        } catch (const Truncated&) {
            if (size >= MaxAnswerSize)
                throw;
            size = std::min(size * 4, MaxAnswerSize);
        }
    }
}

int Attachment::databaseDialect()
{
    std::vector<unsigned char> buf = info({isc_info_db_sql_dialect, isc_info_end}, 64);
    InfoReader r(buf);
    while (!r.atEnd()) {
        InfoReader::Item it = r.item();
        if (it.tag == isc_info_end)
            break;
        if (it.tag == isc_info_db_sql_dialect)
            return static_cast<int>(it.number());
    }
    return 1;
}

void Attachment::cancelOperation() noexcept
{
    if (!m_att)
        return;
    Status st;
    // Nothing to cancel is no failure here: the call may just have ended.
    m_att->cancelOperation(st.get(), fb_cancel_raise);
}

void Attachment::abortConnection() noexcept
{
    if (!m_att)
        return;
    Status st;
    m_att->cancelOperation(st.get(), fb_cancel_abort);
}

} // namespace fb
