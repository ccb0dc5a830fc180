// The web page as phones and their users meet it, in Debian's chromium,
// headless, through what only its DevTools protocol can do: phones'
// screens (mobile emulation, touch, device scale 3), the text of Android's
// and iOS's on-screen keyboards and IMEs (Input.insertText,
// Input.imeSetComposition, keyCode 229 keydowns, editing commands), the
// accessibility tree a screen reader reads, and the checks of an
// installable web app (Page.getInstallabilityErrors), with a reload while
// the server is stopped and a page of the next version taking over.
//
//   node phone_test.mjs --browser CHROMIUM --site FOLDER --python PYTHON
//       --modules NODE_MODULES --version VERSION
import assert from "node:assert/strict";
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { after, before, test } from "node:test";
import { launch, waitUntil } from "./browser.mjs";
import { serve } from "./site.mjs";

const { values: options } = parseArgs({
    options: {
        browser: { type: "string" }, site: { type: "string" }, python: { type: "string" },
        modules: { type: "string" }, version: { type: "string" },
    },
});
const HERE = dirname(fileURLToPath(import.meta.url));
const EXPECTED = JSON.parse(execFileSync(options.python,
    [join(HERE, "native_side.py"), "screens", "sos"]));
// The phones' screens, in CSS pixels, and a desktop's.
const PHONES = [[390, 844], [360, 740], [844, 390]];
const DESKTOP = [1280, 800];
// The smallest font the terminal may take.
const SMALLEST_FONT = 12;

let server, engine;

before(async function () {
    server = await serve(options.python, options.site);
    engine = await launch("chromium", options);
});

after(async function () {
    if (engine) await engine.close();
    if (server) await server.stop();
});

// A tab as a phone of that screen shows it (or a desktop, without touch).
async function open([width, height], phone = true) {
    const page = await engine.browser.newPage();
    await page.setViewport({
        width, height, deviceScaleFactor: phone ? 3 : 1, isMobile: phone, hasTouch: phone,
    });
    await page.goto(server.origin + "/");
    const tab = { page, cdp: await page.createCDPSession() };
    await shows(tab, EXPECTED.welcome);
    return tab;
}

// What the terminal shows and where: its size, its font, its box and the
// cursor row's, the viewport's, and its text with wrapped rows joined (a
// narrow terminal wraps the program's lines).
function layout(tab) {
    return tab.page.evaluate(function () {
        const terminal = window.varnoltTerminal;
        if (!terminal) return null;
        const buffer = terminal.buffer.active;
        const lines = [];
        for (let y = 0; y <= buffer.baseY + buffer.cursorY; y++) {
            const line = buffer.getLine(y);
            const text = line.translateToString(true);
            if (line.isWrapped) lines[lines.length - 1] += text;
            else lines.push(text);
        }
        const box = terminal.element.getBoundingClientRect();
        const rows = terminal.element.querySelector(".xterm-rows");
        const cursorRow = rows.children[buffer.cursorY].getBoundingClientRect();
        const statusLine = document.getElementById("status-line").getBoundingClientRect();
        const viewport = window.visualViewport;
        return {
            size: [terminal.cols, terminal.rows], font: terminal.options.fontSize,
            right: Math.max(box.right, statusLine.right), bottom: statusLine.bottom,
            cursorBottom: cursorRow.bottom,
            viewport: [viewport.width, viewport.height],
            scrollWidth: document.documentElement.scrollWidth,
            lines: lines.map(function (line) { return line.replace(/ +$/, ""); })
                .filter(function (line, i, all) { return i < all.length - 1 || line !== ""; }),
            waiting: window.varnoltWaiting === true,
        };
    });
}

// Waits until the terminal's lines (wrapped rows joined) are rows, the
// program waiting.
async function shows(tab, rows) {
    let seen = null;
    try {
        return await waitUntil("the lines " + JSON.stringify(rows), async function () {
            seen = await layout(tab);
            return seen && seen.waiting && JSON.stringify(seen.lines) === JSON.stringify(rows) &&
                seen;
        });
    } catch (error) {
        assert.fail(error.message + "\nshown: " + JSON.stringify(seen && seen.lines));
    }
}

function assertFits(shown, what) {
    assert.ok(shown.font >= SMALLEST_FONT, what + ": a font of " + shown.font + " px");
    assert.ok(shown.right <= shown.viewport[0], what + ": wider than the screen " +
        JSON.stringify(shown));
    assert.ok(shown.scrollWidth <= shown.viewport[0], what + ": scrolls sideways");
    assert.ok(shown.bottom <= shown.viewport[1], what + ": the status line is off screen " +
        JSON.stringify(shown));
    assert.ok(shown.cursorBottom <= shown.viewport[1], what + ": the cursor's row is off screen");
}

test("the terminal fits every screen, and a desktop's at 80 by 24", async function () {
    for (const screen of PHONES) {
        const tab = await open(screen);
        const shown = await layout(tab);
        assertFits(shown, screen.join("x"));
        assert.ok(shown.size[0] <= 80 && shown.size[1] <= 24, screen.join("x"));
        // The program's bytes are the same: the terminal wraps its lines.
        await tab.page.keyboard.press("Enter");
        await shows(tab, [EXPECTED.prompt]);
        await tab.page.keyboard.type("sos");
        await tab.page.keyboard.press("Enter");
        await shows(tab, [EXPECTED.prompt, "sos", EXPECTED.show]);
        await tab.page.close();
    }
    const tab = await open(DESKTOP, false);
    const shown = await layout(tab);
    assertFits(shown, "the desktop");
    assert.deepEqual([shown.size, shown.font], [[80, 24], 15]);
    await tab.page.close();
});

test("the terminal refits when the phone turns and when the keyboard comes up",
    async function () {
    const tab = await open(PHONES[0]);
    const upright = await layout(tab);
    // (what, the screen, whether the terminal's size then is as it should
    // be, against upright's)
    const cases = [
        ["turned", [844, 390], function (size) { return size[0] > upright.size[0]; }],
        ["turned back", [390, 844], function (size) {
            return JSON.stringify(size) === JSON.stringify(upright.size);
        }],
        // An on-screen keyboard takes some 45 % of a phone's screen, and
        // more with a bar of suggestions.
        ["with the keyboard up", [390, 464], function (size) { return size[1] <= 24; }],
        ["with a tall keyboard up", [390, 300], function (size) { return size[1] < 24; }],
    ];
    for (const [what, [width, height], sized] of cases) {
        await tab.page.setViewport({
            width, height, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
        });
        const shown = await waitUntil(what, async function () {
            const now = await layout(tab);
            return now.viewport[0] === width && now.viewport[1] === height && sized(now.size) &&
                now.bottom <= height && now;
        });
        assertFits(shown, what);
    }
    await tab.page.close();
});

test("a tap anywhere gives the terminal the focus", async function () {
    const tab = await open(PHONES[0]);
    const focused = function () {
        return tab.page.evaluate(function () {
            return document.activeElement === window.varnoltTerminal.textarea;
        });
    };
    // (where, the point, in CSS pixels)
    const places = [
        ["the status line", async function () {
            const box = await (await tab.page.$("#status")).boundingBox();
            return [box.x + 2, box.y + box.height / 2];
        }],
        ["the black below", async function () { return [200, 800]; }],
        ["the terminal", async function () { return [50, 50]; }],
    ];
    for (const [where, point] of places) {
        await tab.page.evaluate(function () { window.varnoltTerminal.blur(); });
        assert.equal(await focused(), false);
        const [x, y] = await point();
        await tab.page.touchscreen.tap(x, y);
        await waitUntil("the focus after a tap on " + where, focused);
    }
    await tab.page.close();
});

// The ways on-screen keyboards and IMEs deliver "sos", through the DevTools
// protocol as a keyboard sends them to the browser.
function keyDown229(tab) {
    return tab.cdp.send("Input.dispatchKeyEvent", {
        type: "rawKeyDown", key: "Unidentified", windowsVirtualKeyCode: 229,
    });
}
function keyUp229(tab) {
    return tab.cdp.send("Input.dispatchKeyEvent", {
        type: "keyUp", key: "Unidentified", windowsVirtualKeyCode: 229,
    });
}
function insert(tab, text) { return tab.cdp.send("Input.insertText", { text }); }
function compose(tab, text) {
    return tab.cdp.send("Input.imeSetComposition", {
        text, selectionStart: text.length, selectionEnd: text.length,
    });
}
function pause(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }
// An editing command, as an on-screen keyboard's key (keyCode 229) gives it.
function command(tab, name) {
    return tab.cdp.send("Input.dispatchKeyEvent", {
        type: "rawKeyDown", key: "Unidentified", windowsVirtualKeyCode: 229, commands: [name],
    }).then(function () { return keyUp229(tab); });
}
function key(tab, name, code) {
    return tab.cdp.send("Input.dispatchKeyEvent", {
        type: "rawKeyDown", key: name, code: name, windowsVirtualKeyCode: code,
    }).then(function () {
        return tab.cdp.send("Input.dispatchKeyEvent", {
            type: "keyUp", key: name, code: name, windowsVirtualKeyCode: code,
        });
    });
}
const TYPINGS = [
    ["insertText by letter", async function (tab) {
        for (const c of "sos") await insert(tab, c);
    }],
    ["insertText by word", async function (tab) { await insert(tab, "sos"); }],
    ["IME composition", async function (tab) {
        for (const part of ["s", "so", "sos"]) await compose(tab, part);
        await insert(tab, "sos");
    }],
    ["keyCode 229 keydowns with composition", async function (tab) {
        for (const part of ["s", "so", "sos"]) {
            await keyDown229(tab);
            await compose(tab, part);
            await keyUp229(tab);
        }
        await keyDown229(tab);
        await insert(tab, "sos");
        await keyUp229(tab);
    }],
    ["keyCode 229 keydowns with insertText back to back", async function (tab) {
        for (const c of "sos") {
            await keyDown229(tab);
            await insert(tab, c);
            await keyUp229(tab);
        }
    }],
    // The delays are the keyboard's, between its key and its text.
    ...[10, 30, 60].map(function (ms) {
        return ["keyCode 229 keydowns, insertText " + ms + " ms later", async function (tab) {
            for (const c of "sos") {
                await keyDown229(tab);
                await pause(ms);
                await insert(tab, c);
                await keyUp229(tab);
            }
        }];
    }),
    ["Backspace as deleteContentBackward", async function (tab) {
        await insert(tab, "sox");
        await command(tab, "deleteBackward");
        await insert(tab, "s");
    }],
];
// The ways Enter comes: a key (keyCode 13), a newline in the text, a line
// break or paragraph of an editing command.
const ENTERS = [
    ["Enter as keyCode 13", function (tab) { return key(tab, "Enter", 13); }],
    ["Enter as a newline", function (tab) { return insert(tab, "\n"); }],
    ["Enter as insertLineBreak", function (tab) { return command(tab, "insertNewline"); }],
];

test("on-screen keyboards and IMEs: each character once, and Enter ends the line",
    async function () {
    const tab = await open(PHONES[0]);
    await key(tab, "Enter", 13);
    await shows(tab, [EXPECTED.prompt]);
    for (const [how, typing] of TYPINGS) {
        for (const [enter, ending] of ENTERS) {
            await typing(tab);
            await shows(tab, [EXPECTED.prompt, "sos"]).catch(function (error) {
                assert.fail(how + ": " + error.message);
            });
            await ending(tab);
            await shows(tab, [EXPECTED.prompt, "sos", EXPECTED.show]).catch(function (error) {
                assert.fail(how + ", then " + enter + ": " + error.message);
            });
            await key(tab, "Enter", 13);
            await shows(tab, EXPECTED.codes.sos[0]);
            await key(tab, "Enter", 13);
            await shows(tab, [EXPECTED.prompt]);
        }
    }
    await tab.page.close();
});

// The text of the page's live regions as the accessibility tree has it (a
// screen reader reads that tree): each region's role and liveness, and the
// text under it.
async function spoken(tab) {
    const { nodes } = await tab.cdp.send("Accessibility.getFullAXTree");
    const byId = new Map(nodes.map(function (node) { return [node.nodeId, node]; }));
    function text(node) {
        if (node.role && node.role.value === "StaticText") return [node.name.value];
        return (node.childIds || []).flatMap(function (id) {
            return byId.has(id) ? text(byId.get(id)) : [];
        });
    }
    return nodes.filter(function (node) {
        return (node.properties || []).some(function (property) {
            return property.name === "live" && property.value.value === "polite";
        }) && node.role.value === "log";
    }).map(text);
}

// Text as the accessibility tree gives it: runs of spaces as one.
function spaced(text) { return text.replace(/\s+/g, " ").trim(); }

test("a screen reader hears each screen as it comes, typed on any keyboard",
    async function () {
    const tab = await open(PHONES[0]);
    // (what is typed, then the text the screen reader has)
    const steps = [
        [[], EXPECTED.welcome.filter(function (row) { return row !== ""; })],
        [[function () { return key(tab, "Enter", 13); }], [EXPECTED.prompt]],
        [[function () { return insert(tab, "s"); }, function () { return insert(tab, "os"); },
            function () { return insert(tab, "\n"); }], [EXPECTED.prompt, "sos", EXPECTED.show]],
        [[function () { return key(tab, "Enter", 13); }],
            [EXPECTED.codes.sos[0][3]]],
    ];
    for (const [keys, heard] of steps) {
        for (const press of keys) await press();
        const said = await waitUntil("the screen reader's text " + JSON.stringify(heard),
            async function () {
                const regions = await spoken(tab);
                return regions.length === 1 &&
                    JSON.stringify(regions[0].map(spaced)) ===
                    JSON.stringify(heard.map(spaced)) && regions;
            }).catch(async function (error) {
            assert.fail(error.message + "\nit has: " + JSON.stringify(await spoken(tab)));
        });
        assert.ok(said);
    }
    await tab.page.close();
});

// The contrast of two colours, #rrggbb, as WCAG 2 reckons it.
function contrast(a, b) {
    function luminance(colour) {
        const [r, g, bl] = [1, 3, 5].map(function (i) {
            const c = parseInt(colour.slice(i, i + 2), 16) / 255;
            return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
    }
    const [light, dark] = [luminance(a), luminance(b)].sort(function (x, y) { return y - x; });
    return (light + 0.05) / (dark + 0.05);
}
// The hue of a colour, in degrees (null for a grey).
function hue(colour) {
    const [r, g, b] = [1, 3, 5].map(function (i) { return parseInt(colour.slice(i, i + 2), 16); });
    const max = Math.max(r, g, b), min = Math.min(r, g, b);
    if (max === min) return null;
    const h = max === r ? (g - b) / (max - min) : max === g ? 2 + (b - r) / (max - min)
        : 4 + (r - g) / (max - min);
    return Math.round((h * 60 + 360) % 360);
}

test("the program's colours are readable on the page's black, each in its hue",
    async function () {
    const tab = await open(DESKTOP, false);
    const theme = await tab.page.evaluate(function () {
        return window.varnoltTerminal.options.theme;
    });
    // (the palette's name, the colour of the VGA palette the program means)
    const colours = [["blue", "#0000aa"], ["green", "#00aa00"], ["brightWhite", "#ffffff"]];
    for (const [name, meant] of colours) {
        assert.ok(contrast(theme[name], theme.background) >= 4.5,
            name + " " + theme[name] + ": " + contrast(theme[name], theme.background).toFixed(2));
        assert.equal(hue(theme[name]), hue(meant), name + " " + theme[name]);
    }
    await tab.page.close();
});

test("installable, usable with no server, and a new version's page takes over its cache",
    async function () {
    const tab = await open(PHONES[0]);
    await tab.page.evaluate(function () { return navigator.serviceWorker.ready; });
    const { installabilityErrors } = await tab.cdp.send("Page.getInstallabilityErrors");
    assert.deepEqual(installabilityErrors, []);
    const manifest = await tab.page.evaluate(async function () {
        const href = document.querySelector("link[rel=manifest]").href;
        const parsed = await (await fetch(href)).json();
        // Each icon's pixels, and the program's icon's, each of its pixels
        // as a square of the larger one's.
        async function pixels(src, size) {
            const image = new Image();
            image.src = new URL(src, href);
            await image.decode();
            const canvas = document.createElement("canvas");
            canvas.width = canvas.height = size;
            const context = canvas.getContext("2d");
            context.drawImage(image, 0, 0, size, size);
            return [image.naturalWidth + "x" + image.naturalHeight,
                Array.from(context.getImageData(0, 0, size, size).data)];
        }
        const [, program] = await pixels("varnolt.png", 32);
        for (const icon of parsed.icons) {
            const size = parseInt(icon.sizes, 10);
            const [drawn, data] = await pixels(icon.src, size);
            icon.drawn = drawn;
            icon.same = program.every(function (value, i) {
                const pixel = i >> 2, x = pixel % 32, y = pixel >> 5;
                const scale = size / 32;
                return data[((y * scale + scale / 2) * size + x * scale + scale / 2) * 4 +
                    (i & 3)] === value;
            });
        }
        return parsed;
    });
    assert.deepEqual(manifest.icons.map(function (icon) {
        return [icon.sizes, icon.drawn, icon.same];
    }), [["192x192", "192x192", true], ["512x512", "512x512", true]], "the program's icon, larger");
    assert.equal(manifest.display, "standalone");
    const caches = function () {
        return tab.page.evaluate(function () { return caches.keys(); });
    };
    assert.deepEqual(await caches(), ["varnolt-" + options.version]);

    // With the server stopped, a reload shows the welcome.
    await server.stop();
    await tab.page.reload();
    await shows(tab, EXPECTED.welcome);

    // The next version's page, on the same origin: its service worker
    // takes over and drops the old cache.
    const next = mkdtempSync(join(tmpdir(), "varnolt-next-"));
    try {
        cpSync(options.site, next, { recursive: true });
        const worker = join(next, "service-worker.js");
        const named = '"varnolt-' + options.version + '"';
        const source = readFileSync(worker, "utf8");
        assert.ok(source.includes(named), "the service worker names its cache " + named);
        writeFileSync(worker, source.replace(named, '"varnolt-' + options.version + '-next"'));
        server = await serve(options.python, next, server.port);
        await tab.page.reload();
        await shows(tab, EXPECTED.welcome);
        await waitUntil("the next version's cache alone", async function () {
            return JSON.stringify(await caches()) ===
                JSON.stringify(["varnolt-" + options.version + "-next"]);
        }).catch(async function (error) {
            assert.fail(error.message + ": " + JSON.stringify(await caches()));
        });
    } finally {
        await server.stop();
        rmSync(next, { recursive: true, force: true });
    }
    await tab.page.close();
});
