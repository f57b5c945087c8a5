/*
 * Talks to a Firebird server's service manager through one client library handle, from attaching
 * through starting a service and reading its output to detaching. Requests go out as byte blocks,
 * and answers come back as tagged items that are walked up to an end mark. Failures of a query or
 * a start pass through one check, which drops the handle when the connection is gone, so later
 * calls find the service unattached. Text after the last line break is carried from one output
 * read to the next, so the reads of one service belong together and in order.
 */
#include "fb/Service.h"

#include "fb/Error.h"
#include "fb/InfoReader.h"
#include "fb/ServerProperties.h"

#include <firebird/Interface.h>

#include <memory>

namespace fb {

// A destructor must not throw, so a failed detach goes unreported here; detach() is the call that
// reports it. After a failure the reference is still held and has to be given back, while a
// success has already released it.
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

// Can be called twice: the null check and the reset keep the reference from being given back a
// second time.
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
        // The handle is dropped before the error travels on, so a caller that catches it already
        // sees isAttached() as false.
        if (e.connectionLost())
            release();
        throw;
    }
}

Service::Service(Service&& o) noexcept
    : m_svc(o.m_svc), m_unfinishedLine(std::move(o.m_unfinishedLine)), m_version(std::move(o.m_version))
{
    o.m_svc = nullptr;
    // A moved-from optional still counts as holding a value, though its text is gone; the reset
    // makes it empty.
    o.m_version.reset();
}

Service& Service::operator=(Service&& o) noexcept
{
    if (this != &o) {
        // Takes over the present attachment, and its destructor detaches it at the end of this
        // block, once the new members are in place. Without it the old handle would be overwritten
        // and leaked.
        Service old(std::move(*this));
        m_svc = o.m_svc;
        o.m_svc = nullptr;
        m_unfinishedLine = std::move(o.m_unfinishedLine);
        m_version = std::move(o.m_version);
        o.m_version.reset();
    }
    return *this;
}

Service Service::attach(const std::string& name, const Login& login)
{
    // The client library clears the status at the start of every call, so each call is
    // checked before the next one: an earlier failure would otherwise go unseen.
    Status st;
    // The parameter block belongs to the builder, so the builder has to live until the attach call
    // has read the buffer; this deleter disposes of it on return and on an exception alike.
    struct Del { void operator()(Firebird::IXpbBuilder* b) const { b->dispose(); } };
    std::unique_ptr<Firebird::IXpbBuilder, Del> spb(
        client().util()->getXpbBuilder(st.get(), Firebird::IXpbBuilder::SPB_ATTACH, nullptr, 0));
    st.check();
    spb->insertString(st.get(), isc_spb_user_name, login.user.c_str());
    st.check();
    spb->insertString(st.get(), isc_spb_password, login.password.c_str());
    st.check();
    spb->insertInt(st.get(), isc_spb_connect_timeout, connectTimeoutSeconds());
    st.check();
    spb->insertString(st.get(), isc_spb_config, AttachmentConfig);
    st.check();
    const unsigned length = spb->getBufferLength(st.get());
    st.check();
    const unsigned char* buffer = spb->getBuffer(st.get());
    st.check();
    Firebird::IService* svc = nullptr;
    // The status is checked inside the callable, so a failed attach surfaces as an exception
    // within attachOrExplain(), which also has the name at hand.
    attachOrExplain(name, [&] {
        svc = client().dispatcher()->attachServiceManager(st.get(), name.c_str(), length, buffer);
        st.check();
    });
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
    // Released before the status is checked, so the service is unattached even when the lines
    // below throw. The status is an object of its own and still holds the error.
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
    // The buffer is returned at its full size however little the server wrote, so a parser has to
    // stop at the end mark and not at the end of the vector. A larger size than MaxAnswerSize is
    // cut down without an error.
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
    // Text left over from an earlier service would otherwise be put in front of this one's first
    // line.
    m_unfinishedLine.clear();
    Status st;
    m_svc->start(st.get(), static_cast<unsigned>(request.size()), request.data());
    check(st);
}

Service::Output Service::readOutput(int waitSeconds)
{
    // Zero and negative waits become one second. The value follows its two-byte length (4, 0) with
    // the low byte first: 300 seconds is 0x012C and goes out as 2C 01 00 00.
    const uint32_t wait = static_cast<uint32_t>(std::max(waitSeconds, 1));
    const std::vector<unsigned char> send = {isc_info_svc_timeout, 4, 0,
                                             static_cast<unsigned char>(wait & 0xFF),
                                             static_cast<unsigned char>((wait >> 8) & 0xFF),
                                             static_cast<unsigned char>((wait >> 16) & 0xFF),
                                             static_cast<unsigned char>(wait >> 24)};
    OutputAnswer answer = parseOutputAnswer(query(send, {isc_info_svc_to_eof}, MaxAnswerSize));
    Output out;
    out.full = answer.full;
    out.lines = splitOutputLines(m_unfinishedLine, answer.data);
    // A finished answer carries no bytes, so the split above added no lines, and the remainder, if
    // there is one, is the last line of the output.
    if (answer.finished) {
        if (!m_unfinishedLine.empty())
            out.lines.push_back(std::move(m_unfinishedLine));
        m_unfinishedLine.clear();
        out.endOfOutput = true;
    }
    return out;
}

OutputAnswer parseOutputAnswer(const std::vector<unsigned char>& answer)
{
    InfoReader r(answer);
    OutputAnswer out;
    bool sawOutput = false;
    bool moreMayFollow = false;
    while (!r.atEnd()) {
        const uint8_t tag = r.byte();
        if (tag == isc_info_end) {
            if (!sawOutput)
                throwMalformed("no output in the service's answer");
            // Data in the answer means one more read is needed, even without a mark: after "a\n"
            // finished stays false, and the next answer, with an empty output item, sets it.
            out.finished = !moreMayFollow && out.data.empty();
            return out;
        }
        switch (tag) {
        case isc_info_svc_to_eof:
            out.data += r.string16();
            sawOutput = true;
            break;
        case isc_info_truncated:        // the answer is full; more output follows
            out.full = true;
            moreMayFollow = true;
            break;
        case isc_info_data_not_ready:   // nothing new yet
        case isc_info_svc_timeout:      // the wait ended before output came
            moreMayFollow = true;
            break;
        default:
            throwMalformed("unexpected item " + std::to_string(tag) + " in service output");
        }
    }
    throwMalformed("the service output answer has no end mark");
}

// With "ab" unfinished and the bytes "c\r\nde", the result is the line "abc", and "de" stays
// unfinished. The "\r" is looked for on the joined line, so a "\r\n" split between two pieces is
// still removed whole.
std::vector<std::string> splitOutputLines(std::string& unfinished, std::string_view bytes)
{
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t brk = bytes.find('\n'); brk != std::string_view::npos; brk = bytes.find('\n', from)) {
        std::string line = std::move(unfinished);
        unfinished.clear();
        line.append(bytes.substr(from, brk - from));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        from = brk + 1;
    }
    unfinished.append(bytes.substr(from));
    return lines;
}

// An end mark that comes before the item raises an error, so a missing answer is not taken for a
// stopped service.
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

// The length goes in low byte first: 300 bytes give 2C 01. It is checked before anything is
// appended, so a refused value leaves the request as it was.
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

ServiceStart& ServiceStart::byte(unsigned char tag, unsigned char value)
{
    m_buf.push_back(tag);
    m_buf.push_back(value);
    return *this;
}

ServiceStart& ServiceStart::flag(unsigned char tag)
{
    m_buf.push_back(tag);
    return *this;
}

// When the query fails nothing is stored, and the next call asks again; a text that could not be
// read is kept as major 0. A new attachment arrives by move assignment and brings its own value,
// so the old one does not outlast it.
const ServerVersion& Service::serverVersion()
{
    if (!m_version) {
        const ServerProperties p = queryParsed({}, {isc_info_svc_server_version}, [](const std::vector<unsigned char>& a) {
            ServerProperties version;
            parseVersionOption(a, version);
            return version;
        });
        m_version = p.version();
    }
    return *m_version;
}

} // namespace fb
