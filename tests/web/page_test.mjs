// The web page in a real browser engine (browser.mjs): Chromium, Firefox
// ESR or WebKit, on the page's folder served over 127.0.0.1 as a static
// host serves it (python3 -m http.server, no special headers). The screens
// are read from xterm.js's buffer (text, every cell's colour, the cursor,
// the scrollback) and from screenshots; keys are typed as a user types
// them; and the bytes the page's terminal was given are those a real
// pseudo-terminal gives for the native program and the same keys.
//
//   node page_test.mjs --engine chromium|firefox|webkit --browser PROGRAM
//       [--driver WEBDRIVER] --site FOLDER --program NATIVE --python PYTHON
//       --modules NODE_MODULES --screenshots FOLDER
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { after, before, test } from "node:test";
import { DEADLINE, launch, waitUntil } from "./browser.mjs";
import { serve } from "./site.mjs";

const { values: options } = parseArgs({
    options: {
        engine: { type: "string" }, browser: { type: "string" }, driver: { type: "string" },
        site: { type: "string" }, program: { type: "string" }, python: { type: "string" },
        modules: { type: "string" }, screenshots: { type: "string" },
    },
});
const HERE = dirname(fileURLToPath(import.meta.url));

// The terminal's rows.
const ROWS = 24;
// The xterm.js palette indexes of the program's colours.
const GREEN = 2, BLUE = 4, BRIGHT_WHITE = 15;
const LONG = "0".repeat(150);  // codes of many more rows than the screen's
// A paste longer than a sentence, and what the program keeps of it: the
// first 9998 characters, the last of them the only t.
const PASTED = "e".repeat(9997) + "t" + "s".repeat(10002);
const KEPT = PASTED.slice(0, 9998);
const SENTENCES = ["sos", "hi", LONG, KEPT];
// The screens and texts, as the program's own tests state them.
const EXPECTED = JSON.parse(execFileSync(options.python,
    [join(HERE, "native_side.py"), "screens", ...SENTENCES]));

let server, engine;

before(async function () {
    assert.ok(existsSync(options.program),
        "no native program " + options.program +
        ": the web_page_native test builds it (ctest runs it first)");
    server = await serve(options.python, options.site);
    engine = await launch(options.engine, options);
});

after(async function () {
    if (engine) await engine.close();
    if (server) server.stop();
});

// The page's requests so far, as the browser's resource timing has them.
function requests(tab) {
    return tab.evaluate(function () {
        return performance.getEntriesByType("resource").map(function (entry) {
            return entry.name;
        });
    });
}

// Opens the page on a fresh tab, which records every complaint of the
// browser's (script errors, the security policy's) where the engine's
// driver tells them.
async function open() {
    const tab = await engine.open(1000, 700);
    await tab.goto(server.origin + "/");
    await waitForWelcome(tab);
    return tab;
}

// The welcome, and the page loaded: its service worker (where the engine
// has them) has kept its files.
async function waitForWelcome(tab) {
    await expectScreen(tab, EXPECTED.welcome, [0, EXPECTED.welcome.length]);
    await tab.evaluate(function () { return window.varnoltKept || true; });
    tab.loaded = (await requests(tab)).length;
}

// What the terminal shows: its rows, right-trimmed; the palette index of
// every cell's foreground (-1 for the default); the cursor; the rows in
// its scrollback; its size; and whether the program waits for a key.
function screen(tab) {
    return tab.evaluate(function () {
        const terminal = window.varnoltTerminal;
        if (!terminal) {
            return { rows: [], colours: [], cursor: [-1, -1], status: "", received: 0 };
        }
        const buffer = terminal.buffer.active;
        const rows = [], colours = [];
        for (let y = 0; y < terminal.rows; y++) {
            const line = buffer.getLine(buffer.viewportY + y);
            rows.push(line.translateToString(true).replace(/ +$/, ""));
            const row = [];
            for (let x = 0; x < terminal.cols; x++) {
                const cell = line.getCell(x);
                row.push(cell.isFgDefault() ? -1 : cell.getFgColor());
            }
            colours.push(row);
        }
        return {
            rows, colours, cursor: [buffer.cursorX, buffer.cursorY],
            scrollback: buffer.baseY, size: [terminal.cols, terminal.rows],
            waiting: window.varnoltWaiting === true,
            received: window.varnoltReceived.length, ended: window.varnoltEnded || null,
            status: document.getElementById("status").textContent,
        };
    });
}

// Waits until the terminal shows exactly rows (blank rows below left out)
// with the cursor at [column, row], and the program waits for keys.
async function expectScreen(tab, rows, cursor, what = rows.join("\n")) {
    const deadline = Date.now() + DEADLINE;
    for (;;) {
        const shown = await screen(tab);
        const expected = rows.concat(Array(Math.max(0, shown.rows.length - rows.length)).fill(""));
        if (JSON.stringify(shown.rows) === JSON.stringify(expected) &&
            shown.cursor[0] === cursor[0] && shown.cursor[1] === cursor[1] &&
            (shown.waiting || shown.ended)) {
            return shown;
        }
        // A program that could not start will show nothing.
        if (/could not run/.test(shown.status) || Date.now() > deadline) {
            assert.fail("the page never showed, cursor at " + cursor + ":\n" + what +
                "\nit shows, cursor at " + shown.cursor + ":\n" + shown.rows.join("\n") +
                "\nthe page says: " + shown.status +
                (tab.complaints.length ? "\nthe browser said: " + tab.complaints.join("\n") : ""));
        }
        await new Promise(function (resolve) { setTimeout(resolve, 50); });
    }
}

// Keys as a user types them: text, or named keys ("Enter", "Backspace",
// "Control+U").
async function type(tab, ...keys) { await tab.keys(...keys); }

async function ended(tab) {
    await waitUntil("the program's end", function () {
        return tab.evaluate(function () { return window.varnoltEnded; });
    });
}

function assertColour(shown, rows, colour, what) {
    for (const y of rows) {
        for (let x = 0; x < shown.rows[y].length; x++) {
            if (shown.rows[y][x] !== " ") {
                assert.equal(shown.colours[y][x], colour, what + " at " + [x, y]);
            }
        }
    }
}

async function atPrompt() {
    const tab = await open();
    await type(tab, "Enter");
    await expectScreen(tab, [EXPECTED.prompt], [0, 1]);
    return tab;
}

async function atCodes(sentence) {
    const tab = await atPrompt();
    await type(tab, sentence, "Enter");
    // The echo wraps at the terminal's width.
    const echoed = sentence.match(/.{1,80}/g);
    await expectScreen(tab, [EXPECTED.prompt, ...echoed, EXPECTED.show], [0, 2 + echoed.length]);
    await type(tab, "Enter");
    // Of codes longer than the screen, it shows the last rows.
    const [rows, [x, y]] = EXPECTED.codes[sentence];
    const scrolled = Math.max(0, y + 1 - ROWS);
    return [tab, await expectScreen(tab, rows.slice(scrolled), [x, y - scrolled])];
}

// The colours a screenshot of the terminal holds exactly, as #rrggbb, with
// how many pixels each: ImageMagick turns the PNG into its pixels.
async function screenshotColours(tab, name) {
    const png = await tab.screenshot("#terminal");
    writeFileSync(join(options.screenshots, options.engine + "-" + name + ".png"), png);
    const pixels = execFileSync("convert", ["png:-", "-depth", "8", "rgb:-"], { input: png });
    const counts = new Map();
    for (let i = 0; i + 2 < pixels.length; i += 3) {
        const colour = "#" + [pixels[i], pixels[i + 1], pixels[i + 2]]
            .map(function (v) { return v.toString(16).padStart(2, "0"); }).join("");
        counts.set(colour, (counts.get(colour) || 0) + 1);
    }
    return counts;
}

async function theme(tab) {
    return tab.evaluate(function () { return window.varnoltTerminal.options.theme; });
}

test("the three screens, read from the terminal's buffer", async function () {
    const tab = await open();
    let shown = await screen(tab);
    assert.deepEqual(shown.size, [80, ROWS]);
    assertColour(shown, [0, 1, 2, 6], GREEN, "the welcome");
    assert.equal(await tab.evaluate(function () {
        return document.activeElement === window.varnoltTerminal.textarea;
    }), true, "the terminal has the focus on load");

    await type(tab, "Enter");
    shown = await expectScreen(tab, [EXPECTED.prompt], [0, 1]);
    assertColour(shown, [0], BRIGHT_WHITE, "the prompt");
    assert.equal(shown.scrollback, 0, "the clear leaves no scrollback");
    await type(tab, "sos", "Enter");
    shown = await expectScreen(tab, [EXPECTED.prompt, "sos", EXPECTED.show], [0, 3]);
    assertColour(shown, [0, 1, 2], BRIGHT_WHITE, "the prompt, the echo and the next prompt");

    await type(tab, "Enter");
    const [rows, cursor] = EXPECTED.codes.sos;
    shown = await expectScreen(tab, rows, cursor);
    assertColour(shown, [3], BLUE, "the codes");
    assert.equal(shown.scrollback, 0);
    await tab.close();
});

test("the three screens, as screenshots, in the page's palette", async function () {
    // (screen, its colour's name in the palette, the colours it must not show)
    const cases = [
        ["welcome", open, "green", ["brightWhite", "blue"]],
        ["prompt", atPrompt, "brightWhite", ["green", "blue"]],
        ["codes", async function () { return (await atCodes("sos"))[0]; }, "blue",
            ["green", "brightWhite"]],
    ];
    for (const [name, reach, colour, others] of cases) {
        const tab = await reach();
        const palette = await theme(tab);
        const counts = await screenshotColours(tab, "browser-" + name);
        assert.ok((counts.get(palette[colour]) || 0) > 50, name + ": no " + colour + " text");
        for (const other of others) {
            assert.equal(counts.get(palette[other]) || 0, 0, name + ": " + other + " shows");
        }
        await tab.close();
    }
});

test("a sentence long enough to scroll, then the clear", async function () {
    const [tab, shown] = await atCodes(LONG);
    assert.ok(shown.scrollback > 0, "the codes scrolled");
    assertColour(shown, shown.rows.map(function (_, y) { return y; }), BLUE, "the codes");
    await type(tab, "Enter");
    const cleared = await expectScreen(tab, [EXPECTED.prompt], [0, 1]);
    assert.equal(cleared.scrollback, 0, "the clear erased the scrollback");
    await tab.close();
});

test("typing: echo, Backspace and Ctrl+U edit the line that Enter hands on", async function () {
    // (what is typed at the prompt, the line shown, the sentence handed on)
    const cases = [
        [["sox", "Backspace", "s"], "sos", "sos"],
        [["abc", "Control+U", "hi"], "hi", "hi"],
        [["Backspace", "hi"], "hi", "hi"],
        [["h", "Backspace", "Backspace", "hi"], "hi", "hi"],
    ];
    for (const [keys, echoed, sentence] of cases) {
        const tab = await atPrompt();
        await type(tab, ...keys);
        await expectScreen(tab, [EXPECTED.prompt, echoed], [echoed.length, 1]);
        await type(tab, "Enter");
        await expectScreen(tab, [EXPECTED.prompt, echoed, EXPECTED.show], [0, 3]);
        await type(tab, "Enter");
        const [rows, cursor] = EXPECTED.codes[sentence];
        await expectScreen(tab, rows, cursor);
        await tab.close();
    }
});

test("Ctrl+D ends the input and Ctrl+C the program; the page says how to start again",
    async function () {
    // (where, the key, what the terminal shows of it, what the page says)
    const cases = [
        ["at the prompt", atPrompt, "Control+D", "", /ended, with status 0/],
        ["at the welcome", open, "Control+C", "^C", /interrupted/],
        ["at the prompt", atPrompt, "Control+C", "^C", /interrupted/],
        ["at the codes", async function () { return (await atCodes("sos"))[0]; },
            "Control+C", "^C", /interrupted/],
    ];
    for (const [where, reach, key, echo, said] of cases) {
        const tab = await reach();
        const before = await screen(tab);
        await type(tab, key);
        await ended(tab);
        const status = await tab.evaluate(function () {
            return document.getElementById("status").textContent;
        });
        assert.match(status, said, key + " " + where);
        assert.match(status, /Reload the page/, key + " " + where);
        const shown = await screen(tab);
        assert.equal(shown.received, before.received + echo.length,
            "only the key's echo after " + key + " " + where);
        // Keys after the end go nowhere.
        await type(tab, "x");
        assert.equal((await screen(tab)).received, shown.received);
        // Start again: the page afresh.
        await tab.click("#restart");
        await waitForWelcome(tab);
        await tab.close();
    }
});

test("a reload starts afresh, and the page asks nothing of the network once loaded",
    async function () {
    const tab = await open();
    const welcomeBytes = (await screen(tab)).received;
    await type(tab, "Enter", "sos", "Enter");
    await expectScreen(tab, [EXPECTED.prompt, "sos", EXPECTED.show], [0, 3]);
    await type(tab, "Enter", "Enter", "hi", "Enter", "Enter");
    await expectScreen(tab, ...EXPECTED.codes.hi);
    const asked = await requests(tab);
    assert.deepEqual(asked.slice(tab.loaded), [], "requests after the page had loaded");
    assert.ok(asked.every(function (url) { return url.startsWith(server.origin + "/"); }),
        asked.join(" "));
    assert.deepEqual(tab.complaints, []);
    await tab.reload();
    await waitForWelcome(tab);
    const shown = await screen(tab);
    assert.equal(shown.received, welcomeBytes);
    assert.equal(shown.scrollback, 0);
    assert.equal(await tab.evaluate(function () {
        return document.cookie === "" && localStorage.length === 0 && sessionStorage.length === 0;
    }), true, "no cookie, no storage");
    // A click elsewhere on the page gives the terminal the focus back.
    await tab.evaluate(function () {
        const line = document.getElementById("status");
        line.tabIndex = -1;
        line.focus();
    });
    await tab.click("#status");
    assert.equal(await tab.evaluate(function () {
        return document.activeElement === window.varnoltTerminal.textarea;
    }), true, "the terminal has the focus after a tap");
    await tab.close();
});

test("the bytes the page received are a pseudo-terminal's for the native program",
    async function () {
    // Steps of keys, each typed when the program waits; as the terminal's
    // keys send them, for the pseudo-terminal.
    const steps = [
        [["Enter"], "\r"],
        [["sox", "Backspace", "s", "Enter"], "sox\x7fs\r"],
        [["Enter"], "\r"],
        [["Enter"], "\r"],
        // A newline (Ctrl+J) ends the line too.
        [["hi", "Control+J"], "hi\n"],
        [["Enter"], "\r"],
        [["Enter"], "\r"],
        [["abc", "Control+U", "Control+D"], "abc\x15\x04"],
    ];
    const tab = await open();
    const pty = [];
    for (const [keys, bytes] of steps) {
        pty.push([(await screen(tab)).received, bytes]);
        await type(tab, ...keys);
        await waitUntil("the program waiting or ended", function () {
            return tab.evaluate(function () { return window.varnoltWaiting || window.varnoltEnded; });
        });
    }
    await ended(tab);
    const received = Buffer.from(await tab.evaluate(function () {
        return window.varnoltReceived.pieces.flatMap(function (piece) {
            return Array.from(piece);
        });
    }));
    const native = JSON.parse(execFileSync(options.python,
        [join(HERE, "native_side.py"), "pty", options.program], { input: JSON.stringify(pty) }));
    assert.equal(native.status, 0);
    assert.equal(received.toString("latin1"),
        Buffer.from(native.raw, "base64").toString("latin1"));
    await tab.close();
});

test("a paste of 20,000 characters keeps the first 9,998, as a pipe does", async function () {
    const tab = await atPrompt();
    // What the terminal does with a paste from the clipboard.
    await tab.evaluate(function (text) { window.varnoltTerminal.paste(text); }, PASTED);
    await waitUntil("the pasted line's echo", function () {
        return tab.evaluate(function (length) {
            return window.varnoltReceived.length >= length;
        }, PASTED.length);
    });
    await type(tab, "Enter");
    // The echo wraps at the terminal's width and scrolls.
    const echoed = PASTED.match(/.{1,80}/g);
    await expectScreen(tab, [...echoed, EXPECTED.show].slice(-ROWS + 1), [0, ROWS - 1]);
    await type(tab, "Enter");
    const [rows, [x, y]] = EXPECTED.codes[KEPT];
    const scrolled = Math.max(0, y + 1 - ROWS);
    await expectScreen(tab, rows.slice(scrolled), [x, y - scrolled]);
    await tab.close();
});

// The windows each engine makes, and the room it has at least (WebKitGTK's
// windows are never narrower than about 450 px, and it has no emulation of
// a phone's screen: phone_test.mjs fits phones' screens in Chromium).
const WINDOWS = [[1280, 800], [844, 390], [390, 844]];
const NARROWEST = { chromium: 0, firefox: 0, webkit: 450 };

test("the terminal fits the window, 80 by 24 where that fits", async function (t) {
    const tab = await open();
    for (const [width, height] of WINDOWS) {
        if (width < NARROWEST[options.engine]) {
            t.diagnostic(options.engine + " makes no window " + width + " px wide");
            continue;
        }
        await tab.viewport(width, height);
        const shown = await waitUntil("a terminal that fits " + [width, height], function () {
            return tab.evaluate(function () {
                const terminal = window.varnoltTerminal;
                const box = terminal.element.getBoundingClientRect();
                const line = document.getElementById("status-line").getBoundingClientRect();
                const fits = Math.max(box.right, line.right) <= window.innerWidth &&
                    line.bottom <= window.innerHeight &&
                    document.documentElement.scrollWidth <= window.innerWidth;
                return fits && {
                    size: [terminal.cols, terminal.rows], font: terminal.options.fontSize,
                    room: [window.innerWidth, window.innerHeight],
                };
            });
        });
        assert.ok(shown.font >= 12, JSON.stringify(shown));
        if (width >= 1280) assert.deepEqual([shown.size, shown.font], [[80, ROWS], 15]);
        // A smaller window: a smaller font, or fewer columns or rows.
        else assert.ok(shown.font < 15 || shown.size[0] < 80 || shown.size[1] < ROWS);
    }
    await tab.close();
});
