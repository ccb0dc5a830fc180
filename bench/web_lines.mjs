// The web page's cost per line, in headless chromium, driven only by what a
// user does (keys typed, a sentence pasted in): prints, one a line, for each
// case and each round, the case's name and the milliseconds from the Enter
// that asks for a sentence's codes until the terminal shows the last of them.
//
//   node web_lines.mjs --url URL --cases CASES.json --rounds N
//                      --modules NODE_MODULES --chromium CHROMIUM
//
// CASES.json: [{"name": ..., "sentence": ..., "codes": ...}], codes the text
// the program writes for the sentence.
import { readFileSync } from "node:fs";
import { parseArgs } from "node:util";
import { launch } from "../tests/web/browser.mjs";

const { values: options } = parseArgs({
    options: {
        url: { type: "string" }, cases: { type: "string" }, rounds: { type: "string" },
        modules: { type: "string" }, chromium: { type: "string" },
    },
});
const cases = JSON.parse(readFileSync(options.cases, "utf8"));
// Chromium as the page's tests start it; the tab is puppeteer's own page,
// whose paste and millisecond polling the timing needs.
const engine = await launch("chromium", { modules: options.modules, browser: options.chromium });

// Waits until the terminal's cursor stands at column x of a row that starts
// with text, the row above it starting with above (polled every
// millisecond, not on animation frames, so that the time is the terminal's
// and not the frame rate's).
async function cursorAfter(page, above, text, x) {
    await page.waitForFunction(function (above, text, x) {
        const buffer = window.varnoltTerminal && window.varnoltTerminal.buffer.active;
        const y = buffer && buffer.baseY + buffer.cursorY;
        const row = buffer && buffer.getLine(y);
        const previous = buffer && buffer.getLine(y - 1);
        return row && previous && buffer.cursorX === x &&
            row.translateToString(false).startsWith(text) &&
            previous.translateToString(false).startsWith(above);
    }, { polling: 1, timeout: 120000 }, above, text, x);
}

try {
    const { page } = await engine.open(800, 600);
    await page.goto(options.url);
    await page.waitForFunction(function () {
        const line = window.varnoltTerminal && window.varnoltTerminal.buffer.active.getLine(6);
        return line && line.translateToString(true).startsWith("Press enter");
    }, { timeout: 60000 });
    const columns = await page.evaluate(function () { return window.varnoltTerminal.cols; });
    await page.keyboard.press("Enter");
    for (let round = 0; round < Number(options.rounds); round++) {
        for (const { name, sentence, codes } of cases) {
            // The prompt screen, waiting for the sentence; then the prompt
            // to see its codes.
            await cursorAfter(page, "Enter sentence(ctrl+c to quit):", "", 0);
            await page.keyboard.sendCharacter(sentence);
            await page.keyboard.press("Enter");
            await cursorAfter(page, "Press enter to see morse version.", "", 0);
            // The codes end on the row that holds their last columns.
            const x = codes.length % columns;
            if (x === 0) throw new Error(name + ": codes that fill their last row show no end");
            const last = codes.slice(codes.length - x);
            const asked = performance.now();
            await page.keyboard.press("Enter");
            const above = codes.length > x ? codes.slice(-x - columns, -x) : "";
            await cursorAfter(page, above, last, x);
            console.log(name + " " + (performance.now() - asked).toFixed(1));
            await page.keyboard.press("Enter");
        }
    }
    await page.close();
} finally {
    await engine.close();
}
