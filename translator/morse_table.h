// The code table: the 36 characters the program knows, their Morse codes
// spelled out in words, and the routine that writes a sentence in code.
#ifndef VARNOLT_MORSE_TABLE_H
#define VARNOLT_MORSE_TABLE_H

constexpr int CODE_COUNT = 36;
constexpr int CODE_SLOT = 30;

// Position k of code_letters names the character whose code is
// morse_codes[k]; code_letters is not a terminated string.
extern const char code_letters[CODE_COUNT];
extern const char morse_codes[CODE_COUNT][CODE_SLOT];
extern const char code_separator[];

// Writes to standard output, in whatever colour is in effect, the code of
// every known character of the zero-terminated sentence, each code followed
// by the separator; every other character writes nothing.
void translate_sentence(const char *sentence);

#endif
