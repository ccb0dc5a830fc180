// Runs a WASI program under Node's WASI, on this process's standard input,
// output and error, and ends with its exit status:
//
//   node --no-warnings --experimental-wasi-unstable-preview1 run.mjs PROGRAM.wasm
//
// (--no-warnings keeps Node's note that WASI is experimental off standard
// error; Node 18 needs WASI asked for, later ones take the flag as well.)
import { readFileSync } from "node:fs";
import { WASI } from "node:wasi";

const program = process.argv[2];
const wasi = new WASI({ version: "preview1", args: [program], env: {}, returnOnExit: true });
const module = await WebAssembly.compile(readFileSync(program));
const instance = await WebAssembly.instantiate(module, {
    wasi_snapshot_preview1: wasi.wasiImport,
});
// Node puts a pipe or socket it writes to into non-blocking mode, and its
// warnings go to standard error: so too standard output or input where they
// share its pipe (2>&1 | less). The program's reads and writes, which go
// straight to the descriptors, would then fail with EAGAIN, a full pipe
// taken for lost output and input not there yet for its end; so standard
// error, and with it whatever shares its pipe, is made blocking again
// before the program starts (Node writes to no other stream).
process.stderr._handle?.setBlocking?.(true);
process.exitCode = wasi.start(instance);
