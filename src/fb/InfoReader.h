#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fb/Error.h"

namespace fb {

// Raised when an answer ends in the server's truncation mark: the buffer was too small.
class Truncated : public Error {
public:
    Truncated() : Error(0, "The server's answer did not fit into the buffer") {}
};

// The largest answer buffer the program asks for: the wire protocol carries the
// length of an answer buffer in 16 bits, and a larger length wraps round to a tiny one.
inline constexpr size_t MaxAnswerSize = 0xFFFF;

// Reads the answer buffers of database and service information requests.
// Every read is checked against the end of the buffer: a truncated or malformed
// answer raises fb::Error, never a read past the end.
class InfoReader {
public:
    InfoReader(const unsigned char* data, size_t size) : m_data(data), m_size(size) {}
    explicit InfoReader(const std::vector<unsigned char>& buf) : InfoReader(buf.data(), buf.size()) {}

    bool atEnd() const { return m_pos >= m_size; }
    size_t position() const { return m_pos; }
    size_t remaining() const { return m_size - m_pos; }

    uint8_t byte();                 // one byte
    uint16_t length16();            // little-endian 2-byte length
    uint32_t uint32();              // little-endian 4-byte number
    int64_t integer(size_t bytes);  // little-endian signed number of 1 to 8 bytes
    std::string string(size_t bytes);
    std::string string16();         // 2-byte length followed by the text
    void skip(size_t bytes);

    // A database information item: tag, 2-byte length, value. Returns the tag and the
    // value's bytes; isc_info_end ends the buffer (tag returned, no value);
    // isc_info_truncated raises fb::Truncated.
    struct Item {
        uint8_t tag = 0;
        const unsigned char* value = nullptr;
        size_t length = 0;
        int64_t number() const;     // value read as a little-endian signed number
    };
    Item item();

private:
    void need(size_t bytes, const char* what) const;
    const unsigned char* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace fb
