// The web page in figures, in each browser engine the tests drive
// (tests/web/browser.mjs), served from 127.0.0.1 by python3 -m http.server:
//
// - the time from the start of a navigation to the welcome written (the
//   page's "varnolt-welcome" mark), for a first load (a fresh origin each
//   time: no HTTP cache, no service worker) and for a reload (the files
//   from the service worker's cache);
// - the bytes the server sent for a first load and for a reload, each file
//   as a server that compresses would send it (gzip -9; a 304's headers not
//   counted);
// - the time from a paste of 20,000 characters, and the two Enters after
//   it, to the codes on the terminal.
//
//   node web_start.mjs --site FOLDER --python PYTHON --modules NODE_MODULES
//       --loads N [--chromium PROGRAM] [--firefox PROGRAM]
//       [--webkit MINIBROWSER --webkit-driver WEBKITWEBDRIVER]
//
// It prints figures; it judges none.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { gzipSync } from "node:zlib";
import { launch, waitUntil } from "../tests/web/browser.mjs";
import { serve } from "../tests/web/site.mjs";

const { values: options } = parseArgs({
    options: {
        site: { type: "string" }, python: { type: "string" }, modules: { type: "string" },
        loads: { type: "string", default: "9" }, chromium: { type: "string" },
        firefox: { type: "string" }, webkit: { type: "string" },
        "webkit-driver": { type: "string" },
    },
});
// Of the paste, the program keeps the first 9998 characters, whose last is
// the only t: its codes end the screen with "dah".
const PASTED = "e".repeat(9997) + "t" + "s".repeat(10002);

function median(values) {
    const sorted = [...values].sort(function (a, b) { return a - b; });
    return sorted[Math.floor(sorted.length / 2)];
}

function figures(values) {
    return "median " + median(values).toFixed(0) + " ms (" + Math.min(...values).toFixed(0) +
        " to " + Math.max(...values).toFixed(0) + ", " + values.length + " loads)";
}

// The bytes of what the server sent with a body, gzipped.
function sent(served) {
    const files = served.filter(function ([, status]) { return status === 200; });
    const bytes = files.reduce(function (total, [path]) {
        const file = path.split("?")[0].replace(/\/$/, "/index.html");
        return total + gzipSync(readFileSync(join(options.site, file)), { level: 9 }).length;
    }, 0);
    return bytes + " bytes in " + files.length + " files";
}

// What the server has served so far: all it logged before a request of
// the benchmark's own, made now, once the page has loaded and its service
// worker has kept its files.
async function served(server) {
    const mark = "/?served=" + server.served.length;
    await fetch(server.origin + mark);
    await waitUntil("the server's log", function () {
        return server.served.some(function ([path]) { return path === mark; });
    });
    return server.served.slice(0, server.served.findIndex(function ([path]) {
        return path === mark;
    }));
}

function welcomeTime(tab) {
    return waitUntil("the welcome", function () {
        return tab.evaluate(function () {
            const mark = performance.getEntriesByName("varnolt-welcome")[0];
            return mark && window.varnoltKept ? window.varnoltKept.then(function () {
                return mark.startTime;
            }) : mark && mark.startTime;
        });
    });
}

async function measure(name, engine) {
    const first = [], again = [], pastes = [];
    let firstBytes = "", againBytes = "";
    for (let load = 0; load < Number(options.loads); load++) {
        const server = await serve(options.python, options.site);
        const tab = await engine.open(1000, 700);
        await tab.goto(server.origin + "/");
        first.push(await welcomeTime(tab));
        // The service worker has kept the files and taken the page over.
        await waitUntil("the service worker", function () {
            return tab.evaluate(function () {
                return !navigator.serviceWorker || navigator.serviceWorker.controller !== null;
            });
        });
        const loaded = await served(server);
        firstBytes = sent(loaded);
        await tab.reload();
        again.push(await welcomeTime(tab));
        againBytes = sent((await served(server)).slice(loaded.length + 1));
        // Past the welcome, to the prompt.
        await tab.evaluate(function () { window.varnoltTerminal.paste("\n"); });
        await waitUntil("the prompt", function () {
            return tab.evaluate(function () {
                return window.varnoltWaiting && window.varnoltTerminal.buffer.active.cursorY === 1;
            });
        });
        pastes.push(await tab.evaluate(function (text) {
            const terminal = window.varnoltTerminal;
            const start = performance.now();
            return new Promise(function (resolve) {
                function look() {
                    // The codes' last row, and the one before, where the
                    // spaces after the codes wrapped.
                    const buffer = terminal.buffer.active;
                    const rows = [buffer.cursorY - 1, buffer.cursorY].map(function (y) {
                        return buffer.getLine(buffer.baseY + y).translateToString(true);
                    }).join("").trimEnd();
                    if (window.varnoltWaiting && rows.endsWith("dah")) {
                        // Once the terminal has taken in all it was given.
                        terminal.write("", function () { resolve(performance.now() - start); });
                    } else {
                        requestAnimationFrame(look);
                    }
                }
                terminal.paste(text + "\n\n");
                requestAnimationFrame(look);
            });
        }, PASTED));
        await tab.close();
        await server.stop();
    }
    console.log(name + " " + engine.version + ": to the welcome, first load " + figures(first) +
        "; reload " + figures(again));
    console.log(name + ": first load " + firstBytes + "; reload " + againBytes);
    console.log(name + ": a paste of 20,000 characters to its codes " + figures(pastes));
}

for (const name of ["chromium", "firefox", "webkit"]) {
    if (!options[name]) continue;
    const engine = await launch(name, {
        modules: options.modules, browser: options[name], driver: options["webkit-driver"],
    });
    try {
        await measure(name, engine);
    } finally {
        await engine.close();
    }
}
