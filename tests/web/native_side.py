"""What the web page's tests (page_test.mjs) take from the program's own
tests, so that each fact stays stated once:

    native_side.py screens SENTENCE...
        the rows of the welcome, the prompts, and the code screen of each
        sentence with its cursor, as JSON
    native_side.py pty PROGRAM
        runs PROGRAM on a real pseudo-terminal and types into it the steps
        read as JSON from standard input, [[BYTES_BEFORE, KEYS], ...]: each
        step's keys once the program has written BYTES_BEFORE bytes (the
        page's count at that step); prints what the terminal received, in
        base64, and the program's exit status, as JSON"""

import base64
import json
import sys

from pty_terminal import Terminal
import terminal_test


def screens(sentences):
    return {
        "welcome": terminal_test.WELCOME_ROWS,
        "continue": terminal_test.T3,
        "prompt": terminal_test.T4,
        "show": terminal_test.T5,
        "codes": {sentence: terminal_test.code_screen(sentence.encode())
                  for sentence in sentences},
    }


def pty_run(program, steps):
    term = Terminal([program])
    try:
        for before, keys in steps:
            term.wait_for(lambda t: len(t.raw) >= before,
                          "the %d bytes the page had before %r" % (before, keys))
            term.type(keys.encode())
        status = term.wait_exit()
        return {"raw": base64.b64encode(bytes(term.raw)).decode(), "status": status}
    finally:
        term.close()


if __name__ == "__main__":
    if sys.argv[1] == "screens":
        json.dump(screens(sys.argv[2:]), sys.stdout)
    else:
        json.dump(pty_run(sys.argv[2], json.load(sys.stdin)), sys.stdout)
