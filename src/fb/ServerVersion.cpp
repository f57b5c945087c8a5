#include "fb/ServerVersion.h"

#include <array>
#include <cctype>

namespace fb {

namespace {

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Up to `count` numbers separated by dots from `pos`; how many were read. A number of more
// than nine digits is no version number.
size_t readNumbers(std::string_view s, size_t pos, int* numbers, size_t count)
{
    size_t got = 0;
    while (got < count && pos < s.size() && isDigit(s[pos])) {
        int value = 0;
        size_t digits = 0;
        for (; pos < s.size() && isDigit(s[pos]); ++pos, ++digits) {
            if (digits == 9)
                return got;
            value = value * 10 + (s[pos] - '0');
        }
        numbers[got++] = value;
        if (pos + 1 < s.size() && s[pos] == '.' && isDigit(s[pos + 1]))
            ++pos;
        else
            break;
    }
    return got;
}

// Where the numbers of "LI-V5.0.4.1812" begin: after the platform, the dash and the kind of
// build; or at the start of a text that is numbers only ("5.0.4", as the engine's context
// variable gives them).
size_t numbersStart(std::string_view s)
{
    if (!s.empty() && isDigit(s[0]))
        return 0;
    for (size_t i = 2; i + 2 < s.size(); ++i)
        if (s[i] == '-' && isLetter(s[i - 1]) && isLetter(s[i - 2]) && isLetter(s[i + 1]) && isDigit(s[i + 2]))
            return i + 2;
    return std::string_view::npos;
}

} // namespace

ServerVersion parseServerVersion(std::string_view text)
{
    ServerVersion v;
    v.text = std::string(text);
    const size_t start = numbersStart(text);
    if (start == std::string_view::npos)
        return v;
    std::array<int, 4> n{};
    if (readNumbers(text, start, n.data(), n.size()) < 2 || n[0] == 0)
        return v;
    v.major = n[0];
    v.minor = n[1];
    v.release = n[2];
    v.build = n[3];
    constexpr std::string_view product = "Firebird ";
    const size_t name = text.find(product);
    std::array<int, 2> named{};
    if (name != std::string_view::npos
        && readNumbers(text, name + product.size(), named.data(), named.size()) == 2 && named[0] > 0) {
        v.major = named[0];
        v.minor = named[1];
    }
    return v;
}

} // namespace fb
