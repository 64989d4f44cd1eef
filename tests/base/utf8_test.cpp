// UTF-8 decoding: well-formed text converts exactly; every kind of bad input reads as U+FFFD,
// one for each byte that starts no character, and never as a surrogate or an unpaired unit.
// UTF-16 encoding: good text goes back to the very bytes it came from; each unpaired surrogate
// becomes one U+FFFD.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives the converters with tables of text and expected results. Each row of the main table feeds
// one byte string to the UTF-16 conversion, the length count, the validity check and the log
// escaping, so the four have to agree about which bytes are bad. A second table goes from UTF-16
// to UTF-8 with unpaired surrogates, and the last test looks at single decoding steps by byte
// offset.
struct Utf8Case {
    const char* name;
    std::string text;
    std::u16string utf16;
    bool valid;
    std::string escaped;  // as the log writes it: bad bytes as \xNN
};

// The bad rows are sequences that plain bit arithmetic would accept: C0 AF would give U+002F, ED
// A0 80 the surrogate U+D800, and F4 90 80 80 the value 0x110000. Some literals are split in two
// because a hex escape would otherwise take the following A as another digit.
const Utf8Case kCases[] = {
    {"empty", "", u"", true, ""},
    {"ascii", "Pad 1", u"Pad 1", true, "Pad 1"},
    {"two bytes", "caf\xC3\xA9", u"caf\u00E9", true, "caf\xC3\xA9"},
    {"three bytes", "\xE2\x82\xAC", u"\u20AC", true, "\xE2\x82\xAC"},
    {"four bytes make a pair", "\xF0\x9F\x98\x80", u"\U0001F600", true, "\xF0\x9F\x98\x80"},
    {"last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true, "\xF4\x8F\xBF\xBF"},
    {"a real replacement character", "\xEF\xBF\xBD", u"\uFFFD", true, "\xEF\xBF\xBD"},
    {"lone continuation", "a\x80z", u"a\uFFFDz", false, R"(a\x80z)"},
    {"overlong two bytes", "\xC0\xAF", u"\uFFFD\uFFFD", false, R"(\xc0\xaf)"},
    {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false, R"(\xe0\x80\xaf)"},
    {"overlong four bytes", "\xF0\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false, R"(\xf0\x80\x80\x80)"},
    {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false, R"(\xed\xa0\x80)"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false, R"(\xf4\x90\x80\x80)"},
    {"lead byte F5", "\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false, R"(\xf5\x80\x80\x80)"},
    {"lead byte FF",
     "\xFF"
     "A",
     u"\uFFFDA", false, R"(\xffA)"},
    {"cut short at the end", "A\xE2\x82", u"A\uFFFD\uFFFD", false, R"(A\xe2\x82)"},
    {"cut short by a plain byte",
     "\xE2\x82"
     "A",
     u"\uFFFD\uFFFDA", false, R"(\xe2\x82A)"},
    {"four-byte lead then end", "\xF0", u"\uFFFD", false, R"(\xf0)"},
};

TEST(Utf8, DecodesGoodTextAndReplacesOrEscapesEachBadByte) {
    for (const Utf8Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vorlin::Utf8ToUtf16(c.text), c.utf16);
        // The length is counted in UTF-16 units: a four-byte character counts 2 and a bad byte
        // counts 1.
        EXPECT_EQ(vorlin::Utf16Length(c.text), c.utf16.size());
        EXPECT_EQ(vorlin::IsValidUtf8(c.text), c.valid);
        EXPECT_EQ(vorlin::EscapeInvalidUtf8(c.text), c.escaped);
        // Bad text cannot make the round trip: its bytes have become U+FFFD, which encodes as EF
        // BF BD.
        if (c.valid) {
            EXPECT_EQ(vorlin::Utf16ToUtf8(c.utf16), c.text) << "round trip";
        }
    }
}

TEST(Utf8, EncodesUtf16WithEachUnpairedSurrogateAsOneReplacement) {
    const struct {
        const char* name;
        std::u16string utf16;
        std::string text;
    } cases[] = {
        {"pair between plain units", u"a\U0001D11Ez", "a\xF0\x9D\x84\x9Ez"},
        {"lone high", u"a\xD800z", "a\xEF\xBF\xBDz"},
        {"lone low", u"a\xDC00z", "a\xEF\xBF\xBDz"},
        {"high at the end", u"a\xDBFF", "a\xEF\xBF\xBD"},
        {"low then high", u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"two highs then a low: the second pairs", u"\xD800\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(vorlin::Utf16ToUtf8(c.utf16), c.text) << c.name;
}

TEST(Utf8, DecodeReportsLengthAndValidity) {
    const std::string text = "\xE2\x82\xAC\xC3";
    vorlin::Utf8Character euro = vorlin::DecodeUtf8(text, 0);
    EXPECT_EQ(euro.codePoint, U'\u20AC');
    EXPECT_EQ(euro.length, 3u);
    EXPECT_TRUE(euro.valid);
    // Offset 3 is just past the three bytes of the euro sign, at a lead byte C3 whose continuation
    // byte is missing.
    vorlin::Utf8Character cut = vorlin::DecodeUtf8(text, 3);
    EXPECT_EQ(cut.codePoint, vorlin::kReplacementCharacter);
    // A failed decode still reports one byte, so a loop that steps by the length moves on and
    // replaces each bad byte separately.
    EXPECT_EQ(cut.length, 1u);
    EXPECT_FALSE(cut.valid);
}

}  // namespace
