// The page's folder served as a static host serves it: python3 -m
// http.server on 127.0.0.1, no special headers. A server can be stopped,
// and another started on the same port (the same origin, to the browser).
import { spawn } from "node:child_process";
import { DEADLINE } from "./browser.mjs";

// The server's log is kept: each request's path and status, in served.
export async function serve(python, folder, port = 0) {
    const server = spawn(python, ["-u", "-m", "http.server", "--bind", "127.0.0.1",
        String(port), "--directory", folder], { stdio: ["ignore", "pipe", "pipe"] });
    const served = [];
    let log = "";
    server.stderr.on("data", function (data) {
        log += data;
        const lines = log.split("\n");
        log = lines.pop();
        for (const line of lines) {
            const found = /"GET (\S+) [^"]*" (\d+)/.exec(line);
            if (found) served.push([found[1], Number(found[2])]);
            else process.stderr.write(line + "\n");
        }
    });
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
        origin, port: Number(new URL(origin).port), served,
        stop() {
            return new Promise(function (resolve) {
                if (server.exitCode !== null || server.signalCode !== null) return resolve();
                server.on("exit", function () { resolve(); });
                server.kill();
            });
        },
    };
}
