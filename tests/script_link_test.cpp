// A performance as a link: a script with its seed goes into a page's address
// and comes back the same, and every kind of bad address is a clear error.
// And the browser build's float reading and writing (strtof and snprintf)
// against the C++ library's, which the native builds use: a script written
// in one build reads back to the same floats in the other.
#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend/common/FloatText.h"
#include "platform/backend/common/ScriptLink.h"
#include "platform/backend/common/TouchScript.h"
#include "platform/ui/NSBundle.h"

namespace {

using platform::Script;
using platform::ScriptError;

Script parse(const std::string& text) {
    std::istringstream in(text);
    return platform::parseScript(in, "t.script");
}

// The demo performance with a seed: fingers, moves, many frames.
Script demo() {
    Script script = platform::loadScript(platform::resourcePath("demo", "script"));
    script.seed = 4294967295u;
    return script;
}

std::string base64url(std::string_view bytes) {
    constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    uint32_t word = 0;
    int bits = 0;
    for (const char c : bytes) {
        word = (word << 8) | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(word >> bits) & 63];
        }
    }
    if (bits > 0) {
        out += kAlphabet[(word << (6 - bits)) & 63];
    }
    return out;
}

// Raw deflate, as the links hold it.
std::string deflated(std::string_view text) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string exactly(const Script& script) {
    return platform::scriptText(script);
}

TEST(ScriptLinks, CarryTheScriptAndItsSeed) {
    const Script script = demo();
    const std::string link = platform::linkFor("https://example.org/carombox/", script);
    ASSERT_TRUE(link.starts_with("https://example.org/carombox/#play=")) << link;
    const Script back = platform::scriptFromLink(link);
    EXPECT_EQ(back.seed, script.seed);
    EXPECT_EQ(back.lastFrame, script.lastFrame);
    EXPECT_EQ(exactly(back), exactly(script));
    // Only base64url after the prefix: the address needs no escaping.
    const std::string payload = link.substr(link.find('=') + 1);
    EXPECT_EQ(payload.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                        "0123456789-_"),
              std::string::npos);
}

// A base's own fragment gives way to the performance; the fragment alone,
// with or without its '#', reads the same.
TEST(ScriptLinks, ReadFromTheFragmentInAnyForm) {
    const Script script = parse("# seed 7\n1 down a 1.5 2\n3 up a 1.5 2\n");
    const std::string link = platform::linkFor("http://127.0.0.1:8000/#play=old", script);
    EXPECT_EQ(link.find("old"), std::string::npos) << link;
    const std::string fragment = link.substr(link.find('#'));
    for (const std::string& form : {link, fragment, fragment.substr(1)}) {
        const Script back = platform::scriptFromLink(form);
        EXPECT_EQ(exactly(back), exactly(script)) << form;
        EXPECT_EQ(back.seed, 7u);
    }
}

// Every float a coordinate can be comes back bit for bit through a link.
TEST(ScriptLinks, KeepEveryBitOfTheCoordinates) {
    Script script;
    script.seed = 0;
    const float hard[] = {0.1f, 1.0f / 3.0f, std::nextafter(480.0f, 0.0f),
                          std::nextafter(0.0f, 1.0f), 319.99998f};
    int frame = 0;
    for (const float v : hard) {
        platform::ScriptEvent down;
        down.frame = ++frame;
        down.touches.push_back({"a", v, std::min(v, 320.0f), 0});
        platform::ScriptEvent up = down;
        up.phase = UITouchPhaseEnded;
        script.events.push_back(down);
        script.events.push_back(up);
    }
    const Script back = platform::scriptFromLink(platform::linkFor("", script));
    ASSERT_EQ(back.events.size(), script.events.size());
    for (std::size_t i = 0; i < script.events.size(); ++i) {
        EXPECT_EQ(std::bit_cast<uint32_t>(back.events[i].touches[0].x),
                  std::bit_cast<uint32_t>(script.events[i].touches[0].x));
    }
}

struct BadLink {
    const char* name;
    std::string link;
    const char* error;
};

void PrintTo(const BadLink& c, std::ostream* os) {
    *os << c.name;
}

class BadLinks : public testing::TestWithParam<BadLink> {};

TEST_P(BadLinks, AreErrorsSayingWhy) {
    try {
        const Script script = platform::scriptFromLink(GetParam().link);
        FAIL() << "read " << script.events.size() << " events";
    } catch (const ScriptError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().error);
    }
}

std::string good() {
    return platform::linkPayload(demo());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadLinks,
    testing::Values(
        BadLink{"NoFragment", "http://127.0.0.1/",
                "link: the address holds no performance (it has no #play=)"},
        BadLink{"OtherFragment", "http://127.0.0.1/#settings",
                "link: the address holds no performance (it has no #play=)"},
        BadLink{"EmptyPayload", "#play=", "link: the address holds no performance after #play="},
        BadLink{"NotBase64url", "#play=abc+def",
                "link: character 4 of the performance, '+', is not base64url (A-Z a-z 0-9 - _)"},
        BadLink{"Escaped", "#play=ab%20cd",
                "link: character 3 of the performance, '%', is not base64url (A-Z a-z 0-9 - _)"},
        // Cut at a character that leaves six bits over, and cut mid-stream.
        BadLink{"CutToALoneCharacter", "#play=" + good().substr(0, 41),
                "link: the performance is cut short (a part of the address is missing)"},
        BadLink{"CutShort", "#play=" + good().substr(0, good().size() / 2),
                "link: the performance is cut short (a part of the address is missing)"},
        BadLink{"NotDeflate", "#play=" + base64url("\xff\xff\xff\xff"),
                "link: the performance is damaged (invalid block type)"},
        BadLink{"BytesAfterTheEnd", "#play=" + base64url(deflated("1 down a 1 2\n") + "xyz"),
                "link: the performance is damaged (bytes after its end)"},
        BadLink{"InflatesPastTheLimit", "#play=" + base64url(deflated(std::string(17 << 20, '#'))),
                "link: the performance is larger than 16 MiB, the most a script may hold"},
        BadLink{"BadScriptLine",
                "#play=" + base64url(deflated("# seed 3\n1 down a 1 2\n2 jump a\n")),
                "link:3: unknown event 'jump' (expected down, move, up, cancel, resign or "
                "activate)"},
        BadLink{"BadSeed", "#play=" + base64url(deflated("# seed -1\n")),
                "link:1: bad seed line '# seed -1': expected '# seed N', N a whole number from 0 "
                "to 4294967295 and nothing after it"}),
    [](const auto& info) { return std::string(info.param.name); });

// The browser build reads and writes floats through the portable pair: it
// reads every text the native writer writes to the same float, and what it
// writes is the native text itself, for floats across the whole screen and
// the hard ones.
TEST(PortableFloatText, MatchesTheLibrarysShortestText) {
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 0.1f,
                                 1.0f / 3.0f,
                                 100.0f,
                                 1e-5f,
                                 123456792.0f,
                                 std::nextafter(0.0f, 1.0f),
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::max(),
                                 1e30f,
                                 5e-5f,
                                 0.001f};
    // Every 9973rd float from 0 to 480 (over a hundred thousand), and its negative.
    for (uint32_t bits = 0; std::bit_cast<float>(bits) <= 480.0f; bits += 9973) {
        values.push_back(std::bit_cast<float>(bits));
        values.push_back(-std::bit_cast<float>(bits));
    }
    for (const float v : values) {
        char a[64], b[64];
        const char* endA = platform::writeFloat(a, v, false);
        const char* endB = platform::portable::writeFloat(b, v, false);
        ASSERT_TRUE(endA && endB);
        const std::string_view native(a, std::size_t(endA - a)), portable(b, std::size_t(endB - b));
        ASSERT_EQ(portable, native) << std::bit_cast<uint32_t>(v);
        const std::optional<float> back = platform::portable::readFloat(native);
        ASSERT_TRUE(back) << native;
        ASSERT_EQ(std::bit_cast<uint32_t>(*back), std::bit_cast<uint32_t>(v)) << native;
        endA = platform::writeFloat(a, v, true);
        endB = platform::portable::writeFloat(b, v, true);
        ASSERT_EQ(std::string_view(b, std::size_t(endB - b)),
                  std::string_view(a, std::size_t(endA - a)))
            << std::bit_cast<uint32_t>(v);
    }
}

// Both readers take and refuse the same texts, and give the same floats.
TEST(PortableFloatText, ReadsWhatTheLibraryReads) {
    const char* texts[] = {"1",     "1.",  ".5",      "-.5",       "0.1",          "1e3",  "1E-3",
                           "1e+3",  "-0",  "480",     "479.99997", "3.4028235e38", "1e39", "1e-50",
                           "1e-45", "",    ".",       "-",         "+1",           " 1",   "1 ",
                           "1e",    "1e+", "0x10",    "inf",       "nan",          "1,5",  "1.5.",
                           "--1",   "e5",  "00012.50"};
    for (const char* t : texts) {
        const std::optional<float> native = platform::readFloat(t);
        const std::optional<float> portable = platform::portable::readFloat(t);
        ASSERT_EQ(portable.has_value(), native.has_value()) << "'" << t << "'";
        if (native) {
            EXPECT_EQ(std::bit_cast<uint32_t>(*portable), std::bit_cast<uint32_t>(*native)) << t;
        }
    }
}

}  // namespace
