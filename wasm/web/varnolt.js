// The web page: the WebAssembly program (varnolt.wasm, run by wasi.js) in
// a browser terminal (xterm.js), behind a pseudo-terminal's line
// discipline (line.js) fed by the terminal's keyboard (keyboard.js). The
// page fits the terminal to the screen, gives it the focus, tells a screen
// reader what the screens say, and keeps its files for offline use
// (service-worker.js).
import { takeKeyboard } from "./keyboard.js";
import { LineDiscipline } from "./line.js";
import { runProgram } from "./wasi.js";

// The colours of the terminal: the 16 of the VGA palette, a PC text
// console's, but for blue, which on black would be too dark to read
// (1.6:1): the program's blue, green and bright white are all at least
// 4.5:1 on the black ground, blue in its own hue, lightened (and bright
// blue with it, so that it stays the brighter).
const THEME = {
    background: "#000000", foreground: "#c0c0c0", cursor: "#c0c0c0",
    black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
    blue: "#6060ff", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
    brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55",
    brightYellow: "#ffff55", brightBlue: "#9090ff", brightMagenta: "#ff55ff",
    brightCyan: "#55ffff", brightWhite: "#ffffff",
};
// The terminal's size where the screen has room for it, and the font
// sizes it is drawn at: the normal, and the smallest still readable.
const COLUMNS = 80, ROWS = 24;
const FONT_SIZE = 15, SMALLEST_FONT_SIZE = 12;

const status = document.getElementById("status");
const restart = document.getElementById("restart");
const terminal = new Terminal({
    cols: COLUMNS, rows: ROWS, theme: THEME, scrollback: 1000, fontSize: FONT_SIZE,
    fontFamily: "DejaVu Sans Mono, monospace", cursorBlink: false,
});
terminal.open(document.getElementById("terminal"));

// The terminal's size for the room the screen gives it: 80 by 24 at the
// largest font size, down to the smallest, at which it fits; where even
// that does not fit, the columns and rows that do. The room is the visual
// viewport's, which an on-screen keyboard takes part of, at no zoom.
function fit() {
    const viewport = window.visualViewport;
    const scale = viewport ? viewport.scale : 1;
    const style = getComputedStyle(document.querySelector("main"));
    const line = document.getElementById("status-line");
    const width = (viewport ? viewport.width * scale : window.innerWidth) -
        parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const height = (viewport ? viewport.height * scale : window.innerHeight) -
        parseFloat(style.paddingTop) - parseFloat(style.paddingBottom) -
        line.getBoundingClientRect().height - parseFloat(getComputedStyle(line).marginTop);
    const screen = terminal.element.querySelector(".xterm-screen");
    function cell() {
        const box = screen.getBoundingClientRect();
        return [box.width / terminal.cols, box.height / terminal.rows];
    }
    for (let size = FONT_SIZE; size >= SMALLEST_FONT_SIZE; size--) {
        if (terminal.options.fontSize !== size) terminal.options.fontSize = size;
        const [cellWidth, cellHeight] = cell();
        if (COLUMNS * cellWidth <= width && ROWS * cellHeight <= height) {
            terminal.resize(COLUMNS, ROWS);
            return;
        }
    }
    const [cellWidth, cellHeight] = cell();
    terminal.resize(Math.max(1, Math.min(COLUMNS, Math.floor(width / cellWidth))),
        Math.max(1, Math.min(ROWS, Math.floor(height / cellHeight))));
    // The browser may have scrolled the page to show the input field.
    window.scrollTo(0, 0);
}
fit();
window.addEventListener("resize", fit);
if (window.visualViewport) window.visualViewport.addEventListener("resize", fit);
document.fonts.ready.then(fit);

// A tap or click anywhere gives the terminal the focus, which brings up a
// phone's on-screen keyboard. Outside the terminal the browser's own
// mousedown (after a touch too) would take the focus away again.
terminal.focus();
document.addEventListener("mousedown", function (event) {
    if (!terminal.element.contains(event.target) && event.target !== restart) {
        event.preventDefault();
    }
});
document.addEventListener("pointerup", function (event) {
    if (event.target !== restart) terminal.focus();
});

// What the screens say, for a screen reader: a live region (role log,
// visually hidden) that the program's text and each line handed on are
// added to as they come, emptied when the program clears the screen. The
// terminal's own rows are hidden from screen readers (xterm.js), and a
// screen reader speaks the keys as they are typed.
const region = document.getElementById("screen-text");
const decoder = new TextDecoder();
let paragraph = null;
function say(text) {
    if (text === "") return;
    if (!paragraph) paragraph = region.appendChild(document.createElement("p"));
    paragraph.append(text);
}
function spoken(bytes) {
    let text = decoder.decode(bytes, { stream: true });
    const clear = text.lastIndexOf("\x1b[2J");
    if (clear >= 0) {
        region.replaceChildren();
        paragraph = null;
        text = text.slice(clear);
    }
    // Escape sequences (colours, clears, the cursor) and other control
    // characters but the newline say nothing.
    text = text.replace(/\x1b\[[0-?]*[ -/]*[@-~]/g, "").replace(/[\0-\x09\x0b-\x1f]/g, "");
    text.split("\n").forEach(function (part, i) {
        if (i > 0) paragraph = null;
        say(part);
    });
}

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
const discipline = new LineDiscipline(function (text) { show(encoder.encode(text)); },
    function (line) {
        paragraph = null;
        say(line.replace(/\n$/, ""));
        paragraph = null;
    });
takeKeyboard(terminal, function (characters) { discipline.take(characters); });
// What xterm.js itself sends: a paste, and keys such as the arrows.
terminal.onData(function (data) { discipline.take(data); });
restart.addEventListener("click", function () { window.location.reload(); });

function end(text) {
    discipline.end();
    window.varnoltEnded = text;
    status.textContent = text + " Reload the page, or press Start again, to start it again.";
    restart.hidden = false;
}

function written(bytes) {
    show(bytes);
    spoken(bytes);
}
function waiting(now) {
    if (now && window.varnoltWaiting === undefined) {
        // The welcome is written: a mark of the time, for benchmarks.
        performance.mark("varnolt-welcome");
    }
    if (now) status.textContent = "VARNOLT is running.";
    window.varnoltWaiting = now;
}
fetch("varnolt.wasm")
    .then(function (response) {
        if (!response.ok) throw new Error("varnolt.wasm: " + response.status);
        return response.arrayBuffer();
    })
    .then(function (bytes) { return runProgram(bytes, written, discipline, waiting); })
    .then(function (how) {
        end(how.interrupted ? "VARNOLT was interrupted (Ctrl+C)."
            : "VARNOLT has ended, with status " + how.code + ".");
    })
    .catch(function (error) {
        end("VARNOLT could not run: " + error.message.replace(/\.$/, "") + ".");
    });

// The page's files, kept by the browser for when there is no network.
if ("serviceWorker" in navigator) navigator.serviceWorker.register("service-worker.js");
