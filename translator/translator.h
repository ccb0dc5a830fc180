// The program's entry routine: the welcome screen, then for ever a prompt for
// a sentence and a screen with the sentence in Morse code.
#ifndef VARNOLT_TRANSLATOR_H
#define VARNOLT_TRANSLATOR_H

// The count given to the line reader: a sentence keeps at most
// SENTENCE_LIMIT - 1 characters and its terminating zero byte.
constexpr int SENTENCE_LIMIT = 9999;

// Runs until the process is ended from outside, or ends it with status 0
// once standard input has ended at the start of a sentence, or with status 1
// as soon as its output cannot be written.
[[noreturn]] void run_translator();

#endif
