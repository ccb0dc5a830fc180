/*
 * Checks the program's code table and the output of translate_sentence against a second table,
 * written here in dots and dashes. words_for spells a character's signals out as words, and
 * expected_output joins those words into what a whole sentence should give. translated runs the
 * real function with its output captured, so each test compares two strings built from separate
 * tables. Some expected strings are spelled out literally, which also guards against a mistake in
 * the helpers.
 */
#include "morse_table.h"
#include "stdout_capture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// International Morse code in dots and dashes, written out independently of
// the program's own table.
struct morse_case {
    char character;
    const char *signals;
};

// words_for searches by character and takes the first match, so the order here is free but a
// repeated character would be ignored.
constexpr morse_case INTERNATIONAL_MORSE[] = {
    {'a', ".-"},    {'b', "-..."},  {'c', "-.-."},  {'d', "-.."},   {'e', "."},     {'f', "..-."},
    {'g', "--."},   {'h', "...."},  {'i', ".."},    {'j', ".---"},  {'k', "-.-"},   {'l', ".-.."},
    {'m', "--"},    {'n', "-."},    {'o', "---"},   {'p', ".--."},  {'q', "--.-"},  {'r', ".-."},
    {'s', "..."},   {'t', "-"},     {'u', "..-"},   {'v', "...-"},  {'w', ".--"},   {'x', "-..-"},
    {'y', "-.--"},  {'z', "--.."},  {'0', "-----"}, {'1', ".----"}, {'2', "..---"}, {'3', "...--"},
    {'4', "....-"}, {'5', "....."}, {'6', "-...."}, {'7', "--..."}, {'8', "---.."}, {'9', "----."},
};

// The words for a character's signals, e.g. ".-" -> "dit-dah"; empty for a
// character without a code.
std::string words_for(char character)
{
    for (const morse_case &known : INTERNATIONAL_MORSE) {
        if (known.character != character) {
            continue;
        }
        std::string words;
        for (const char *s = known.signals; *s != '\0'; ++s) {
            // The hyphen goes between words only: "-." gives "dah", then "dah-", then "dah-dit".
            if (!words.empty()) {
                words += '-';
            }
            words += *s == '.' ? "dit" : "dah";
        }
        return words;
    }
    // Empty can stand for "no code" because every entry in the table has at least one signal.
    return "";
}

// What a sentence should write: each known character's words followed by
// six spaces, nothing for the rest.
std::string expected_output(const std::string &sentence)
{
    std::string out;
    for (char c : sentence) {
        std::string words = words_for(c);
        // Without this check an unknown character would still add six spaces.
        if (!words.empty()) {
            out += words + "      ";
        }
    }
    return out;
}

std::string translated(const std::string &sentence)
{
    // The sentence is passed as a C string, so a zero byte inside it would end it early, while
    // expected_output would carry on past it.
    return capture_stdout_to_file([&] { translate_sentence(sentence.c_str()); });
}

TEST(CodeTable, HoldsEveryCharacterWithItsCodeInOrder)
{
    const char order[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // The size less the terminating zero is 36. A mismatch stops the test here, before the loop
    // can index past the end of order.
    ASSERT_EQ(sizeof order - 1, static_cast<std::size_t>(CODE_COUNT));
    for (int k = 0; k < CODE_COUNT; ++k) {
        SCOPED_TRACE(order[k]);
        EXPECT_EQ(code_letters[k], order[k]);
        EXPECT_EQ(std::string(morse_codes[k]), words_for(order[k]));
    }
    EXPECT_STREQ(code_separator, "      ");
}

TEST(TranslateSentence, WritesEachSingleCharacterCode)
{
    for (const morse_case &known : INTERNATIONAL_MORSE) {
        SCOPED_TRACE(known.character);
        EXPECT_EQ(translated(std::string(1, known.character)),
                  words_for(known.character) + "      ");
    }
}

struct sentence_case {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    std::string sentence;
    std::string output;
};

// Keeps the test names short where the runner lists them.
void PrintTo(const sentence_case &c, std::ostream *os)
{
    *os << c.name;
}

class TranslateSentenceCases : public testing::TestWithParam<sentence_case> {};

TEST_P(TranslateSentenceCases, WritesExactlyTheCodes)
{
    EXPECT_EQ(translated(GetParam().sentence), GetParam().output);
}

std::string every_byte()
{
    std::string bytes;
    // Starts at 1 because a zero byte would end the sentence. The bytes rise in value, so the
    // digits come out before the letters.
    for (int b = 1; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    return bytes;
}

// In the longest case each '0' gives 19 characters and 6 spaces, so 30000 of them make 750000
// bytes, and the final "e" adds 9. That last, different code shows whether the end of the output
// was lost or repeated.
INSTANTIATE_TEST_SUITE_P(
    Sentences, TranslateSentenceCases,
    testing::Values(sentence_case{"sos", "sos",
                                  "dit-dit-dit      dah-dah-dah      dit-dit-dit      "},
                    sentence_case{"capitals_are_not_folded", "SOS", ""},
                    sentence_case{"mixed_case", "Sos", "dah-dah-dah      dit-dit-dit      "},
                    sentence_case{"spaces_write_nothing", "hi there", expected_output("hithere")},
                    sentence_case{"punctuation", "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\t\r", ""},
                    sentence_case{"bytes_above_127", "\x80\xe9\xff", ""},
                    sentence_case{"empty", "", ""},
                    sentence_case{"every_byte_value", every_byte(),
                                  expected_output("0123456789abcdefghijklmnopqrstuvwxyz")},
                    // Far more output than one write block holds.
                    sentence_case{"longer_than_one_block", std::string(30000, '0') + "e",
                                  expected_output(std::string(30000, '0') + "e")}),
    [](const testing::TestParamInfo<sentence_case> &info) { return info.param.name; });

TEST(TranslateSentence, KeepsNoStateBetweenCalls)
{
    EXPECT_EQ(translated("ab"), expected_output("ab"));
    // The same sentence again, then an empty one: codes left over from an earlier call would show
    // up in either result.
    EXPECT_EQ(translated("ab"), expected_output("ab"));
    EXPECT_EQ(translated(""), "");
}

} // namespace
