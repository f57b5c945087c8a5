/*
 * Runs SQL through Firebird's object interface and turns its message buffers into C++ values. The
 * constructor prepares the statement, bind() only stores parameters, and execute() packs them into
 * m_inBuf before it opens a cursor or runs the statement at once. fetch() then brings one row at a
 * time into m_outBuf, which the column readers decode by the offsets in m_outMeta, so they need a
 * fetch() that returned true. The transaction and its attachment are held by pointer and must
 * outlive the statement.
 */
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

// Bound strings are described to the server with this character set, so callers must pass UTF-8.
constexpr unsigned CharsetUtf8 = 4;

// Copies the bytes out instead of casting the pointer, since a position in a message buffer need
// not be aligned for T.
template <typename T>
T load(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Writes a scaled integer exactly, without passing through floating point: 12345 with scale -2
// gives "123.45", 5 with scale 2 gives "500".
std::string scaledToText(int64_t value, int scale)
{
    if (scale >= 0) {
        std::string s = std::to_string(value);
        // Zero stays "0" instead of becoming "000".
        if (value != 0)
            s.append(static_cast<size_t>(scale), '0');
        return s;
    }
    bool negative = value < 0;
    // Negated as unsigned, because the smallest int64_t has no positive counterpart and negating
    // it would overflow.
    uint64_t mag = negative ? uint64_t(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(mag);
    size_t places = static_cast<size_t>(-scale);
    // Pads so that one digit is left before the point: -5 with scale -2 has the digits "5", which
    // become "005" and then "-0.05".
    if (digits.size() <= places)
        digits.insert(0, places - digits.size() + 1, '0');
    digits.insert(digits.size() - places, ".");
    return negative ? "-" + digits : digits;
}

} // namespace

// A successful free() also gives up the interface, so release() is due only after a failure.
// Nothing is thrown, as this runs in destructors.
void detail::FreeStatement::operator()(Firebird::IStatement* statement) const noexcept
{
    Status st;
    statement->free(st.get());
    if (st.failed())
        statement->release();
}

void detail::CloseCursor::operator()(Firebird::IResultSet* cursor) const noexcept
{
    Status st;
    cursor->close(st.get());
    if (st.failed())
        cursor->release();
}

void detail::ReleaseMetadata::operator()(Firebird::IMessageMetadata* metadata) const noexcept { metadata->release(); }

namespace {

struct ReleaseBuilder {
    void operator()(Firebird::IMetadataBuilder* builder) const noexcept { builder->release(); }
};

} // namespace

// Every handle is owned as soon as it is taken: a failure on the way gives back what was
// taken before it.
Statement::Statement(Transaction& tr, const std::string& sql, unsigned dialect) : m_tr(&tr)
{
    if (!tr.isActive())
        throw Error(0, "The transaction is not active");
    Status st;
    // The length 0 tells the server that the SQL text ends at its null character.
    m_stmt.reset(tr.attachment().raw()->prepare(st.get(), tr.raw(), 0, sql.c_str(), dialect,
                                                Firebird::IStatement::PREPARE_PREFETCH_METADATA));
    st.check();
    m_outMeta.reset(m_stmt->getOutputMetadata(st.get()));
    st.check();
    const unsigned outLength = m_outMeta->getMessageLength(st.get());
    st.check();
    // Holds one row; each fetch overwrites the one before.
    m_outBuf.resize(outLength);
    Metadata in(m_stmt->getInputMetadata(st.get()));
    st.check();
    const unsigned inCount = in->getCount(st.get());
    st.check();
    // New entries are std::monostate, which buildInput() sends as NULL. The size also sets the
    // range that bind() accepts.
    m_params.resize(inCount);
}

Statement::~Statement() = default;

size_t Statement::parameterCount() const { return m_params.size(); }

// The bind() overloads throw std::out_of_range for an index beyond the parameters. Values stay
// bound after execute(), so a repeated run needs only the changed ones.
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

// Describes the parameters by the types of the bound values, not the declared ones, and leaves the
// conversion to the server. This is redone for each execution because the length of a string is
// part of its description.
void Statement::buildInput()
{
    m_inMeta.reset();
    Status st;
    std::unique_ptr<Firebird::IMetadataBuilder, ReleaseBuilder> b;
    {
        Metadata declared(m_stmt->getInputMetadata(st.get()));
        st.check();
        b.reset(declared->getBuilder(st.get()));
        st.check();
    }
    // The status is cleared by each call, so each call is checked on its own.
    auto describe = [&](unsigned i, unsigned type, unsigned length, unsigned charSet) {
        b->setType(st.get(), i, type);
        st.check();
        b->setLength(st.get(), i, length);
        st.check();
        b->setCharSet(st.get(), i, charSet);
        st.check();
        b->setSubType(st.get(), i, 0);
        st.check();
        b->setScale(st.get(), i, 0);
        st.check();
    };
    // A NULL matches no branch and keeps its declared type; its null indicator alone tells the
    // server to ignore the data.
    for (unsigned i = 0; i < m_params.size(); ++i) {
        const Param& p = m_params[i];
        if (auto s = std::get_if<std::string>(&p))
            describe(i, SQL_VARYING, static_cast<unsigned>(s->size()), CharsetUtf8);
        else if (std::holds_alternative<int64_t>(p))
            describe(i, SQL_INT64, sizeof(int64_t), 0);
        else if (std::holds_alternative<double>(p))
            describe(i, SQL_DOUBLE, sizeof(double), 0);
    }
    // Offsets exist only once the builder has laid out the finished message, hence the second pass
    // over the parameters.
    m_inMeta.reset(b->getMetadata(st.get()));
    st.check();
    const unsigned length = m_inMeta->getMessageLength(st.get());
    st.check();
    m_inBuf.assign(length, 0);
    for (unsigned i = 0; i < m_params.size(); ++i) {
        const unsigned offset = m_inMeta->getOffset(st.get(), i);
        st.check();
        const unsigned nullOffset = m_inMeta->getNullOffset(st.get(), i);
        st.check();
        unsigned char* data = m_inBuf.data() + offset;
        const int16_t null = std::holds_alternative<std::monostate>(m_params[i]) ? -1 : 0;
        std::memcpy(m_inBuf.data() + nullOffset, &null, sizeof null);
        const Param& p = m_params[i];
        // A VARYING is a two-byte length followed by the bytes: "abc" is described with length 3
        // and takes 5 bytes here.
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
    // The former cursor goes first, since a statement can have only one open, and it must not
    // outlast the input that buildInput() replaces.
    closeCursor();
    buildInput();
    Status st;
    // Cleared before the server is called, so that a failing run does not leave the row of an
    // earlier one to be fetched.
    m_pendingRow = false;
    if (hasCursor()) {
        m_cursor.reset(m_stmt->openCursor(st.get(), m_tr->raw(), m_inMeta.get(), m_inBuf.data(), m_outMeta.get(), 0));
        st.check();
    } else {
        m_stmt->execute(st.get(), m_tr->raw(), m_inMeta.get(), m_inBuf.data(), m_outMeta.get(), m_outBuf.data());
        st.check();
        // Without a cursor the values are already in m_outBuf; a statement that returns no columns
        // has no row to offer.
        m_pendingRow = columnCount() > 0;
    }
    m_executed = true;
}

// Calls execute() itself when that has not been done, so a caller may start with fetch().
bool Statement::fetch()
{
    if (!m_executed)
        execute();
    if (!m_cursor) {
        // The flag is used up here, so the single row is delivered once and the next call returns
        // false.
        bool row = m_pendingRow;
        m_pendingRow = false;
        return row;
    }
    Status st;
    int rc = m_cursor->fetchNext(st.get(), m_outBuf.data());
    st.check();
    if (rc == Firebird::IStatus::RESULT_OK)
        return true;
    // The end of the rows closes the cursor at once, without waiting for the destructor.
    closeCursor();
    return false;
}

// Unlike the CloseCursor deleter, this reports a failed close. Clearing m_executed means that the
// next fetch() runs the statement again from the first row.
void Statement::closeCursor()
{
    if (!m_cursor)
        return;
    // Taken out of the owner before closing, so that a throw below cannot lead to a second close
    // by the deleter.
    Firebird::IResultSet* cursor = m_cursor.release();
    m_executed = false;
    Status st;
    cursor->close(st.get());
    if (st.failed()) {
        cursor->release();
        st.check();
    }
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
    // The server may give no name, and a std::string must not be built from a null pointer.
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
    // The lowest bit marks a nullable column: 449 becomes 448, SQL_VARYING, so callers compare
    // with one code per type.
    return static_cast<int>(t & ~1u);
}

int Statement::columnScale(unsigned i) const
{
    Status st;
    int s = m_outMeta->getScale(st.get(), i);
    st.check();
    return s;
}

// The pointer leads into m_outBuf and its content changes with the next fetch. The null indicator
// is not looked at, so callers ask isNull() first.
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

// The row holds only the blob's id; the content is fetched here, in the same transaction.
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
        // A segment longer than the chunk arrives in several parts, so only RESULT_NO_DATA ends
        // the loop, not a short or partial read.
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
    // The content is complete by now, so a failed close is not reported; the handle is merely
    // released.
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
        // A CHAR column comes at its full length, padding included; trimmed() removes the blanks.
        return std::string(reinterpret_cast<const char*>(p), length);
    case SQL_VARYING: {
        uint16_t n = load<uint16_t>(p);
        // Checked before copying, because a wrong length would read past the column.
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
        // 17 significant digits let a double be read back unchanged, at the price of output such
        // as "0.10000000000000001" for 0.1.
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
            // The fraction counts ten-thousandths of a second, so it needs four digits: 250 is
            // written as ".0250".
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

// Keeps NULL apart from an empty text, which text() does not.
std::optional<std::string> Statement::optText(unsigned i) const
{
    if (isNull(i))
        return std::nullopt;
    return text(i);
}

// Floating-point columns lose their fraction (2.9 gives 2), and a scaled column gives its stored
// integer: 12.34 with scale -2 gives 1234.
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
            // The whole text must be a number: "12" padded with blanks gives 12, while "12a" falls
            // through to the error below, as do empty and overflowing texts.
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

// integer(), text() and number() pass types on to one another. Each handles itself what the others
// hand to it; a type handed back and forth would recurse without end.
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
        // The stored 1234 with scale -2 becomes 12.34, up to the rounding of a double.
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

// Removes the blank character only; tabs and line breaks at the end stay.
std::string trimRight(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace fb
