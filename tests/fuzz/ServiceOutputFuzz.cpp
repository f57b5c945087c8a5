// Output of a started service: the answers to output reads, and the output bytes split
// into lines, which must come out the same however the bytes arrive.
#include "fb/Error.h"
#include "fb/Service.h"
#include "fuzz/FuzzTargets.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

size_t count(std::string_view bytes, std::string_view what)
{
    size_t n = 0;
    for (size_t at = bytes.find(what); at != std::string_view::npos; at = bytes.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

int fuzz::serviceOutput(const uint8_t* data, size_t size)
{
    try {
        fb::parseOutputAnswer(std::vector<unsigned char>(data, data + size));
    } catch (const fb::Error&) {
    }
    if (size < 2)
        return 0;
    // The first two bytes say where the output is cut in two pieces; the rest is the output.
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    const size_t cut = (data[0] | (size_t(data[1]) << 8)) % (bytes.size() + 1);

    std::string rest;
    const std::vector<std::string> whole = fb::splitOutputLines(rest, bytes);
    std::string restOfPieces;
    std::vector<std::string> pieces = fb::splitOutputLines(restOfPieces, bytes.substr(0, cut));
    for (std::string& line : fb::splitOutputLines(restOfPieces, bytes.substr(cut)))
        pieces.push_back(std::move(line));
    if (pieces != whole || restOfPieces != rest)
        fault("the lines depend on where the output was cut");

    // Nothing is lost or added but the line breaks ("\n" or "\r\n").
    size_t kept = rest.size();
    for (const std::string& line : whole)
        kept += line.size();
    if (whole.size() != count(bytes, "\n") || kept + whole.size() + count(bytes, "\r\n") != bytes.size())
        fault("the lines and the rest do not add up to the output");
    return 0;
}
