#include "fb/Attachment.h"

#include "fb/DatabaseInfo.h"
#include "fb/Error.h"
#include "fb/InfoReader.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace fb {

namespace {

std::atomic<uint64_t> attachmentsOpened{0};
std::atomic<uint64_t> triggerSkipsRefusedCount{0};

// isc_dpb_set_bind of Firebird 4's headers; the 3.0 client library has no name for it and
// passes it on as it passes every item: a tag, a length byte and the text.
constexpr unsigned char DpbSetBind = 93;

struct XpbDeleter {
    void operator()(Firebird::IXpbBuilder* b) const { b->dispose(); }
};
using Xpb = std::unique_ptr<Firebird::IXpbBuilder, XpbDeleter>;

// The status is cleared by each call, so each call is checked on its own.
Xpb makeDpb(Status& st, const Login& login, const AttachmentRequest& request)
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
    text(DpbSetBind, NewTypesAsText);
    if (request.skipDatabaseTriggers)
        number(isc_dpb_no_db_triggers, 1);
    if (request.create) {
        number(isc_dpb_sql_dialect, 3);
        if (request.pageSize > 0)
            number(isc_dpb_page_size, request.pageSize);
    }
    // Without it the client library sends the program's own path.
    if (!request.processName.empty())
        text(isc_dpb_process_name, request.processName);
    return dpb;
}

// The finished parameter block: its bytes and their length.
std::pair<const unsigned char*, unsigned> bufferOf(Status& st, Firebird::IXpbBuilder& xpb)
{
    // The bytes lie in the builder's own memory, so the builder must stay alive and unchanged
    // until the attach call has returned. Every insert has to come before this.
    const unsigned length = xpb.getBufferLength(st.get());
    st.check();
    const unsigned char* bytes = xpb.getBuffer(st.get());
    st.check();
    return {bytes, length};
}

Firebird::IAttachment* attach(const std::string& cs, const Login& login, const AttachmentRequest& request)
{
    Status st;
    Xpb dpb = makeDpb(st, login, request);
    // Not a structured binding: the clang that scripts/fuzz builds with (14) does not let a
    // lambda capture one.
    const std::pair<const unsigned char*, unsigned> buffer = bufferOf(st, *dpb);
    Firebird::IAttachment* att = nullptr;
    attachOrExplain(cs, [&] {
        Firebird::IProvider* provider = client().dispatcher();
        att = request.create ? provider->createDatabase(st.get(), cs.c_str(), buffer.second, buffer.first)
                             : provider->attachDatabase(st.get(), cs.c_str(), buffer.second, buffer.first);
        st.check();
    });
    ++attachmentsOpened;
    return att;
}

// The databases (connection string and user) where the login may not skip the database's
// triggers, as the server said in this process.
class TriggerSkipRefusals {
public:
    bool refused(const std::string& cs, const Login& login) const
    {
        std::lock_guard lock(m_mutex);
        return m_refused.count(key(cs, login)) != 0;
    }
    void add(const std::string& cs, const Login& login)
    {
        std::lock_guard lock(m_mutex);
        m_refused.insert(key(cs, login));
    }

private:
    static std::pair<std::string, std::string> key(const std::string& cs, const Login& login)
    {
        return {cs, login.user};
    }
    mutable std::mutex m_mutex;
    std::set<std::pair<std::string, std::string>> m_refused;
};

TriggerSkipRefusals& triggerSkipRefusals()
{
    static TriggerSkipRefusals refusals;
    return refusals;
}

// A failure of an attachment that ran the database's triggers: when a trigger failed, the
// error says which and who attaches without it.
Error explainedTriggerFailure(const Error& e, const Login& login)
{
    const std::string trigger = failedTriggerName(e.what());
    if (trigger.empty())
        return e;
    return Error(e.code(), "The database trigger " + trigger + " failed when " + login.user
                               + " attached. SYSDBA, the database's owner or a user with the RDB$ADMIN role "
                                 "attaches without running the database's triggers.\n"
                               + e.what());
}

} // namespace

std::vector<unsigned char> databaseParameters(const Login& login, const AttachmentRequest& request)
{
    Status st;
    Xpb dpb = makeDpb(st, login, request);
    const std::pair<const unsigned char*, unsigned> buffer = bufferOf(st, *dpb);
    return std::vector<unsigned char>(buffer.first, buffer.first + buffer.second);
}

std::string failedTriggerName(const std::string& message)
{
    static const std::string mark = "At trigger '";
    const size_t at = message.rfind(mark);
    if (at == std::string::npos)
        return {};
    const size_t start = at + mark.size();
    // The name ends at the quote before " line:"; a name may hold a quote of its own.
    size_t end = message.find("' line:", start);
    const size_t lineEnd = message.find('\n', start);
    if (end == std::string::npos || end > lineEnd)
        end = message.find('\'', start);
    if (end == std::string::npos || end > lineEnd)
        return {};
    return message.substr(start, end - start);
}

Attachment::~Attachment()
{
    if (m_att) {
        Status st;
        // A detach that succeeds also releases the interface, so release() is called only after a
        // failure; doing both would give the handle up twice.
        m_att->detach(st.get());
        if (st.failed()) {
            // The server is gone or refused: drop the handle without another round trip.
            st.clear();
            m_att->release();
        }
        m_att = nullptr;
    }
}

Attachment::Attachment(Attachment&& o) noexcept
    : m_att(o.m_att), m_runsDatabaseTriggers(o.m_runsDatabaseTriggers), m_version(std::move(o.m_version))
{
    o.m_att = nullptr;
    o.m_version.reset();
}

Attachment& Attachment::operator=(Attachment&& o) noexcept
{
    if (this != &o) {
        Attachment old(std::move(*this));
        m_att = o.m_att;
        m_runsDatabaseTriggers = o.m_runsDatabaseTriggers;
        m_version = std::move(o.m_version);
        o.m_att = nullptr;
        o.m_version.reset();
    }
    return *this;
}

Attachment Attachment::open(const std::string& cs, const Login& login, const std::string& processName)
{
    AttachmentRequest request;
    request.processName = processName;
    request.skipDatabaseTriggers = !triggerSkipRefusals().refused(cs, login);
    if (request.skipDatabaseTriggers) {
        try {
            return Attachment(attach(cs, login, request), false);
        } catch (const Error& e) {
            if (e.code() != isc_adm_task_denied)
                throw;
        }
        ++triggerSkipsRefusedCount;
        triggerSkipRefusals().add(cs, login);
        request.skipDatabaseTriggers = false;
    }
    try {
        return Attachment(attach(cs, login, request), true);
    } catch (const Error& e) {
        throw explainedTriggerFailure(e, login);
    }
}

Attachment Attachment::create(const std::string& cs, const Login& login, int pageSize)
{
    // The creator is the new database's owner: the server always takes the item from it.
    AttachmentRequest request;
    request.create = true;
    request.pageSize = pageSize;
    return Attachment(attach(cs, login, request), false);
}

uint64_t Attachment::opened() { return attachmentsOpened.load(); }

uint64_t Attachment::triggerSkipsRefused() { return triggerSkipsRefusedCount.load(); }

const ServerVersion& Attachment::serverVersion()
{
    if (!m_version)
        m_version = parseServerVersion(parseEngineVersion(info({isc_info_firebird_version, isc_info_end}, 256)));
    return *m_version;
}

void Attachment::close()
{
    if (!m_att)
        return;
    Status st;
    m_att->detach(st.get());
    if (st.failed()) {
        // The handle is given up before check() throws, so after a failed close the object already
        // counts as not attached and the destructor does not try again.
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
        // The handle stays set when the drop fails, so the destructor still detaches from the
        // database.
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
            // The walk keeps no values; it is there to make the reader throw Truncated when the
            // answer was cut short.
            InfoReader r(buf);
            while (!r.atEnd() && r.item().tag != isc_info_end) {
            }
            return buf;
        } catch (const Truncated&) {
            if (size >= MaxAnswerSize)
                throw;
            // A first size of 64 grows to 256, then 1024, as far as MaxAnswerSize allows; an
            // answer cut short at that limit is passed on as the exception.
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
    // An answer without the dialect item counts as dialect 1.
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
    // Where fb_cancel_raise makes the running call fail and keeps the connection, this breaks the
    // connection itself. The handle stays set, so the destructor still has to let it go.
    m_att->cancelOperation(st.get(), fb_cancel_abort);
}

ConnectionCutter::ConnectionCutter(const Attachment& attachment) : m_att(attachment.raw())
{
    if (m_att)
        m_att->addRef();
}

ConnectionCutter::~ConnectionCutter()
{
    if (m_att)
        m_att->release();
}

void ConnectionCutter::cut() noexcept
{
    if (!m_att)
        return;
    Status st;
    m_att->cancelOperation(st.get(), fb_cancel_abort);
}

} // namespace fb
