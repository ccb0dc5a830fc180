// An independent model of what the program writes, for the fuzzers to check
// the real output against: International Morse code in dots and dashes,
// spelled out in words.
#ifndef VARNOLT_MORSE_MODEL_H
#define VARNOLT_MORSE_MODEL_H

#include <string>

inline const char *model_signals(unsigned char c)
{
    static const char *const LETTERS[26] = {
        ".-",   "-...", "-.-.", "-..",  ".",   "..-.", "--.",  "....", "..",
        ".---", "-.-",  ".-..", "--",   "-.",  "---",  ".--.", "--.-", ".-.",
        "...",  "-",    "..-",  "...-", ".--", "-..-", "-.--", "--..",
    };
    static const char *const DIGITS[10] = {
        "-----", ".----", "..---", "...--", "....-", ".....", "-....", "--...", "---..", "----.",
    };
    if (c >= 'a' && c <= 'z') {
        return LETTERS[c - 'a'];
    }
    if (c >= '0' && c <= '9') {
        return DIGITS[c - '0'];
    }
    return nullptr;
}

// The codes the program writes for a sentence, which ends at its first zero
// byte.
inline std::string model_codes(const std::string &sentence)
{
    std::string out;
    for (char c : sentence) {
        if (c == '\0') {
            break;
        }
        const char *signals = model_signals(static_cast<unsigned char>(c));
        if (signals == nullptr) {
            continue;
        }
        for (const char *s = signals; *s != '\0'; ++s) {
            if (s != signals) {
                out += '-';
            }
            out += *s == '.' ? "dit" : "dah";
        }
        out += "      ";
    }
    return out;
}

#endif
