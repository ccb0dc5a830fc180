// The time from navigation to the welcome, in headless chromium: prints,
// one a line, the milliseconds from the start of each load of URL (with
// the browser's cache off) until the terminal shows the welcome's last row.
//
//   node web_start.mjs --url URL --runs N --modules NODE_MODULES --chromium CHROMIUM
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { parseArgs } from "node:util";

const { values: options } = parseArgs({
    options: {
        url: { type: "string" }, runs: { type: "string" }, modules: { type: "string" },
        chromium: { type: "string" },
    },
});
const require = createRequire(join(options.modules, "package.json"));
const puppeteer = (await import(pathToFileURL(require.resolve("puppeteer-core")))).default;
const profile = mkdtempSync(join(tmpdir(), "varnolt-chromium-"));
const args = ["--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--no-first-run"];
if (process.getuid() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({
    executablePath: options.chromium, headless: true, userDataDir: profile, args,
});
try {
    for (let run = 0; run < Number(options.runs); run++) {
        const page = await browser.newPage();
        await page.setCacheEnabled(false);
        await page.goto(options.url);
        // performance.now() counts from the start of the navigation.
        const shown = await page.waitForFunction(function () {
            const terminal = window.varnoltTerminal;
            const line = terminal && terminal.buffer.active.getLine(6);
            return line && line.translateToString(true).startsWith("Press enter") &&
                performance.now();
        }, { polling: "raf", timeout: 60000 });
        console.log((await shown.jsonValue()).toFixed(1));
        await page.close();
    }
} finally {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
}
