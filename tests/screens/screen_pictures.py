"""Pictures of the program's three screens (welcome, prompt, codes), drawn
as SVG from what the real program shows on a pseudo-terminal, read by the
terminal model (pyte) cell by cell, in xterm's colours:

    screen_pictures.py --program PROGRAM [--write] FOLDER

writes FOLDER/welcome.svg, prompt.svg and codes.svg with --write; without
it, fails (status 1) unless the pictures in FOLDER are what the program
shows now, so that the README's pictures never drift from the program.
Either way it fails when a picture draws a text in a colour other than the
one the program sent it in, read from the program's own bytes, so that the
pictures show what a terminal does with them.
"""

import argparse
import os
import re
import sys
from xml.etree import ElementTree
from xml.sax.saxutils import escape

import pyte

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "program"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_terminal import COLUMNS, ROWS, Terminal  # noqa: E402
from xterm_colours import DEFAULT, PALETTE, foreground  # noqa: E402

# pyte's names of the eight colours, in the palette's order; the bright
# ones are "bright" and the name.
NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
COLOURS = {"default": DEFAULT}
for number, name in enumerate(NAMES):
    COLOURS[name], COLOURS["bright" + name] = PALETTE[number], PALETTE[number + 8]
CELL_WIDTH, CELL_HEIGHT = 8, 16
SHOWN_ROWS = 12


class SentColours(pyte.Screen):
    """pyte's screen, but with the bright colours of SGR 90 to 97 kept as
    sent: pyte makes them the normal colour in bold, which would draw
    bright white (97) as xterm's normal white."""

    def select_graphic_rendition(self, *attrs, private=False):
        if private or not attrs:
            super().select_graphic_rendition(*attrs, private=private)
            return
        attrs = list(attrs)
        while attrs:
            # One attribute at a time, a 256-colour or RGB one with its
            # numbers (38;5;N, 38;2;R;G;B).
            unit = [attrs.pop(0)]
            if unit[0] in (38, 48) and attrs:
                size = 1 + {5: 1, 2: 3}.get(attrs[0], 0)
                unit, attrs = unit + attrs[:size], attrs[size:]
            bold = self.cursor.attrs.bold
            super().select_graphic_rendition(*unit)
            if 90 <= unit[0] <= 97:
                self.cursor.attrs = self.cursor.attrs._replace(
                    fg="bright" + NAMES[unit[0] - 90], bold=bold)


def screen_of(raw):
    """The screen that what the program wrote so far makes."""
    screen = SentColours(COLUMNS, ROWS)
    pyte.ByteStream(screen).feed(raw)
    return screen


def svg(screen, title):
    """The top rows of the screen as SVG text: the cells' text in their
    colours on black, and the cursor as a block."""
    width, height = 80 * CELL_WIDTH, SHOWN_ROWS * CELL_HEIGHT
    lines = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
             'viewBox="0 0 %d %d" role="img">' % (width, height, width, height),
             "<title>%s</title>" % escape(title),
             '<rect width="100%" height="100%" fill="#000000"/>',
             '<g font-family="DejaVu Sans Mono, monospace" font-size="13.3" '
             'xml:space="preserve">']
    for y in range(SHOWN_ROWS):
        row = screen.buffer[y]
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
    column, row = screen.cursor.x, screen.cursor.y
    if row < SHOWN_ROWS:
        lines.append('<rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>' % (
            column * CELL_WIDTH, row * CELL_HEIGHT, CELL_WIDTH, CELL_HEIGHT, DEFAULT))
    lines += ["</g>", "</svg>"]
    return "\n".join(lines) + "\n"


# A control sequence (its numbers and final letter), or a stretch of text
# with no control character in it.
SEQUENCE = re.compile(r"\x1b\[([0-9;]*)([A-Za-z])|([^\x00-\x1f\x1b]+)")


def sent_texts(raw):
    """What the program wrote, as (colour, text): each stretch of text, in
    the foreground colour that the SGR sequences before it last set, as a
    terminal in xterm's colours shows it."""
    colour, texts = DEFAULT, []
    for sequence in SEQUENCE.finditer(raw.decode(errors="replace")):
        numbers, final, text = sequence.groups()
        if text:
            texts.append((colour, text))
        elif final == "m":
            codes = [int(n) if n else 0 for n in numbers.split(";")]
            while codes:
                code = codes.pop(0)
                if code in (38, 48):
                    # 38;5;N or 38;2;R;G;B, a colour beyond the sixteen that
                    # no picture draws; 48 is the background's.
                    del codes[:1 + ({5: 1, 2: 3}.get(codes[0], 0) if codes else 0)]
                    if code == 38:
                        colour = "a colour beyond xterm's sixteen"
                else:
                    colour = foreground(code) or colour
    return texts


def wrong_colours(picture, raw):
    """Each text of the picture drawn in a colour the program did not send
    it in, with the colour it did."""
    wrong = []
    sent = sent_texts(raw)
    for element in ElementTree.fromstring(picture).iter("{http://www.w3.org/2000/svg}text"):
        text, drawn = element.text.strip(), element.get("fill")
        colours = sorted({colour for colour, stretch in sent if text in stretch})
        if drawn not in colours:
            wrong.append("%r in %s, sent in %s" % (text, drawn, " or ".join(colours) or
                                                    "no colour: the program never sent it"))
    return wrong


def pictures(program):
    """The three screens as the program shows them, by file name: each
    picture, and the bytes the program had written when it was drawn."""
    term = Terminal([program])

    def drawn(title):
        raw = bytes(term.raw)
        return svg(screen_of(raw), title), raw

    try:
        term.wait_for(lambda t: "Press enter to continue..." in t.rows()
                      and t.cursor()[0] == 0 and t.cursor()[1] > 5, "the welcome")
        made = {"welcome.svg": drawn("VARNOLT's welcome screen, in green")}
        term.type(b"\n")
        term.wait_for(lambda t: t.row(0) == "Enter sentence(ctrl+c to quit):"
                      and t.cursor() == (0, 1), "the prompt")
        term.type(b"sos")
        term.wait_for(lambda t: t.row(1) == "sos", "sos typed")
        made["prompt.svg"] = drawn("VARNOLT's prompt, in bright white, with sos typed")
        term.type(b"\n")
        term.wait_for(lambda t: t.row(2) == "Press enter to see morse version.", "the show wait")
        term.type(b"\n")
        term.wait_for(lambda t: t.row(3).startswith("dit-dit-dit") and t.cursor()[1] == 3,
                      "the codes")
        made["codes.svg"] = drawn("VARNOLT's codes for sos, in blue")
    finally:
        term.close()
    return made


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--write", action="store_true")
    parser.add_argument("folder")
    options = parser.parse_args()
    drifted, miscoloured = [], []
    for name, (text, raw) in pictures(options.program).items():
        path = os.path.join(options.folder, name)
        if options.write:
            with open(path, "w") as f:
                f.write(text)
            kept = text
        else:
            kept = open(path).read() if os.path.exists(path) else None
            if kept != text:
                drifted.append(name)
        if kept is not None:
            miscoloured += ["%s: %s" % (name, wrong) for wrong in wrong_colours(kept, raw)]
    if miscoloured:
        print("these pictures draw colours the program does not send:\n  %s"
              % "\n  ".join(miscoloured), file=sys.stderr)
    if drifted:
        print("the program no longer shows what these pictures show: %s; draw them again "
              "with %s --write" % (", ".join(drifted), sys.argv[0]), file=sys.stderr)
    if drifted or miscoloured:
        sys.exit(1)
    print("the pictures are what the program shows, in the colours it sends")


if __name__ == "__main__":
    main()
