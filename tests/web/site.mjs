// The page's folder served as a static host serves it: python3 -m
// http.server on 127.0.0.1, no special headers. A server can be stopped,
// and another started on the same port (the same origin, to the browser).
import { spawn } from "node:child_process";
import { DEADLINE } from "./browser.mjs";

export async function serve(python, folder, port = 0) {
    const server = spawn(python, ["-u", "-m", "http.server", "--bind", "127.0.0.1",
        String(port), "--directory", folder], { stdio: ["ignore", "pipe", "inherit"] });
    const origin = await new Promise(function (resolve, reject) {
        let said = "";
        const timer = setTimeout(function () { reject(new Error("no server: " + said)); }, DEADLINE);
        server.stdout.on("data", function (data) {
            said += data;
            const found = /port (\d+)/.exec(said);
            if (found) {
                clearTimeout(timer);
                resolve("http://127.0.0.1:" + found[1]);
            }
        });
        server.on("exit", function (code) { reject(new Error("no server (" + code + "): " + said)); });
    });
    return {
        origin, port: Number(new URL(origin).port),
        stop() {
            return new Promise(function (resolve) {
                if (server.exitCode !== null || server.signalCode !== null) return resolve();
                server.on("exit", function () { resolve(); });
                server.kill();
            });
        },
    };
}
