"""The program's own texts and an independent spelling of Morse code, shared
by the end-to-end tests."""

WELCOME = b"Welcome to VARNOLT by Kestrelvane.\n"
INSTRUCTIONS = (b"To use this program, just type a sentence, press enter, \n"
                b"and VARNOLT will output what the morse equivelant is.\n")
CONTINUE_PROMPT = b"\n\n\nPress enter to continue...\n"
SENTENCE_PROMPT = b"Enter sentence(ctrl+c to quit):\n"
SHOW_PROMPT = b"Press enter to see morse version.\n"
CODE_SCREEN_TOP = b"\n\n\n"
SEPARATOR = b"      "

SENTENCE_KEPT = 9998

MORSE = {
    "a": ".-", "b": "-...", "c": "-.-.", "d": "-..", "e": ".", "f": "..-.",
    "g": "--.", "h": "....", "i": "..", "j": ".---", "k": "-.-", "l": ".-..",
    "m": "--", "n": "-.", "o": "---", "p": ".--.", "q": "--.-", "r": ".-.",
    "s": "...", "t": "-", "u": "..-", "v": "...-", "w": ".--", "x": "-..-",
    "y": "-.--", "z": "--..", "0": "-----", "1": ".----", "2": "..---",
    "3": "...--", "4": "....-", "5": ".....", "6": "-....", "7": "--...",
    "8": "---..", "9": "----.",
}

WORDS = {ord(c): "-".join("dit" if s == "." else "dah" for s in signals)
         .encode() + SEPARATOR for c, signals in MORSE.items()}


def codes(sentence: bytes) -> bytes:
    """What the code screen shows for a stored sentence."""
    sentence = sentence.split(b"\0", 1)[0]
    return b"".join(WORDS.get(b, b"") for b in sentence)


def welcome() -> bytes:
    return WELCOME + INSTRUCTIONS + CONTINUE_PROMPT


# The session the release's tests run each installed or unpacked program
# through: two sentences, each with its codes shown and left.
SESSION = b"\nsos\n\nhi there\n\n\n"
# A session of every character: the alphabet in both cases, every digit,
# and a line of every byte value but the newline that ends it (NUL last,
# as it ends what is kept of a sentence), each with its codes shown and
# left: what each processor's packaged program is run through, so that a
# code one processor alone gets wrong shows.
EVERY_CHARACTER = b"\n" + b"".join(line + b"\n\n\n" for line in [
    b"abcdefghijklmnopqrstuvwxyz", b"ABCDEFGHIJKLMNOPQRSTUVWXYZ", b"0123456789",
    bytes(b for b in range(1, 256) if b != ord("\n")) + b"\0"])


def transcript(stdin: bytes) -> bytes:
    """Everything the program writes for a whole standard input, when its
    output is not a terminal: a model written from the program's rules, not
    from its code."""
    at = 0
    out = [welcome()]

    def pause():
        nonlocal at
        if at < len(stdin):
            out.append(stdin[at:at + 1] + b"\n")
            at += 1

    def line():
        nonlocal at
        end = stdin.find(b"\n", at)
        end = len(stdin) if end < 0 else end
        kept = stdin[at:min(end, at + SENTENCE_KEPT)]
        at = min(end + 1, len(stdin))
        return kept

    pause()
    while True:
        out.append(SENTENCE_PROMPT)
        if at == len(stdin):
            return b"".join(out)
        sentence = line()
        out.append(SHOW_PROMPT)
        pause()
        out.append(CODE_SCREEN_TOP + codes(sentence))
        pause()
