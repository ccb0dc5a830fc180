// The browser engines the page's tests drive, each as Debian packages it:
// Chromium and Firefox ESR through puppeteer-core (the DevTools protocol
// and WebDriver BiDi), WebKit (WebKitGTK's MiniBrowser) through
// WebKitWebDriver, on an X display of the test's own (Xvfb). Each gives
// tabs with the same few verbs: evaluate a function in the page, type
// keys, click, reload, take a screenshot, close.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

// How long anything may take to happen; only a fault comes near it.
export const DEADLINE = 60000;

// Keys by name ("Enter", "Backspace", "Control+U"), or text.
function named(key) {
    const control = /^Control\+(.)$/.exec(key);
    if (control) return { control: control[1].toLowerCase() };
    if (key === "Enter" || key === "Backspace") return { key };
    return { text: key };
}

export async function waitUntil(what, check, deadline = DEADLINE) {
    const end = Date.now() + deadline;
    for (;;) {
        const value = await check();
        if (value) return value;
        if (Date.now() > end) throw new Error("never came: " + what);
        // Looked at again a moment later, until the deadline.
        await new Promise(function (resolve) { setTimeout(resolve, 50); });
    }
}

class PuppeteerTab {
    constructor(page) {
        this.page = page;
        this.complaints = [];
        const tab = this;
        page.on("pageerror", function (error) { tab.complaints.push(error.message); });
        page.on("console", function (message) {
            if (message.type() === "error" || message.type() === "warning") {
                tab.complaints.push(message.text());
            }
        });
    }

    async evaluate(fn, ...args) { return this.page.evaluate(fn, ...args); }

    async keys(...keys) {
        const keyboard = this.page.keyboard;
        for (const key of keys.map(named)) {
            if (key.control) {
                await keyboard.down("Control");
                await keyboard.press("Key" + key.control.toUpperCase());
                await keyboard.up("Control");
            } else if (key.key) {
                await keyboard.press(key.key);
            } else {
                await keyboard.type(key.text);
            }
        }
    }

    async click(selector) { await this.page.click(selector); }
    async goto(url) { await this.page.goto(url); }
    async reload() { await this.page.reload(); }
    async viewport(width, height) { await this.page.setViewport({ width, height }); }
    async screenshot(selector) {
        return Buffer.from(await (await this.page.$(selector)).screenshot({ type: "png" }));
    }
    async close() { await this.page.close(); }
}

// Chromium or Firefox ESR, headless, in a fresh profile that asks nothing
// of the network.
async function puppeteerEngine(name, modules, executablePath) {
    const require = createRequire(resolve(modules, "package.json"));
    const puppeteer = (await import(pathToFileURL(require.resolve("puppeteer-core")))).default;
    const profile = mkdtempSync(join(tmpdir(), "varnolt-" + name + "-"));
    const options = { executablePath, headless: true, userDataDir: profile };
    if (name === "chromium") {
        options.args = ["--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--no-first-run", "--font-render-hinting=none"];
        // Chromium's sandbox will not start as root.
        if (process.getuid() === 0) options.args.push("--no-sandbox");
    } else {
        options.browser = "firefox";
        // puppeteer's own preferences keep Firefox off the network
        // (updates, telemetry, safe browsing); these keep it quiet too:
        // no remote settings (the server Mozilla's own tests give it), no
        // portal or connectivity checks, no region lookup.
        options.extraPrefsFirefox = {
            "services.settings.server": "data:,#remote-settings-dummy/v1",
            "network.captive-portal-service.enabled": false,
            "network.connectivity-service.enabled": false,
            "browser.region.network.url": "",
        };
        // Firefox takes that server only where this says so.
        options.env = { ...process.env, MOZ_REMOTE_SETTINGS_DEVTOOLS: "1" };
    }
    const browser = await puppeteer.launch(options);
    return {
        name, version: await browser.version(), browser,
        async open(width, height) {
            const page = await browser.newPage();
            await page.setViewport({ width, height });
            return new PuppeteerTab(page);
        },
        async close() {
            await browser.close();
            rmSync(profile, { recursive: true, force: true });
        },
    };
}

// The WebDriver keys of named keys (the W3C WebDriver spec's table).
const WEBDRIVER_KEYS = { Enter: "\uE007", Backspace: "\uE003", Control: "\uE009" };

class WebDriverTab {
    constructor(call) {
        this.call = call;
        // WebKitWebDriver gives no console of the page's.
        this.complaints = [];
    }

    async evaluate(fn, ...args) {
        return this.call("POST", "/execute/async", {
            script: "const done = arguments[arguments.length - 1];" +
                "Promise.resolve((" + fn + ").apply(null, Array.from(arguments).slice(0, -1)))" +
                ".then(done, function (error) { done({ webdriverError: String(error) }); });",
            args,
        }).then(function (value) {
            if (value && value.webdriverError) throw new Error(value.webdriverError);
            return value;
        });
    }

    async keys(...keys) {
        const actions = [];
        function press(value) {
            actions.push({ type: "keyDown", value }, { type: "keyUp", value });
        }
        for (const key of keys.map(named)) {
            if (key.control) {
                actions.push({ type: "keyDown", value: WEBDRIVER_KEYS.Control });
                press(key.control);
                actions.push({ type: "keyUp", value: WEBDRIVER_KEYS.Control });
            } else if (key.key) {
                press(WEBDRIVER_KEYS[key.key]);
            } else {
                for (const char of key.text) press(char);
            }
        }
        await this.call("POST", "/actions", { actions: [{ type: "key", id: "keys", actions }] });
        await this.call("DELETE", "/actions");
    }

    async element(selector) {
        const found = await this.call("POST", "/element", { using: "css selector", value: selector });
        return Object.values(found)[0];
    }

    async click(selector) {
        await this.call("POST", "/element/" + await this.element(selector) + "/click", {});
    }

    async goto(url) { await this.call("POST", "/url", { url }); }
    async reload() { await this.call("POST", "/refresh", {}); }
    async viewport(width, height) {
        await this.call("POST", "/window/rect", { width, height });
    }

    async screenshot(selector) {
        return Buffer.from(await this.call("GET", "/element/" + await this.element(selector) +
            "/screenshot"), "base64");
    }

    async close() { await this.goto("about:blank"); }
}

// WebKitGTK's MiniBrowser, in a window on a display of its own.
async function webkitEngine(driver, browserBinary) {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-noreset", "-nolisten", "tcp",
        "-screen", "0", "1920x1200x24"], { stdio: ["ignore", "ignore", "inherit", "pipe"] });
    const display = await new Promise(function (resolve, reject) {
        let said = "";
        xvfb.stdio[3].on("data", function (data) {
            said += data;
            if (said.endsWith("\n")) resolve(":" + said.trim());
        });
        xvfb.on("exit", function () { reject(new Error("Xvfb ended: " + said)); });
    });
    // A port no other holds, for the driver to listen on.
    const port = await new Promise(function (resolve) {
        const probe = createServer().listen(0, "127.0.0.1", function () {
            const { port } = probe.address();
            probe.close(function () { resolve(port); });
        });
    });
    // With compositing on, its screenshots of the page come out black on
    // a display with no GL of its own.
    const webdriver = spawn(driver, ["--port=" + port], {
        env: { ...process.env, DISPLAY: display, WEBKIT_DISABLE_COMPOSITING_MODE: "1" },
        stdio: ["ignore", "ignore", "inherit"],
    });
    // The driver answers once it listens.
    await waitUntil("WebKitWebDriver on port " + port, function () {
        return fetch("http://127.0.0.1:" + port + "/status").then(function (response) {
            return response.ok;
        }, function () { return false; });
    });
    async function request(method, path, body) {
        const response = await fetch("http://127.0.0.1:" + port + path, {
            method, headers: { "content-type": "application/json" },
            body: body === undefined ? undefined : JSON.stringify(body),
        });
        const answer = await response.json();
        if (!response.ok) throw new Error(method + " " + path + ": " + JSON.stringify(answer));
        return answer.value;
    }
    const session = await request("POST", "/session", {
        capabilities: { alwaysMatch: {
            "webkitgtk:browserOptions": { binary: browserBinary, args: ["--automation"] },
        } },
    });
    function call(method, path, body) {
        return request(method, "/session/" + session.sessionId + path, body);
    }
    await call("POST", "/timeouts", { script: DEADLINE });
    return {
        name: "webkit", version: session.capabilities.browserVersion,
        async open(width, height) {
            const tab = new WebDriverTab(call);
            await tab.viewport(width, height);
            return tab;
        },
        async close() {
            await request("DELETE", "/session/" + session.sessionId).catch(function () {});
            webdriver.kill();
            xvfb.kill();
        },
    };
}

// The engine of the name: chromium, firefox or webkit; browser is its
// program (for WebKit, the MiniBrowser that WebKitWebDriver starts).
export async function launch(name, { modules, browser, driver }) {
    if (name === "webkit") return webkitEngine(driver, browser);
    return puppeteerEngine(name, modules, browser);
}
