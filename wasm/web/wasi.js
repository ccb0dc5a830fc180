// The program's WASI system: the few calls of wasi_snapshot_preview1 the
// program makes, on a terminal. Its standard output goes to the terminal
// through the terminal's output processing; its standard input is the
// lines the line discipline hands on.
//
// The program waits for its input inside fd_read. A page cannot block, so
// the program was passed through binaryen's asyncify (wasm/wasm.cmake): an
// fd_read with no line to give unwinds the program's stack into memory and
// returns to the page; when a line comes, the page calls the program again,
// which rewinds to the same fd_read, which now gives it. No worker, no
// SharedArrayBuffer, so no special headers from the server.

// WASI's numbers, as wasi_snapshot_preview1 has them.
const ERRNO_SUCCESS = 0, ERRNO_BADF = 8, ERRNO_SPIPE = 70;
const FILETYPE_CHARACTER_DEVICE = 2;
const RIGHTS_FD_READ = 1n << 1n, RIGHTS_FD_WRITE = 1n << 6n;
// Asyncify's states (asyncify_get_state).
const NORMAL = 0, UNWINDING = 1;
// The room asyncify keeps the program's stack in while it waits: one page
// of memory of its own, beyond the program's.
const PAGE = 65536;

class Exit {
    constructor(code) { this.code = code; }
}

// What the terminal's output processing does: a newline goes out as a
// carriage return and a newline.
function written(bytes) {
    const out = [];
    for (const byte of bytes) {
        if (byte === 0x0a) out.push(0x0d);
        out.push(byte);
    }
    return Uint8Array.from(out);
}

// Runs the program of the bytes given, on a terminal: write(bytes) shows
// what it writes; input is the line discipline's (line.js): its lines
// (read), whether one waits (pending), and the interrupt (interrupted);
// waiting(on) says when the program waits for a line or stops waiting.
// Resolves with how it ended: { code } or { interrupted: true }.
export async function runProgram(bytes, write, input, waiting) {
    let memory = null, program = null, asyncData = 0;
    function view() { return new DataView(memory.buffer); }
    function bytesAt(pointer, length) { return new Uint8Array(memory.buffer, pointer, length); }

    const wasi = {
        fd_write(fd, iovs, count, nwritten) {
            if (fd !== 1 && fd !== 2) return ERRNO_BADF;
            const memoryView = view();
            let total = 0;
            for (let i = 0; i < count; i++) {
                const pointer = memoryView.getUint32(iovs + 8 * i, true);
                const length = memoryView.getUint32(iovs + 8 * i + 4, true);
                write(written(bytesAt(pointer, length)));
                total += length;
            }
            memoryView.setUint32(nwritten, total, true);
            return ERRNO_SUCCESS;
        },
        fd_read(fd, iovs, count, nread) {
            if (fd !== 0) return ERRNO_BADF;
            if (program.asyncify_get_state() !== NORMAL) {
                // Back from the wait: the stack is whole again.
                program.asyncify_stop_rewind();
            }
            if (!input.pending()) {
                // Nothing typed yet: wait, with the stack put away.
                view().setUint32(asyncData, asyncData + 8, true);
                view().setUint32(asyncData + 4, asyncData + PAGE, true);
                program.asyncify_start_unwind(asyncData);
                return ERRNO_SUCCESS;
            }
            const memoryView = view();
            const buffers = [];
            for (let i = 0; i < count; i++) {
                buffers.push(bytesAt(memoryView.getUint32(iovs + 8 * i, true),
                    memoryView.getUint32(iovs + 8 * i + 4, true)));
            }
            memoryView.setUint32(nread, input.read(buffers), true);
            return ERRNO_SUCCESS;
        },
        fd_fdstat_get(fd, stat) {
            if (fd > 2) return ERRNO_BADF;
            // A terminal: a character device that cannot seek.
            const memoryView = view();
            memoryView.setUint8(stat, FILETYPE_CHARACTER_DEVICE);
            memoryView.setUint16(stat + 2, 0, true);
            memoryView.setBigUint64(stat + 8, RIGHTS_FD_READ | RIGHTS_FD_WRITE, true);
            memoryView.setBigUint64(stat + 16, 0n, true);
            return ERRNO_SUCCESS;
        },
        fd_filestat_get(fd, stat) {
            if (fd > 2) return ERRNO_BADF;
            // The same terminal: its file type, and nothing else to say.
            bytesAt(stat, 64).fill(0);
            view().setUint8(stat + 16, FILETYPE_CHARACTER_DEVICE);
            return ERRNO_SUCCESS;
        },
        fd_seek() { return ERRNO_SPIPE; },
        fd_close() { return ERRNO_SUCCESS; },
        proc_exit(code) { throw new Exit(code); },
    };

    const result = await WebAssembly.instantiate(bytes, { wasi_snapshot_preview1: wasi });
    program = result.instance.exports;
    memory = program.memory;
    asyncData = memory.grow(1) * PAGE;
    // Runs the program until it waits or ends; then, when a line or the
    // interrupt comes, on again.
    for (;;) {
        let code = 0;
        try {
            program._start();
        } catch (error) {
            if (!(error instanceof Exit)) throw error;
            code = error.code;
        }
        if (program.asyncify_get_state() !== UNWINDING) return { code };
        program.asyncify_stop_unwind();
        if (!input.pending() && !input.interrupted()) {
            waiting(true);
            await input.next();
            waiting(false);
        }
        if (input.interrupted()) return { interrupted: true };
        program.asyncify_start_rewind(asyncData);
    }
}
