// Service output without a server: the answers of output reads and the splitting of the
// output into lines, however the server cut it into pieces.
#include "fb/Error.h"
#include "fb/Service.h"

#include <firebird/Interface.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Builds one answer: the output item with a two-byte length, low byte first, then its data, the
// given marks and the end mark. Without marks the end mark follows the data directly, which is a
// case of its own for the parser.
Bytes answer(const std::string& data, std::vector<unsigned char> marks)
{
    Bytes b = {isc_info_svc_to_eof, static_cast<unsigned char>(data.size() & 0xFF),
               static_cast<unsigned char>(data.size() >> 8)};
    for (char c : data)
        b.push_back(static_cast<unsigned char>(c));
    for (unsigned char m : marks)
        b.push_back(m);
    b.push_back(isc_info_end);
    return b;
}

// Splits `text` fed in pieces of the given sizes (the rest as the last piece); the
// unfinished text at the end becomes a last line, as at the end of a service's output.
std::vector<std::string> splitInPieces(const std::string& text, const std::vector<size_t>& sizes)
{
    // Carries the text after the last line break from one call of splitOutputLines to the next, so
    // it has to outlive the single pieces.
    std::string unfinished;
    std::vector<std::string> lines;
    size_t at = 0;
    auto feed = [&](size_t n) {
        for (std::string& l : fb::splitOutputLines(unfinished, std::string_view(text).substr(at, n)))
            lines.push_back(std::move(l));
        at += n;
    };
    // The limit keeps the position from passing the end of the text, where substr would throw; at
    // the end itself it gives an empty piece.
    for (size_t n : sizes)
        feed(std::min(n, text.size() - at));
    // With no sizes given this feeds the whole text at once, and after a full split it feeds an
    // empty piece, which must change nothing.
    feed(text.size() - at);
    if (!unfinished.empty())
        lines.push_back(unfinished);
    return lines;
}

} // namespace

TEST(ServiceOutput, AnswersTellDataAndTheEndOfOutput)
{
    struct Case {
        const char* what;
        Bytes bytes;
        std::string data;
        bool finished;
    };
    // Output counts as finished when there is neither data nor a mark. An answer with "last\n" and
    // no mark is therefore not yet the end; the empty one after it is.
    const Case cases[] = {
        {"a full answer, more follows", answer("line\n", {isc_info_truncated}), "line\n", false},
        {"nothing new yet", answer("", {isc_info_data_not_ready}), "", false},
        {"the wait ran out", answer("", {isc_info_svc_timeout}), "", false},
        {"the wait ran out with some output", answer("par", {isc_info_svc_timeout}), "par", false},
        {"the last output of an ended service", answer("last\n", {}), "last\n", false},
        {"no output and no mark: the end", answer("", {}), "", true},
    };
    for (const Case& c : cases) {
        fb::OutputAnswer a = fb::parseOutputAnswer(c.bytes);
        EXPECT_EQ(a.data, c.data) << c.what;
        EXPECT_EQ(a.finished, c.finished) << c.what;
    }

    const Bytes whole = answer("abc\n", {isc_info_truncated});
    // The answer has 9 bytes, so the longest prefix, 8 bytes, lacks just the end mark and must
    // still be refused.
    for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_THROW(fb::parseOutputAnswer(Bytes(whole.begin(), whole.begin() + static_cast<long>(n))), fb::Error)
            << "prefix of " << n << " bytes was accepted";
    EXPECT_THROW(fb::parseOutputAnswer({isc_info_svc_line, 0, 0, isc_info_end}), fb::Error);
    EXPECT_THROW(fb::parseOutputAnswer({isc_info_end}), fb::Error) << "an answer without output";
}

TEST(ServiceOutput, LinesAreTheSameWhereverThePiecesEnd)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    };
    // A CR is dropped only directly before an LF. When a piece ends in CR, the next one decides
    // whether it belongs to the line, which is why "a\r\n" cut in the middle must still give "a".
    // The text with a zero byte needs its length spelled out, or the string would end there.
    const Case cases[] = {
        {"nothing", "", {}},
        {"one line", "one\n", {"one"}},
        {"LF and CR LF", "a\r\nb\nc\r\n", {"a", "b", "c"}},
        {"empty lines stay", "\n\nx\n\n", {"", "", "x", ""}},
        {"blanks and tabs stay", "  \tGstat \n\t 0 - 19% = 1\n", {"  \tGstat ", "\t 0 - 19% = 1"}},
        {"a lone CR is no break", "a\rb\n", {"a\rb"}},
        {"CR CR LF loses one CR", "a\r\r\n", {"a\r"}},
        {"an unfinished last line", "a\nlast", {"a", "last"}},
        {"a CR at the very end stays", "a\r", {"a\r"}},
        {"bytes that are no text", std::string("\0\xff\xfe\n\x80", 5), {std::string("\0\xff\xfe", 3), "\x80"}},
        {"UTF-8", "Grüße\nÄ\n", {"Grüße", "Ä"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(splitInPieces(c.text, {}), c.lines);
        // Every cut into two pieces, and byte by byte.
        for (size_t cut = 0; cut <= c.text.size(); ++cut)
            EXPECT_EQ(splitInPieces(c.text, {cut}), c.lines) << "cut at " << cut;
        // One size of 1 per byte puts every possible cut into a single run, including those
        // between CR and LF and inside a UTF-8 letter.
        EXPECT_EQ(splitInPieces(c.text, std::vector<size_t>(c.text.size(), 1)), c.lines);
    }
}
