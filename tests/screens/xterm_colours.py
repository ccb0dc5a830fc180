"""xterm's sixteen colours, by their number: what the pictures draw the
program's colours in, and what the terminals without an xterm palette of
their own (kitty, alacritty) are set to, so that every screen is read in
the same colours."""

PALETTE = ["#000000", "#cd0000", "#00cd00", "#cdcd00", "#0000ee", "#cd00cd", "#00cdcd",
           "#e5e5e5", "#7f7f7f", "#ff0000", "#00ff00", "#ffff00", "#5c5cff", "#ff00ff",
           "#00ffff", "#ffffff"]
# The colour of text no SGR colour is set for, and of the cursor: the
# pictures' (xterm's own is black on white).
DEFAULT = PALETTE[7]


def foreground(code):
    """The colour that SGR code sets text in: 30 to 37 the normal colours,
    90 to 97 the bright ones, 0 and 39 the default; None for one that sets
    no foreground colour."""
    if 30 <= code <= 37:
        return PALETTE[code - 30]
    if 90 <= code <= 97:
        return PALETTE[code - 90 + 8]
    if code in (0, 39):
        return DEFAULT
    return None
