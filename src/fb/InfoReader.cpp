/*
 * Decodes the server's answer buffers from front to back with one cursor, m_pos, which the reading
 * methods share and move on. Bounds are checked in need() before the bytes are touched, so a read
 * that does not fit throws with the cursor still in front of those bytes. item() builds on byte()
 * and length16(), and Item::number() decodes the value it found with a second reader over just
 * that value.
 */
#include "fb/InfoReader.h"

#include "fb/Error.h"

#include <firebird/Interface.h>

namespace fb {

void InfoReader::need(size_t bytes, const char* what) const
{
    // m_pos never passes m_size, so this subtraction cannot wrap, whereas m_pos + bytes could for
    // a huge count.
    if (bytes > m_size - m_pos)
        throwMalformed(std::string(what) + " runs past the end of the answer (offset "
                       + std::to_string(m_pos) + " of " + std::to_string(m_size) + ")");
}

uint8_t InfoReader::byte()
{
    need(1, "an item");
    return m_data[m_pos++];
}

uint16_t InfoReader::length16()
{
    need(2, "a length");
    uint16_t v = static_cast<uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    m_pos += 2;
    return v;
}

uint32_t InfoReader::uint32()
{
    // integer() sign-extends, and the cast undoes it: FF FF FF FF comes back as -1 and leaves as
    // 4294967295.
    return static_cast<uint32_t>(integer(4));
}

int64_t InfoReader::integer(size_t bytes)
{
    if (bytes == 0 || bytes > 8)
        throwMalformed("a number of " + std::to_string(bytes) + " bytes");
    need(bytes, "a number");
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i)
        v |= static_cast<uint64_t>(m_data[m_pos + i]) << (8 * i);
    m_pos += bytes;
    // The bytes FE FF give v = 0xFFFE; bit 15 is set, so the bits above it are filled and the
    // result is -2. Eight bytes are excluded because they need no extension and a shift by 64 is
    // undefined.
    if (bytes < 8 && (v >> (8 * bytes - 1)) & 1) // sign-extend
        v |= ~uint64_t(0) << (8 * bytes);
    return static_cast<int64_t>(v);
}

std::string InfoReader::string(size_t bytes)
{
    need(bytes, "a text");
    std::string s(reinterpret_cast<const char*>(m_data + m_pos), bytes);
    m_pos += bytes;
    return s;
}

std::string InfoReader::string16()
{
    size_t n = length16();
    return string(n);
}

void InfoReader::skip(size_t bytes)
{
    need(bytes, "an item's value");
    m_pos += bytes;
}

int64_t InfoReader::Item::number() const
{
    if (length == 0)
        return 0;
    InfoReader r(value, length);
    return r.integer(length > 8 ? 8 : length);
}

InfoReader::Item InfoReader::item()
{
    Item it;
    it.tag = byte();
    // The end mark has no length behind it, so it must be handled before length16().
    if (it.tag == isc_info_end)
        return it;
    if (it.tag == isc_info_truncated)
        throw Truncated();
    size_t n = length16();
    need(n, "an item's value");
    // Points into the caller's buffer, which must outlive the item.
    it.value = m_data + m_pos;
    it.length = n;
    m_pos += n;
    return it;
}

} // namespace fb
