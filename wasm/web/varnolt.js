// The web page: the WebAssembly program (varnolt.wasm) in a browser
// terminal (xterm.js), 80 by 24. The page is the program's WASI runtime
// and its terminal's line discipline, as a pseudo-terminal in cooked mode
// is: it echoes keys, edits the line (Backspace, Ctrl+U), hands it on at
// Enter, ends the input at Ctrl+D and interrupts at Ctrl+C.
//
// The program waits for its input inside fd_read. A page cannot block, so
// the program was passed through binaryen's asyncify (wasm/wasm.cmake): an
// fd_read with no line to give unwinds the program's stack into memory and
// returns to the page; when a line comes, the page calls the program again,
// which rewinds to the same fd_read, which now gives it. No worker, no
// SharedArrayBuffer, so no special headers from the server.
"use strict";

(function () {
    // The colours of the terminal: the 16 of the VGA palette, a PC text
    // console's.
    const THEME = {
        background: "#000000", foreground: "#c0c0c0", cursor: "#c0c0c0",
        black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
        blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
        brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55",
        brightYellow: "#ffff55", brightBlue: "#5555ff", brightMagenta: "#ff55ff",
        brightCyan: "#55ffff", brightWhite: "#ffffff",
    };
    const COLUMNS = 80, ROWS = 24;

    // WASI's numbers, as wasi_snapshot_preview1 has them.
    const ERRNO_SUCCESS = 0, ERRNO_BADF = 8, ERRNO_SPIPE = 70;
    const FILETYPE_CHARACTER_DEVICE = 2;
    const RIGHTS_FD_READ = 1n << 1n, RIGHTS_FD_WRITE = 1n << 6n;
    // Asyncify's states (asyncify_get_state).
    const NORMAL = 0, UNWINDING = 1;
    // The room asyncify keeps the program's stack in while it waits: one
    // page of memory of its own, beyond the program's.
    const PAGE = 65536;

    const status = document.getElementById("status");
    const restart = document.getElementById("restart");
    const terminal = new Terminal({
        cols: COLUMNS, rows: ROWS, theme: THEME, scrollback: 1000,
        fontFamily: "DejaVu Sans Mono, monospace", cursorBlink: false,
    });
    terminal.open(document.getElementById("terminal"));
    terminal.focus();
    // A tap or click anywhere gives the terminal the focus again, which
    // brings up a phone's on-screen keyboard.
    document.addEventListener("pointerup", function () { terminal.focus(); });
    restart.addEventListener("click", function () { window.location.reload(); });

    // The terminal and every byte it was given, in the pieces it was given
    // them, for anyone who wants to look (the page's tests do).
    window.varnoltTerminal = terminal;
    const received = { pieces: [], length: 0 };
    window.varnoltReceived = received;
    function show(bytes) {
        received.pieces.push(bytes);
        received.length += bytes.length;
        terminal.write(bytes);
    }
    const encoder = new TextEncoder();
    function echo(text) { show(encoder.encode(text)); }

    // The line discipline. Lines handed on wait in input, as bytes; null
    // there is the end of input (Ctrl+D at the start of a line). Once the
    // program has ended, keys go nowhere.
    let ended = false;
    let line = [];
    const input = [];
    let interrupted = false;
    let wake = null;
    function handOn(bytes) {
        input.push(bytes);
        if (wake) wake();
    }
    function erase(count) { echo("\b \b".repeat(count)); }
    // The columns a character of the line takes: a control key's echo, ^X,
    // takes two.
    function width(char) { return char.codePointAt(0) < 0x20 ? 2 : 1; }
    terminal.onData(function (data) {
        if (ended) return;
        for (const char of data) {
            const code = char.codePointAt(0);
            if (char === "\r") {
                echo("\r\n");
                handOn(encoder.encode(line.join("") + "\n"));
                line = [];
            } else if (char === "\x7f" || char === "\b") {
                if (line.length > 0) erase(width(line.pop()));
            } else if (char === "\x15") {
                erase(line.reduce(function (n, c) { return n + width(c); }, 0));
                line = [];
            } else if (char === "\x04") {
                handOn(line.length > 0 ? encoder.encode(line.join("")) : null);
                line = [];
            } else if (char === "\x03") {
                echo("^C");
                line = [];
                interrupted = true;
                if (wake) wake();
                return;
            } else if (code < 0x20) {
                // Other control keys go into the line, echoed as ^X.
                line.push(char);
                echo("^" + String.fromCharCode(code + 0x40));
            } else {
                line.push(char);
                echo(char);
            }
        }
    });

    let memory = null, program = null, asyncData = 0;
    class Exit {
        constructor(code) { this.code = code; }
    }
    function view() { return new DataView(memory.buffer); }
    function bytesAt(pointer, length) { return new Uint8Array(memory.buffer, pointer, length); }

    // What the terminal's output processing does: a newline goes out as a
    // carriage return and a newline.
    function written(bytes) {
        const out = [];
        for (const byte of bytes) {
            if (byte === 0x0a) out.push(0x0d);
            out.push(byte);
        }
        return Uint8Array.from(out);
    }

    const wasi = {
        fd_write(fd, iovs, count, nwritten) {
            if (fd !== 1 && fd !== 2) return ERRNO_BADF;
            const memoryView = view();
            let total = 0;
            for (let i = 0; i < count; i++) {
                const pointer = memoryView.getUint32(iovs + 8 * i, true);
                const length = memoryView.getUint32(iovs + 8 * i + 4, true);
                show(written(bytesAt(pointer, length)));
                total += length;
            }
            memoryView.setUint32(nwritten, total, true);
            return ERRNO_SUCCESS;
        },
        fd_read(fd, iovs, count, nread) {
            if (fd !== 0) return ERRNO_BADF;
            if (program.asyncify_get_state() !== NORMAL) {
                // Back from the wait: the stack is whole again.
                program.asyncify_stop_rewind();
            }
            if (input.length === 0) {
                // Nothing typed yet: wait, with the stack put away.
                view().setUint32(asyncData, asyncData + 8, true);
                view().setUint32(asyncData + 4, asyncData + PAGE, true);
                program.asyncify_start_unwind(asyncData);
                return ERRNO_SUCCESS;
            }
            const memoryView = view();
            let total = 0;
            const head = input[0];
            if (head !== null) {
                for (let i = 0; i < count && total < head.length; i++) {
                    const pointer = memoryView.getUint32(iovs + 8 * i, true);
                    const length = memoryView.getUint32(iovs + 8 * i + 4, true);
                    const piece = head.subarray(total, total + length);
                    bytesAt(pointer, piece.length).set(piece);
                    total += piece.length;
                }
                if (total < head.length) input[0] = head.subarray(total);
                else input.shift();
            } else {
                input.shift();
            }
            memoryView.setUint32(nread, total, true);
            return ERRNO_SUCCESS;
        },
        fd_fdstat_get(fd, stat) {
            if (fd > 2) return ERRNO_BADF;
            // A terminal: a character device that cannot seek.
            const memoryView = view();
            memoryView.setUint8(stat, FILETYPE_CHARACTER_DEVICE);
            memoryView.setUint16(stat + 2, 0, true);
            memoryView.setBigUint64(stat + 8, RIGHTS_FD_READ | RIGHTS_FD_WRITE, true);
            memoryView.setBigUint64(stat + 16, 0n, true);
            return ERRNO_SUCCESS;
        },
        fd_seek() { return ERRNO_SPIPE; },
        fd_close() { return ERRNO_SUCCESS; },
        proc_exit(code) { throw new Exit(code); },
    };

    function end(text) {
        ended = true;
        window.varnoltEnded = text;
        status.textContent = text + " Reload the page, or press Start again, to start it again.";
        restart.hidden = false;
    }

    // Runs the program until it waits or ends; then, when a line or the
    // interrupt comes, on again.
    async function run() {
        for (;;) {
            let code = 0;
            try {
                program._start();
            } catch (error) {
                if (!(error instanceof Exit)) throw error;
                code = error.code;
            }
            if (program.asyncify_get_state() !== UNWINDING) {
                end("VARNOLT has ended, with status " + code + ".");
                return;
            }
            program.asyncify_stop_unwind();
            if (input.length === 0 && !interrupted) {
                status.textContent = "VARNOLT is running.";
                window.varnoltWaiting = true;
                await new Promise(function (resolve) { wake = resolve; });
                wake = null;
                window.varnoltWaiting = false;
            }
            if (interrupted) {
                end("VARNOLT was interrupted (Ctrl+C).");
                return;
            }
            program.asyncify_start_rewind(asyncData);
        }
    }

    fetch("varnolt.wasm")
        .then(function (response) {
            if (!response.ok) throw new Error("varnolt.wasm: " + response.status);
            return response.arrayBuffer();
        })
        .then(function (bytes) {
            return WebAssembly.instantiate(bytes, { wasi_snapshot_preview1: wasi });
        })
        .then(function (result) {
            program = result.instance.exports;
            memory = program.memory;
            asyncData = memory.grow(1) * PAGE;
            return run();
        })
        .catch(function (error) {
            end("VARNOLT could not run: " + error.message.replace(/\.$/, "") + ".");
        });
}());
