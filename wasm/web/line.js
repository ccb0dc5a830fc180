// The terminal's line discipline, as a pseudo-terminal's in cooked mode: it
// echoes characters, edits the line (Backspace, Ctrl+U), hands it on at
// Enter or a newline, ends the input at Ctrl+D and interrupts at Ctrl+C.
// The program reads what it handed on (read), as from a pipe of lines.

const encoder = new TextEncoder();

// The columns a character of the line takes: a control key's echo, ^X,
// takes two.
function width(char) { return char.codePointAt(0) < 0x20 ? 2 : 1; }

export class LineDiscipline {
    // echo(text) shows text on the terminal; handedOn(text) hears of each
    // line as it is handed on (the page's screen reader text).
    constructor(echo, handedOn) {
        this.echo = echo;
        this.handedOn = handedOn;
        this.line = [];
        // Lines handed on, as bytes; null is the end of input (Ctrl+D at
        // the start of a line).
        this.input = [];
        this.wasInterrupted = false;
        this.ended = false;
        this.wake = null;
    }

    // Characters typed, pasted or sent by the terminal's keys. Once the
    // program has ended, they go nowhere.
    take(data) {
        if (this.ended) return;
        for (const char of data) {
            const code = char.codePointAt(0);
            if (char === "\r" || char === "\n") {
                this.echo("\r\n");
                this.handOn(this.line.join("") + "\n");
            } else if (char === "\x7f" || char === "\b") {
                if (this.line.length > 0) this.erase(width(this.line.pop()));
            } else if (char === "\x15") {
                this.erase(this.line.reduce(function (n, c) { return n + width(c); }, 0));
                this.line = [];
            } else if (char === "\x04") {
                this.handOn(this.line.length > 0 ? this.line.join("") : null);
            } else if (char === "\x03") {
                this.echo("^C");
                this.line = [];
                this.wasInterrupted = true;
                this.ended = true;
                this.awake();
                return;
            } else if (code < 0x20) {
                // Other control keys go into the line, echoed as ^X.
                this.line.push(char);
                this.echo("^" + String.fromCharCode(code + 0x40));
            } else {
                this.line.push(char);
                this.echo(char);
            }
        }
    }

    erase(count) { this.echo("\b \b".repeat(count)); }

    handOn(text) {
        this.input.push(text === null ? null : encoder.encode(text));
        this.line = [];
        if (text) this.handedOn(text);
        this.awake();
    }

    awake() {
        if (this.wake) this.wake();
    }

    // For the program's fd_read: whether anything waits to be read; the
    // next piece of it, into buffers (Uint8Arrays) in turn, returning the
    // count of bytes (0 at the end of input); the interrupt; and a promise
    // of the next line or interrupt.
    pending() { return this.input.length > 0; }

    read(buffers) {
        const head = this.input.shift();
        if (head === null) return 0;
        let total = 0;
        for (const buffer of buffers) {
            if (total === head.length) break;
            const piece = head.subarray(total, total + buffer.length);
            buffer.set(piece);
            total += piece.length;
        }
        if (total < head.length) this.input.unshift(head.subarray(total));
        return total;
    }

    interrupted() { return this.wasInterrupted; }

    next() {
        const discipline = this;
        return new Promise(function (resolve) { discipline.wake = resolve; })
            .then(function () { discipline.wake = null; });
    }

    // The program has ended: keys go nowhere from now on.
    end() { this.ended = true; }
}
