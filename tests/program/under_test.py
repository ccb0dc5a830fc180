"""The program a test drives, and what its platform makes of the bytes and
keys on the way: the native program as it is, the Windows program under
wine, a Linux program for another processor under qemu, or the WebAssembly
program under Node's WASI. Every per-platform behaviour the tests rely on
is stated here, once; the platforms' facts, and what runs each one's
programs, come from the platform model (cmake/platforms.py)."""

import argparse
import os
import signal
import sys

import platforms
import script


class Native:
    """The program built for this machine, on its terminal and pipes."""
    wine = False

    # A closed output pipe ends the program by SIGPIPE.
    closed_pipe_status = -signal.SIGPIPE
    # Output that could not be written, on any platform.
    lost_output_status = 1
    # A terminal that goes away ends the program by SIGHUP; where SIGHUP is
    # ignored, the program's next write fails.
    hang_up_status = -signal.SIGHUP
    hang_up_ignored_status = lost_output_status
    # Ctrl+D on a terminal ends the input; Ctrl+C interrupts by SIGINT.
    end_of_input_key = b"\x04"
    interrupted_status = -signal.SIGINT
    # Clearing erases the scrollback too, and erased cells take the
    # terminal's default colours.
    clears_scrollback = True
    clear_keeps_colours = False
    # The colour last set stays in effect after the program has ended.
    keeps_colour_after_exit = True
    # Standard output closed when the program starts is output it cannot
    # write.
    closed_output_status = lost_output_status
    # The peak memory the system reports for the process is the program's.
    reports_own_memory = True
    # Text wraps at the terminal's width, whatever it is resized to.
    follows_resize = True
    # The program leaves the terminal's modes alone: the terminal echoes
    # what is typed and hands it on by lines.
    takes_the_terminal_raw = False

    def __init__(self, facts, program="varnolt"):
        self.facts = facts
        self.name = facts["platform"]
        # What the program is started through, if anything.
        self.launcher = platforms.launcher(facts)
        self.command = self.launcher + [program]
        # The same, with the runtime free to write its own notes to
        # standard error as it starts; the program itself writes none.
        self.noted_command = self.command
        # A Linux platform's Debian architecture and its machine name, as
        # dpkg --print-architecture and uname -m give them on it (None: this
        # machine's own).
        self.debian_architecture = facts["debian"]
        self.machine = facts["machine"]

    @staticmethod
    def written(text):
        """The bytes that reach the other end for text the program writes."""
        return text

    @staticmethod
    def typed(keys):
        """The bytes that carry lines typed as keys, newline-ended."""
        return keys

    @staticmethod
    def read(stdin):
        """What the program's reads take from the bytes of its input."""
        return stdin


class Windows(Native):
    """The Windows program under wine. Its C runtime (msvcrt) keeps standard
    input and output in text mode: "\\n" written goes out as "\\r\\n", "\\r\\n"
    read comes in as "\\n" (a lone "\\r" stays as it is), and byte 0x1A
    (Ctrl+Z) ends a redirected input."""
    wine = True

    # There is no SIGPIPE: a write into a closed pipe fails, and the
    # program ends as for any output it could not write.
    closed_pipe_status = Native.lost_output_status
    # A terminal that goes away ends wine by SIGHUP. Where SIGHUP is
    # ignored, wine's console goes on taking the program's writes without
    # a terminal, and the program's reads meet the end of input: it ends at
    # the start of the next sentence, as at the end of any input.
    hang_up_ignored_status = 0
    # Wine's console passes Ctrl+Z on as a character, so it has no
    # end-of-input key; end of input is tested through redirected input.
    end_of_input_key = None
    # Ctrl+C ends the program, with no fixed status under wine.
    interrupted_status = None
    # The console's screen buffer is wine's own: the terminal's scrollback
    # lies outside it, clearing writes spaces only (every cell keeps its
    # attribute), wine restores the terminal's colours once the program has
    # ended, and the screen buffer keeps its size when the terminal changes.
    clears_scrollback = False
    clear_keeps_colours = True
    keeps_colour_after_exit = False
    follows_resize = False
    reports_own_memory = False
    # Wine's console sets the terminal to raw mode and echoes keys itself,
    # a moment after the program's first output; keys typed before that
    # meet the terminal's own line editing.
    takes_the_terminal_raw = True

    @staticmethod
    def written(text):
        return text.replace(b"\n", b"\r\n")

    @staticmethod
    def typed(keys):
        return keys.replace(b"\n", b"\r\n")

    @staticmethod
    def read(stdin):
        return stdin.split(b"\x1a", 1)[0].replace(b"\r\n", b"\n")


class Emulated(Native):
    """A Linux program for another processor, under qemu's user-mode
    emulation: a dynamic one with this machine's multiarch libraries for
    that processor (Debian's libc6:arm64, say), which are the ones a board
    has; a static one with nothing, on the processor model it is built for.
    qemu hands the program's system calls to this machine's kernel and
    passes signals on both ways, ending itself by the signal that ended the
    program: on terminals and pipes, and under signals, the program does
    what it does natively. Only the memory figure is qemu's own."""
    reports_own_memory = False


class Wasi(Native):
    """The WebAssembly program under Node's WASI (wasm/run.mjs), on this
    process's terminal and pipes: Node reads and writes the program's
    standard streams for it, so on terminals and pipes the program does
    what it does natively, and Node ends by the signals that end it (Ctrl+C,
    a hang-up) as the program would. Node ignores SIGPIPE, so a closed pipe
    is lost output; it opens /dev/null for a standard stream that is closed
    when it starts, so a closed output takes everything; and the memory
    figure is Node's own."""
    closed_pipe_status = Native.lost_output_status
    closed_output_status = 0
    # Node sets every signal back to its default as it starts, so a hang-up
    # ends it even where it was started with SIGHUP ignored.
    hang_up_ignored_status = Native.hang_up_status
    reports_own_memory = False

    def __init__(self, facts, program="varnolt"):
        super().__init__(facts, program)
        # Node's warning that WASI is experimental.
        self.noted_command = [word for word in self.command if word != "--no-warnings"]


def platform(name, program="varnolt"):
    """The platform name's program, as a test drives it: on this machine
    itself, under wine, under qemu (for another processor, where this
    machine does not run it itself) or under Node's WASI."""
    facts = platforms.TABLE[name]
    kind = {"windows": Windows, "wasi": Wasi}.get(platforms.system(facts))
    if kind is None:
        kind = Emulated if platforms.launcher(facts) else Native
    return kind(facts, program)


def built_program(build, folder=None):
    """The program that build's manifest names: in build, or under the same
    name in folder (where signed_release.py leaves the signed one)."""
    return os.path.join(folder or build, platforms.manifest(build)["program"][0])


TARGET = platform("native")
OPTIONS = argparse.Namespace()


def run_tests(add_arguments=None):
    """Takes the program (--program, or --build: the one a build's manifest
    names, with --signed-release its signed copy) and --platform (native
    unless it says otherwise) from the command line, with any options
    add_arguments(parser) adds (kept in OPTIONS), then runs the calling
    script's tests and exits."""
    def arguments(parser):
        program = parser.add_mutually_exclusive_group(required=True)
        program.add_argument("--program", help="the program")
        program.add_argument("--build", help="a build, whose manifest names its program")
        parser.add_argument("--signed-release",
                            help="with --build: the folder signed_release.py made, "
                                 "whose signed copy of the build's program is driven")
        parser.add_argument("--platform", choices=platforms.TABLE, default="native",
                            help="the platform the program is built for")
        if add_arguments is not None:
            add_arguments(parser)

    def start():
        global TARGET
        program = OPTIONS.program or built_program(OPTIONS.build, OPTIONS.signed_release)
        TARGET = platform(OPTIONS.platform, program)
        # The log says what ran the program: under qemu, the processor model.
        print("the program: %s" % " ".join(TARGET.command), file=sys.stderr)

    script.main(OPTIONS, arguments, then=start)
