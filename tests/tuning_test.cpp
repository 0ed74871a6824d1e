// Scales for the string: Scala files and keyboard mappings read (good and
// malformed), the built-in scales, roots, and snapping nearest, down and up.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/kit/Tuning.h"

namespace {

using platform::KeyboardMapping;
using platform::parseKbm;
using platform::parseScl;
using platform::ScalaScale;
using platform::Snap;
using platform::Tuning;
using platform::TuningError;

// The interval from b up to a, so its sign depends on the argument order: cents(3, 2) is about
// 701.955 and cents(2, 3) is its negative. Both frequencies must be above zero for the logarithm
// to be finite.
double cents(double a, double b) {
    return 1200.0 * std::log2(a / b);
}

// The expected degrees end with the period and leave out the implicit 1/1, so their count equals
// the number of notes the text announces.
struct GoodScl {
    const char* name;
    const char* text;
    std::vector<double> cents;
};

class WellFormedScl : public ::testing::TestWithParam<GoodScl> {};

TEST_P(WellFormedScl, ReadsItsDegreesInCents) {
    const ScalaScale s = parseScl(GetParam().text, "t.scl");
    // This has to stop the test on a mismatch, because the loop indexes both vectors by the size
    // of the first.
    ASSERT_EQ(s.cents.size(), GetParam().cents.size());
    for (std::size_t i = 0; i < s.cents.size(); ++i) {
        EXPECT_NEAR(s.cents[i], GetParam().cents[i], 1e-9) << i;
    }
}

// The rows also pin the reader's leniencies: a space before the count, words after a pitch, a bare
// "2" read as 2/1 (1200 cents), "600." with no digit after the point, and an empty description
// that still takes up a line. A degree may lie below 1/1, as -50.0 does, as long as the last one
// is above it. The lambda's names become part of the test names, so they must be unique and hold
// no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, WellFormedScl,
    ::testing::Values(
        GoodScl{"CentsAndRatios",
                "! a comment\nmixed\n 3\n100.0\n3/2 the fifth\n2\n",
                {100.0, 701.955000865387, 1200.0}},
        GoodScl{"EmptyDescriptionCrlf", "\r\n2\r\n! inside\r\n600.\r\n1200.0\r\n", {600.0, 1200.0}},
        GoodScl{"SignedCentsAndTrailingBlank", "x\n2\n-50.0\n+1200.0\n\n\n", {-50.0, 1200.0}},
        GoodScl{"NonOctavePeriod",
                "Bohlen-Pierce\n2\n27/25\n3/1\n",
                {133.23757486649274, 1901.9550008653873}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadScl {
    const char* name;
    const char* text;
    const char* message;  // what() in full
};

class MalformedScl : public ::testing::TestWithParam<BadScl> {};

TEST_P(MalformedScl, NamesTheFileAndLine) {
    try {
        // The file name given here is the prefix of the messages in the table, so the two must
        // change together.
        parseScl(GetParam().text, "bad.scl");
        FAIL() << "accepted";
    } catch (const TuningError& e) {
        // The conversion to std::string makes this compare text; two char pointers would be
        // compared by address.
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

// Line numbers count from 1 and include comment lines, and a missing line is reported as the one
// after the last: "NoCount" holds two lines and fails at 3. A blank line fails where a pitch is
// still due, while blank lines after the last note are accepted in the well-formed table. "3/0"
// has the form of a ratio and gets the ratio message, whereas the sign in "-3/2" makes it no pitch
// at all.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedScl,
    ::testing::Values(
        BadScl{"Empty", "", "bad.scl:1: the file ends before its description line"},
        BadScl{"NoCount", "! only\ndesc\n", "bad.scl:3: the file ends before the number of notes"},
        BadScl{"BadCount", "d\nthree\n",
               "bad.scl:2: 'three' is not a number of notes from 1 to 4096"},
        BadScl{"ZeroNotes", "d\n0\n", "bad.scl:2: '0' is not a number of notes from 1 to 4096"},
        BadScl{"TooFewNotes", "d\n3\n100.0\n2/1\n",
               "bad.scl:5: the file ends after 2 of its 3 notes"},
        BadScl{"NotAPitch", "d\n1\nfifth\n",
               "bad.scl:3: 'fifth' is neither cents (with a '.') nor a ratio such as 3/2"},
        BadScl{"BadCents", "d\n1\n1.2.3\n", "bad.scl:3: '1.2.3' is not a number of cents"},
        BadScl{"ZeroDenominator", "d\n1\n3/0\n",
               "bad.scl:3: '3/0' is not a ratio of two positive whole numbers"},
        BadScl{"NegativeRatio", "d\n1\n-3/2\n",
               "bad.scl:3: '-3/2' is neither cents (with a '.') nor a ratio such as 3/2"},
        BadScl{"BlankPitchLine", "d\n2\n100.0\n\n1200.0\n",
               "bad.scl:4: a blank line where note 2 was expected"},
        BadScl{"PeriodNotAbove", "d\n2\n100.0\n1/1\n",
               "bad.scl:4: the last note, the period at which the scale repeats, is not above "
               "1/1"},
        BadScl{"ExtraNotes", "d\n1\n2/1\n3/1\n",
               "bad.scl:4: more notes than the 1 the file announces"}),
    [](const auto& info) { return std::string(info.param.name); });

// Twelve equal steps from a file are the built-in chromatic scale, note for
// note over the string's whole range, with the implicit 1/1 on the root.
TEST(Tuning, TwelveToneFileIsChromatic) {
    std::string text = "12-tone equal temperament\n12\n";
    for (int i = 1; i <= 12; ++i) {
        // The ".0" matters: a pitch with a point is cents, while a plain "100" would be read as
        // the ratio 100/1.
        text += std::to_string(100 * i) + ".0\n";
    }
    const double root = *platform::rootFrequency("C4");
    const Tuning fromFile = Tuning::scala(parseScl(text, "12.scl"), root, 200.0, 15000.0);
    const Tuning builtIn = Tuning::builtIn("chromatic", root, 200.0, 15000.0);
    ASSERT_EQ(fromFile.notes().size(), builtIn.notes().size());
    // 200 to 15000 Hz spans log2(75), about 6.23 octaves or 74 semitones. The floor of 70 keeps
    // the loop below from passing on two lists that are equal but nearly empty.
    ASSERT_GT(fromFile.notes().size(), 70u);
    for (std::size_t i = 0; i < builtIn.notes().size(); ++i) {
        EXPECT_NEAR(cents(fromFile.notes()[i], builtIn.notes()[i]), 0.0, 1e-6);
    }
    // A4 is nine semitones, 900 cents, above the C4 root, so it is itself a note and must come
    // back unchanged.
    EXPECT_NEAR(fromFile.snap(440.0, Snap::Nearest), 440.0, 1e-9);
}

// A period other than the octave repeats there: 3/1 in thirteen steps.
TEST(Tuning, NonOctavePeriodRepeatsAtItsPeriod) {
    std::string text = "BP\n13\n";
    for (int i = 1; i <= 12; ++i) {
        // std::to_string rounds to six decimals, which does no harm here: the loop below compares
        // the same degree one period apart, so the rounding cancels. The period itself is written
        // as 3/1 and stays exact.
        text += std::to_string(1901.955 * i / 13.0) + "\n";
    }
    text += "3/1\n";
    const Tuning t = Tuning::scala(parseScl(text, "bp.scl"), 300.0, 200.0, 15000.0);
    const std::vector<double>& n = t.notes();
    // Adding 13 to i, rather than taking it from the unsigned size, avoids a wrap to a huge bound
    // when there are fewer than 13 notes.
    for (std::size_t i = 0; i + 13 < n.size(); ++i) {
        EXPECT_NEAR(cents(n[i + 13], n[i]), 1901.9550008653873, 1e-6);
    }
    EXPECT_NEAR(t.snap(900.0, Snap::Nearest), 900.0, 1e-9);  // 3/1 above the root
}

TEST(Tuning, BuiltInScalesOnARoot) {
    const double lo = 200.0, hi = 15000.0;
    // Steps are in semitones from each note to the next. Each row adds up to 12, so its last step
    // lands on the root an octave higher.
    const struct {
        const char* name;
        std::vector<int> steps;
    } scales[] = {{"major", {2, 2, 1, 2, 2, 2, 1}},
                  {"minor", {2, 1, 2, 2, 1, 2, 2}},
                  {"major-pentatonic", {2, 2, 3, 2, 3}},
                  {"minor-pentatonic", {3, 2, 2, 3, 2}}};
    const double a = *platform::rootFrequency("A");
    for (const auto& s : scales) {
        const Tuning t = Tuning::builtIn(s.name, a, lo, hi);
        const std::vector<double>& n = t.notes();
        // The root is looked up within a tolerance because the notes are computed and may differ
        // from 440 in the last bits.
        const auto root = std::find_if(n.begin(), n.end(),
                                       [](double f) { return std::abs(cents(f, 440.0)) < 1e-6; });
        // The loop reads up to seven notes past this iterator, so a missing root must end the test
        // first. With the root found, the octave up to 880 Hz lies well inside the range.
        ASSERT_NE(root, n.end()) << s.name;
        for (std::size_t i = 0; i < s.steps.size(); ++i) {
            EXPECT_NEAR(cents(root[i + 1], root[i]), 100.0 * s.steps[i], 1e-6) << s.name << i;
        }
        EXPECT_GE(n.front(), lo);
        EXPECT_LE(n.back(), hi);
    }
    EXPECT_THROW(Tuning::builtIn("dorian", a, lo, hi), TuningError);
}

TEST(Tuning, SnapsNearestDownAndUp) {
    const Tuning t =
        Tuning::builtIn("major-pentatonic", *platform::rootFrequency("C4"), 200.0, 2000.0);
    const double c4 = *platform::rootFrequency("C4"), d4 = *platform::rootFrequency("D4");
    // C4 and D4 are neighbours in this scale, 200 cents apart. 40 cents up is therefore nearer C4,
    // and 110 cents up, about 278.8 Hz, is just nearer D4.
    const double justAbove = c4 * std::exp2(40.0 / 1200.0);
    const double pastHalf = c4 * std::exp2(110.0 / 1200.0);
    EXPECT_DOUBLE_EQ(t.snap(justAbove, Snap::Nearest), c4);
    EXPECT_DOUBLE_EQ(t.snap(pastHalf, Snap::Nearest), d4);
    EXPECT_DOUBLE_EQ(t.snap(pastHalf, Snap::Down), c4);
    EXPECT_DOUBLE_EQ(t.snap(justAbove, Snap::Up), d4);
    // On a note, every mode keeps it; past either end, the outermost note.
    for (const Snap mode : {Snap::Nearest, Snap::Down, Snap::Up}) {
        // The input is a hair above D4, as rounding might leave it. Snapping up must still count
        // it as D4 instead of moving on to E4.
        EXPECT_DOUBLE_EQ(t.snap(d4 * (1.0 + 1e-12), mode), d4);
        EXPECT_DOUBLE_EQ(t.snap(10.0, mode), t.notes().front());
        EXPECT_DOUBLE_EQ(t.snap(1e5, mode), t.notes().back());
    }
}

TEST(Tuning, RootsAreNotesOrFrequencies) {
    // A name without an octave means octave 4, so "E#" is the pitch of F4. Letters may be in
    // either case, and the whole text must be used up, which is why "A4x" is refused. Zero can
    // stand for a refusal because "0" is itself a refused root.
    const struct {
        const char* text;
        double hz;  // 0: refused
    } roots[] = {{"A4", 440.0},
                 {"A", 440.0},
                 {"C4", 261.6255653},
                 {"c#3", 138.5913155},
                 {"Bb2", 116.5409404},
                 {"E#", 349.2282315},
                 {"432", 432.0},
                 {"261.63", 261.63},
                 {"H", 0},
                 {"A10", 0},
                 {"0", 0},
                 {"", 0},
                 {"A4x", 0},
                 {"-440", 0}};
    for (const auto& r : roots) {
        const std::optional<double> hz = platform::rootFrequency(r.text);
        if (r.hz == 0) {
            EXPECT_FALSE(hz) << r.text;
        } else {
            // A refused root ends the test here, before the empty optional would be dereferenced.
            ASSERT_TRUE(hz) << r.text;
            EXPECT_NEAR(*hz, r.hz, 1e-6) << r.text;
        }
    }
}

// A mapping of a 12-note scale's white keys only, A4 at 432 Hz.
constexpr const char* kWhiteKeys =
    "! white keys\n12\n0\n127\n60\n69\n432.0\n12\n"
    "0\nx\n2\nx\n4\n5\nx\n7\nx\n9\nx\n11\n";

TEST(Tuning, MappingSetsKeysAndReference) {
    std::string scl = "12\n12\n";
    for (int i = 1; i <= 12; ++i) {
        scl += std::to_string(100 * i) + ".0\n";
    }
    // Key 60 carries the map's first entry, so reference key 69 falls on entry 9, degree 9, 900
    // cents up. Fixing it at 432 Hz puts degree 0 on key 60 at about 256.87 Hz.
    const KeyboardMapping m = parseKbm(kWhiteKeys, "w.kbm");
    EXPECT_EQ(m.map.size(), 12u);
    // The upper limit cuts the list after key 95, about 1940 Hz, as key 96 would sound at about
    // 2055 Hz.
    const Tuning t = Tuning::mapped(parseScl(scl, "12.scl"), m, 200.0, 2000.0, "w.kbm");
    // A at 432, and only white keys: C is 9 semitones below A, C# is not there.
    EXPECT_NEAR(t.snap(433.0, Snap::Nearest), 432.0, 1e-9);
    const double c = 432.0 * std::exp2(-9.0 / 12.0);
    EXPECT_NEAR(t.snap(c * std::exp2(90.0 / 1200.0), Snap::Down), c, 1e-9);
    // C4 to B6 (keys 60 to 95), and A3 and B3: G3 is below 200 Hz.
    EXPECT_EQ(t.notes().size(), 7u * 3u + 2u);
}

TEST(Tuning, MappingErrorsNameTheFileAndLine) {
    // Each line is checked as it is read: the third text stops after its third line, yet the error
    // is about the order of the keys and not about the file ending.
    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"12\n0\n127\n60\n69\n", "m.kbm:6: the file ends before the reference frequency"},
        {"12\n0\n200\n60\n69\n440.0\n12\n",
         "m.kbm:3: '200' is not the last key, a key from 0 to "
         "127"},
        {"12\n60\n10\n", "m.kbm:3: the last key is below the first"},
        {"1\n0\n127\n60\n69\n0.0\n1\n0\n",
         "m.kbm:6: '0.0' is not a frequency in Hz from 1 to 100000"},
        {"1\n0\n127\n60\n69\n440.0\n1\ny\n",
         "m.kbm:8: 'y' is neither a scale degree nor x (an unmapped key)"},
        {"1\n0\n127\n60\n69\n440.0\n1\n0\n0\n",
         "m.kbm:9: more map entries than the 1 the file "
         "announces"},
    };
    for (const auto& b : bad) {
        try {
            parseKbm(b.text, "m.kbm");
            // Unlike FAIL, this does not return, so the remaining rows still run after one is
            // wrongly accepted.
            ADD_FAILURE() << "accepted: " << b.text;
        } catch (const TuningError& e) {
            EXPECT_EQ(std::string(e.what()), b.message);
        }
    }
    // The reference key unmapped: the mapping cannot say what sounds.
    const ScalaScale octave = parseScl("o\n1\n2/1\n", "o.scl");
    // Reference key 61 is one above key 60 and so falls on the second entry, the x. Parsing
    // accepts this and stays outside the try block; the error belongs to the next step.
    const KeyboardMapping m = parseKbm("2\n0\n127\n60\n61\n440.0\n1\n0\nx\n", "m.kbm");
    try {
        Tuning::mapped(octave, m, 200.0, 2000.0, "m.kbm");
        ADD_FAILURE() << "accepted an unmapped reference key";
    } catch (const TuningError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "m.kbm:5: the reference key 61 is unmapped, so it cannot set the frequencies");
    }
}

}  // namespace
