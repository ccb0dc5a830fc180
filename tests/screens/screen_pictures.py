"""Pictures of the program's three screens (welcome, prompt, codes), drawn
as SVG from what the real program shows on a pseudo-terminal, read by the
terminal model (pyte) cell by cell, in xterm's colours:

    screen_pictures.py --program PROGRAM [--write] FOLDER

writes FOLDER/welcome.svg, prompt.svg and codes.svg with --write; without
it, fails (status 1) unless the pictures in FOLDER are what the program
shows now, so that the README's pictures never drift from the program.
"""

import argparse
import os
import sys
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "program"))
from pty_terminal import Terminal  # noqa: E402

# xterm's colours for the names pyte gives the cells' colours.
COLOURS = {
    "default": "#e5e5e5", "black": "#000000", "red": "#cd0000", "green": "#00cd00",
    "brown": "#cdcd00", "blue": "#0000ee", "magenta": "#cd00cd", "cyan": "#00cdcd",
    "white": "#e5e5e5", "brightblack": "#7f7f7f", "brightred": "#ff0000",
    "brightgreen": "#00ff00", "brightbrown": "#ffff00", "brightblue": "#5c5cff",
    "brightmagenta": "#ff00ff", "brightcyan": "#00ffff", "brightwhite": "#ffffff",
}
CELL_WIDTH, CELL_HEIGHT = 8, 16
SHOWN_ROWS = 12


def svg(term, title):
    """The top rows of the terminal as SVG text: the cells' text in their
    colours on black, and the cursor as a block."""
    width, height = 80 * CELL_WIDTH, SHOWN_ROWS * CELL_HEIGHT
    lines = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
             'viewBox="0 0 %d %d" role="img">' % (width, height, width, height),
             "<title>%s</title>" % escape(title),
             '<rect width="100%" height="100%" fill="#000000"/>',
             '<g font-family="DejaVu Sans Mono, monospace" font-size="13.3" '
             'xml:space="preserve">']
    for y in range(SHOWN_ROWS):
        row = term.screen.buffer[y]
        x = 0
        while x < 80:
            fg = row[x].fg
            start = x
            while x < 80 and row[x].fg == fg:
                x += 1
            text = "".join(row[c].data for c in range(start, x)).rstrip()
            if text.strip():
                lines.append('<text x="%d" y="%d" fill="%s">%s</text>' % (
                    start * CELL_WIDTH, y * CELL_HEIGHT + 12, COLOURS.get(fg, fg),
                    escape(text)))
    column, row = term.cursor()
    if row < SHOWN_ROWS:
        lines.append('<rect x="%d" y="%d" width="%d" height="%d" fill="#e5e5e5"/>' % (
            column * CELL_WIDTH, row * CELL_HEIGHT, CELL_WIDTH, CELL_HEIGHT))
    lines += ["</g>", "</svg>"]
    return "\n".join(lines) + "\n"


def pictures(program):
    """The three screens as the program shows them, by file name."""
    term = Terminal([program])
    try:
        term.wait_for(lambda t: "Press enter to continue..." in t.rows()
                      and t.cursor()[0] == 0 and t.cursor()[1] > 5, "the welcome")
        made = {"welcome.svg": svg(term, "VARNOLT's welcome screen, in green")}
        term.type(b"\n")
        term.wait_for(lambda t: t.row(0) == "Enter sentence(ctrl+c to quit):"
                      and t.cursor() == (0, 1), "the prompt")
        term.type(b"sos")
        term.wait_for(lambda t: t.row(1) == "sos", "sos typed")
        made["prompt.svg"] = svg(term, "VARNOLT's prompt, in bright white, with sos typed")
        term.type(b"\n")
        term.wait_for(lambda t: t.row(2) == "Press enter to see morse version.", "the show wait")
        term.type(b"\n")
        term.wait_for(lambda t: t.row(3).startswith("dit-dit-dit") and t.cursor()[1] == 3,
                      "the codes")
        made["codes.svg"] = svg(term, "VARNOLT's codes for sos, in blue")
    finally:
        term.close()
    return made


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--write", action="store_true")
    parser.add_argument("folder")
    options = parser.parse_args()
    drifted = []
    for name, text in pictures(options.program).items():
        path = os.path.join(options.folder, name)
        if options.write:
            with open(path, "w") as f:
                f.write(text)
            continue
        kept = open(path).read() if os.path.exists(path) else None
        if kept != text:
            drifted.append(name)
    if drifted:
        print("the program no longer shows what these pictures show: %s; draw them again "
              "with %s --write" % (", ".join(drifted), sys.argv[0]), file=sys.stderr)
        sys.exit(1)
    print("the pictures are what the program shows")


if __name__ == "__main__":
    main()
