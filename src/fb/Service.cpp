#include "fb/Service.h"

#include "fb/Error.h"
#include "fb/InfoReader.h"

#include <firebird/Interface.h>

#include <memory>

namespace fb {

Service::~Service()
{
    if (m_svc) {
        Status st;
        m_svc->detach(st.get());
        if (st.failed())
            release();
        m_svc = nullptr;
    }
}

void Service::release()
{
    if (m_svc)
        m_svc->release();
    m_svc = nullptr;
}

void Service::check(Status& st)
{
    try {
        st.check();
    } catch (const Error& e) {
        if (e.connectionLost())
            release();
        throw;
    }
}

Service::Service(Service&& o) noexcept : m_svc(o.m_svc) { o.m_svc = nullptr; }

Service& Service::operator=(Service&& o) noexcept
{
    if (this != &o) {
        Service old(std::move(*this));
        m_svc = o.m_svc;
        o.m_svc = nullptr;
    }
    return *this;
}

Service Service::attach(const std::string& name, const Login& login)
{
    Status st;
    struct Del { void operator()(Firebird::IXpbBuilder* b) const { b->dispose(); } };
    std::unique_ptr<Firebird::IXpbBuilder, Del> spb(
        client().util()->getXpbBuilder(st.get(), Firebird::IXpbBuilder::SPB_ATTACH, nullptr, 0));
    st.check();
    spb->insertString(st.get(), isc_spb_user_name, login.user.c_str());
    spb->insertString(st.get(), isc_spb_password, login.password.c_str());
    spb->insertInt(st.get(), isc_spb_connect_timeout, ConnectTimeoutSeconds);
    spb->insertString(st.get(), isc_spb_config, AttachmentConfig);
    st.check();
    Firebird::IService* svc = client().dispatcher()->attachServiceManager(
        st.get(), name.c_str(), spb->getBufferLength(st.get()), spb->getBuffer(st.get()));
    st.check();
    return Service(svc);
}

Service Service::attach(TProtocol protocol, const std::string& server, const Login& login)
{
    requireProtocolAvailable(protocol);
    return attach(ServiceManagerName(protocol, server), login);
}

void Service::detach()
{
    if (!m_svc)
        return;
    Status st;
    m_svc->detach(st.get());
    if (!st.failed()) {
        m_svc = nullptr;   // a successful detach released the handle
        return;
    }
    release();
    try {
        st.check();
    } catch (const Error& e) {
        if (!e.connectionLost())
            throw;
    }
}

std::vector<unsigned char> Service::query(const std::vector<unsigned char>& send,
                                          const std::vector<unsigned char>& receive, size_t size)
{
    if (!m_svc)
        throw Error(0, "The service manager is not attached");
    std::vector<unsigned char> buf(std::min(size, MaxAnswerSize));
    Status st;
    m_svc->query(st.get(), static_cast<unsigned>(send.size()), send.empty() ? nullptr : send.data(),
                 static_cast<unsigned>(receive.size()), receive.data(),
                 static_cast<unsigned>(buf.size()), buf.data());
    check(st);
    return buf;
}

void Service::start(const std::vector<unsigned char>& request)
{
    if (!m_svc)
        throw Error(0, "The service manager is not attached");
    Status st;
    m_svc->start(st.get(), static_cast<unsigned>(request.size()), request.data());
    check(st);
}

Service::Line Service::nextLine()
{
    return queryParsed({}, {isc_info_svc_line}, [](const std::vector<unsigned char>& buf) {
        InfoReader r(buf);
        Line line;
        bool sawLine = false;
        while (!r.atEnd()) {
            uint8_t tag = r.byte();
            if (tag == isc_info_end)
                break;
            if (tag == isc_info_truncated)
                throw Truncated();   // a line longer than the buffer: ask again with more room
            if (tag == isc_info_svc_line) {
                line.text = r.string16();
                sawLine = true;
            } else if (tag != isc_info_svc_timeout && tag != isc_info_data_not_ready) {
                throwMalformed("unexpected item " + std::to_string(tag) + " in service output");
            }
        }
        if (!sawLine)
            throwMalformed("no output line in the service's answer");
        line.endOfOutput = line.text.empty();
        return line;
    }, 4096);
}

bool Service::isRunning()
{
    std::vector<unsigned char> buf = query({}, {isc_info_svc_running}, 64);
    InfoReader r(buf);
    while (!r.atEnd()) {
        uint8_t tag = r.byte();
        if (tag == isc_info_end)
            break;
        if (tag == isc_info_svc_running)
            return r.uint32() != 0;
        throwMalformed("unexpected item " + std::to_string(tag) + " in the running state");
    }
    throwMalformed("the server did not say whether the service runs");
}

ServiceStart& ServiceStart::string(unsigned char tag, const std::string& value)
{
    if (value.size() > 0xFFFF)
        throw Error(0, "A service parameter is longer than 65535 bytes");
    m_buf.push_back(tag);
    m_buf.push_back(static_cast<unsigned char>(value.size() & 0xFF));
    m_buf.push_back(static_cast<unsigned char>(value.size() >> 8));
    m_buf.insert(m_buf.end(), value.begin(), value.end());
    return *this;
}

ServiceStart& ServiceStart::integer(unsigned char tag, uint32_t value)
{
    m_buf.push_back(tag);
    for (int i = 0; i < 4; ++i)
        m_buf.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
    return *this;
}

ServiceStart& ServiceStart::flag(unsigned char tag)
{
    m_buf.push_back(tag);
    return *this;
}

} // namespace fb
