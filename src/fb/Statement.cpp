#include "fb/Statement.h"

#include "fb/Attachment.h"
#include "fb/Client.h"
#include "fb/Error.h"
#include "fb/Transaction.h"

#include <firebird/Interface.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace fb {

namespace {

constexpr unsigned CharsetUtf8 = 4;

template <typename T>
T load(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::string scaledToText(int64_t value, int scale)
{
    if (scale >= 0) {
        std::string s = std::to_string(value);
        if (value != 0)
            s.append(static_cast<size_t>(scale), '0');
        return s;
    }
    bool negative = value < 0;
    uint64_t mag = negative ? uint64_t(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(mag);
    size_t places = static_cast<size_t>(-scale);
    if (digits.size() <= places)
        digits.insert(0, places - digits.size() + 1, '0');
    digits.insert(digits.size() - places, ".");
    return negative ? "-" + digits : digits;
}

} // namespace

Statement::Statement(Transaction& tr, const std::string& sql, unsigned dialect) : m_tr(&tr)
{
    if (!tr.isActive())
        throw Error(0, "The transaction is not active");
    Status st;
    m_stmt = tr.attachment().raw()->prepare(st.get(), tr.raw(), 0, sql.c_str(), dialect,
                                           Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    st.check();
    m_outMeta = m_stmt->getOutputMetadata(st.get());
    st.check();
    m_outBuf.resize(m_outMeta->getMessageLength(st.get()));
    st.check();
    Firebird::IMessageMetadata* in = m_stmt->getInputMetadata(st.get());
    st.check();
    m_params.resize(in->getCount(st.get()));
    in->release();
}

Statement::~Statement()
{
    Status st;
    if (m_cursor) {
        m_cursor->close(st.get());
        if (st.failed())
            m_cursor->release();
    }
    st.clear();
    if (m_inMeta)
        m_inMeta->release();
    if (m_outMeta)
        m_outMeta->release();
    if (m_stmt) {
        m_stmt->free(st.get());
        if (st.failed())
            m_stmt->release();
    }
}

size_t Statement::parameterCount() const { return m_params.size(); }

Statement& Statement::bind(size_t i, std::nullptr_t)
{
    m_params.at(i) = std::monostate{};
    return *this;
}

Statement& Statement::bind(size_t i, int64_t v)
{
    m_params.at(i) = v;
    return *this;
}

Statement& Statement::bind(size_t i, double v)
{
    m_params.at(i) = v;
    return *this;
}

Statement& Statement::bind(size_t i, const std::string& v)
{
    m_params.at(i) = v;
    return *this;
}

void Statement::buildInput()
{
    if (m_inMeta) {
        m_inMeta->release();
        m_inMeta = nullptr;
    }
    Status st;
    Firebird::IMessageMetadata* declared = m_stmt->getInputMetadata(st.get());
    st.check();
    Firebird::IMetadataBuilder* b = declared->getBuilder(st.get());
    declared->release();
    st.check();
    for (unsigned i = 0; i < m_params.size(); ++i) {
        const Param& p = m_params[i];
        if (auto s = std::get_if<std::string>(&p)) {
            b->setType(st.get(), i, SQL_VARYING);
            b->setLength(st.get(), i, static_cast<unsigned>(s->size()));
            b->setCharSet(st.get(), i, CharsetUtf8);
            b->setSubType(st.get(), i, 0);
            b->setScale(st.get(), i, 0);
        } else if (std::holds_alternative<int64_t>(p)) {
            b->setType(st.get(), i, SQL_INT64);
            b->setLength(st.get(), i, sizeof(int64_t));
            b->setScale(st.get(), i, 0);
            b->setSubType(st.get(), i, 0);
        } else if (std::holds_alternative<double>(p)) {
            b->setType(st.get(), i, SQL_DOUBLE);
            b->setLength(st.get(), i, sizeof(double));
            b->setScale(st.get(), i, 0);
            b->setSubType(st.get(), i, 0);
        }
        st.check();
    }
    m_inMeta = b->getMetadata(st.get());
    b->release();
    st.check();
    m_inBuf.assign(m_inMeta->getMessageLength(st.get()), 0);
    for (unsigned i = 0; i < m_params.size(); ++i) {
        unsigned char* data = m_inBuf.data() + m_inMeta->getOffset(st.get(), i);
        int16_t* null = reinterpret_cast<int16_t*>(m_inBuf.data() + m_inMeta->getNullOffset(st.get(), i));
        const Param& p = m_params[i];
        *null = std::holds_alternative<std::monostate>(p) ? -1 : 0;
        if (auto s = std::get_if<std::string>(&p)) {
            uint16_t len = static_cast<uint16_t>(s->size());
            std::memcpy(data, &len, 2);
            std::memcpy(data + 2, s->data(), s->size());
        } else if (auto n = std::get_if<int64_t>(&p)) {
            std::memcpy(data, n, sizeof *n);
        } else if (auto d = std::get_if<double>(&p)) {
            std::memcpy(data, d, sizeof *d);
        }
    }
    st.check();
}

bool Statement::hasCursor() const
{
    Status st;
    unsigned flags = m_stmt->getFlags(st.get());
    st.check();
    return (flags & Firebird::IStatement::FLAG_HAS_CURSOR) != 0;
}

void Statement::execute()
{
    closeCursor();
    buildInput();
    Status st;
    m_pendingRow = false;
    if (hasCursor()) {
        m_cursor = m_stmt->openCursor(st.get(), m_tr->raw(), m_inMeta, m_inBuf.data(), m_outMeta, 0);
        st.check();
    } else {
        m_stmt->execute(st.get(), m_tr->raw(), m_inMeta, m_inBuf.data(), m_outMeta, m_outBuf.data());
        st.check();
        m_pendingRow = m_outMeta->getCount(st.get()) > 0;
    }
    m_executed = true;
}

bool Statement::fetch()
{
    if (!m_executed)
        execute();
    if (!m_cursor) {
        bool row = m_pendingRow;
        m_pendingRow = false;
        return row;
    }
    Status st;
    int rc = m_cursor->fetchNext(st.get(), m_outBuf.data());
    st.check();
    if (rc == Firebird::IStatus::RESULT_OK)
        return true;
    closeCursor();
    return false;
}

void Statement::closeCursor()
{
    if (!m_cursor)
        return;
    Status st;
    m_cursor->close(st.get());
    if (st.failed())
        m_cursor->release();
    m_cursor = nullptr;
    m_executed = false;
    st.check();
}

unsigned Statement::columnCount() const
{
    Status st;
    unsigned n = m_outMeta->getCount(st.get());
    st.check();
    return n;
}

std::string Statement::columnName(unsigned i) const
{
    Status st;
    const char* s = m_outMeta->getField(st.get(), i);
    st.check();
    return s ? s : "";
}

std::string Statement::columnAlias(unsigned i) const
{
    Status st;
    const char* s = m_outMeta->getAlias(st.get(), i);
    st.check();
    return s ? s : "";
}

std::string Statement::columnRelation(unsigned i) const
{
    Status st;
    const char* s = m_outMeta->getRelation(st.get(), i);
    st.check();
    return s ? s : "";
}

int Statement::columnType(unsigned i) const
{
    Status st;
    unsigned t = m_outMeta->getType(st.get(), i);
    st.check();
    return static_cast<int>(t & ~1u);
}

int Statement::columnScale(unsigned i) const
{
    Status st;
    int s = m_outMeta->getScale(st.get(), i);
    st.check();
    return s;
}

const unsigned char* Statement::field(unsigned i) const
{
    Status st;
    unsigned off = m_outMeta->getOffset(st.get(), i);
    st.check();
    return m_outBuf.data() + off;
}

bool Statement::isNull(unsigned i) const
{
    Status st;
    unsigned off = m_outMeta->getNullOffset(st.get(), i);
    st.check();
    return load<int16_t>(m_outBuf.data() + off) != 0;
}

std::string Statement::readBlob(const unsigned char* quadPtr) const
{
    ISC_QUAD quad = load<ISC_QUAD>(quadPtr);
    Status st;
    Firebird::IBlob* blob = m_tr->attachment().raw()->openBlob(st.get(), m_tr->raw(), &quad, 0, nullptr);
    st.check();
    std::string out;
    char chunk[32768];
    for (;;) {
        unsigned got = 0;
        int rc = blob->getSegment(st.get(), sizeof chunk, chunk, &got);
        if (st.failed()) {
            blob->release();
            st.check();
        }
        out.append(chunk, got);
        if (rc == Firebird::IStatus::RESULT_NO_DATA)
            break;
    }
    blob->close(st.get());
    if (st.failed())
        blob->release();
    return out;
}

std::string Statement::text(unsigned i) const
{
    if (isNull(i))
        return {};
    const unsigned char* p = field(i);
    Status st;
    unsigned length = m_outMeta->getLength(st.get(), i);
    st.check();
    switch (columnType(i)) {
    case SQL_TEXT:
        return std::string(reinterpret_cast<const char*>(p), length);
    case SQL_VARYING: {
        uint16_t n = load<uint16_t>(p);
        if (n > length)
            throwMalformed("a text column longer than its declared length");
        return std::string(reinterpret_cast<const char*>(p + 2), n);
    }
    case SQL_SHORT:
        return scaledToText(load<int16_t>(p), columnScale(i));
    case SQL_LONG:
        return scaledToText(load<int32_t>(p), columnScale(i));
    case SQL_INT64:
        return scaledToText(load<int64_t>(p), columnScale(i));
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", number(i));
        return buf;
    }
    case SQL_BOOLEAN:
        return *p ? "TRUE" : "FALSE";
    case SQL_BLOB:
        return readBlob(p);
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TIMESTAMP: {
        unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, frac = 0;
        int type = columnType(i);
        Firebird::IUtil* util = client().util();
        char buf[64];
        if (type == SQL_TYPE_DATE) {
            util->decodeDate(load<ISC_DATE>(p), &y, &mo, &d);
            std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", y, mo, d);
        } else if (type == SQL_TYPE_TIME) {
            util->decodeTime(load<ISC_TIME>(p), &h, &mi, &s, &frac);
            std::snprintf(buf, sizeof buf, "%02u:%02u:%02u.%04u", h, mi, s, frac);
        } else {
            ISC_TIMESTAMP ts = load<ISC_TIMESTAMP>(p);
            util->decodeDate(ts.timestamp_date, &y, &mo, &d);
            util->decodeTime(ts.timestamp_time, &h, &mi, &s, &frac);
            std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%04u", y, mo, d, h, mi, s, frac);
        }
        return buf;
    }
    case SQL_NULL:
        return {};
    default:
        throw Error(0, "Column " + columnAlias(i) + " has a type this program cannot read ("
                           + std::to_string(columnType(i)) + ")");
    }
}

std::string Statement::trimmed(unsigned i) const { return trimRight(text(i)); }

std::optional<std::string> Statement::optText(unsigned i) const
{
    if (isNull(i))
        return std::nullopt;
    return text(i);
}

int64_t Statement::integer(unsigned i) const
{
    if (isNull(i))
        return 0;
    const unsigned char* p = field(i);
    switch (columnType(i)) {
    case SQL_SHORT: return load<int16_t>(p);
    case SQL_LONG: return load<int32_t>(p);
    case SQL_INT64: return load<int64_t>(p);
    case SQL_BOOLEAN: return *p ? 1 : 0;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return static_cast<int64_t>(number(i));
    default: {
        std::string s = trimRight(text(i));
        try {
            size_t used = 0;
            long long v = std::stoll(s, &used);
            if (used == s.size())
                return v;
        } catch (const std::exception&) {
        }
        throw Error(0, "Column " + columnAlias(i) + " does not hold a whole number");
    }
    }
}

std::optional<int64_t> Statement::optInteger(unsigned i) const
{
    if (isNull(i))
        return std::nullopt;
    return integer(i);
}

double Statement::number(unsigned i) const
{
    if (isNull(i))
        return 0;
    const unsigned char* p = field(i);
    switch (columnType(i)) {
    case SQL_FLOAT: return load<float>(p);
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return load<double>(p);
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        return static_cast<double>(integer(i)) * std::pow(10.0, columnScale(i));
    default:
        return std::stod(text(i));
    }
}

void executeImmediate(Transaction& tr, const std::string& sql, unsigned dialect)
{
    Status st;
    tr.attachment().raw()->execute(st.get(), tr.raw(), 0, sql.c_str(), dialect, nullptr, nullptr, nullptr, nullptr);
    st.check();
}

std::string trimRight(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace fb
