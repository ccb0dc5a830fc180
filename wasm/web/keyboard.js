// The keys and text the terminal's input field receives, as characters for
// the line discipline, each once and in order, however the keyboard
// delivers them: keys of a hardware keyboard; insertText by letter or by
// word, IME composition, and keyCode 229 keydowns before either, as the
// on-screen keyboards of Android and iOS send them; Backspace as
// deleteContentBackward; Enter as a key, a newline or a line break.
//
// xterm.js has input handling of its own, whose composition path doubles
// or drops letters when keyCode 229 keydowns and text come back to back.
// So the events of the text the user types are taken here, in the capture
// phase on the terminal's element, and do not reach xterm.js; what it
// still handles (a paste, the arrow and function keys) comes from its
// onData, which the page also hands to the line discipline.

// The control character of Ctrl with a letter (Ctrl+D is 0x04).
function control(key) {
    return /^[a-z]$/i.test(key) ? String.fromCharCode(key.toUpperCase().charCodeAt(0) - 0x40) : null;
}

// A newline in text ends the line, as Enter does: one carriage return for
// each of "\r\n", "\r" and "\n".
function lines(text) { return text.replace(/\r\n?|\n/g, "\r"); }

// Takes the text input of terminal (an xterm.js Terminal, opened) and gives
// it to take(characters).
export function takeKeyboard(terminal, take) {
    const field = terminal.textarea;
    let composing = false;
    function mine(event) { return event.target === field; }
    function taken(event, characters) {
        event.preventDefault();
        event.stopPropagation();
        if (characters) take(characters);
    }
    const element = terminal.element;
    element.addEventListener("keydown", function (event) {
        if (!mine(event)) return;
        if (event.isComposing || event.keyCode === 229 || composing) {
            // An on-screen keyboard's or an IME's: the text follows as
            // input events.
            event.stopPropagation();
        } else if (event.key === "Enter") {
            taken(event, "\r");
        } else if (event.key === "Backspace" && !event.altKey) {
            taken(event, "\x7f");
        } else if (event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey &&
                   control(event.key)) {
            // (Ctrl+Shift with a letter is xterm.js's, and the browser's:
            // Ctrl+Shift+V pastes.)
            taken(event, control(event.key));
        } else if (event.key.length === 1 && !event.ctrlKey && !event.altKey && !event.metaKey) {
            // A character: the browser inserts it, as insertText.
            event.stopPropagation();
        }
        // Other keys (arrows, Escape, Tab, Alt or Ctrl+Shift with a key)
        // are xterm.js's.
    }, true);
    // xterm.js would send a character again from keypress, or from the
    // input field's input event.
    for (const kind of ["keypress", "input"]) {
        element.addEventListener(kind, function (event) {
            if (mine(event)) event.stopPropagation();
            if (mine(event) && !composing) field.value = "";
        }, true);
    }
    element.addEventListener("beforeinput", function (event) {
        if (!mine(event)) return;
        switch (event.inputType) {
        case "insertText":
        case "insertReplacementText":
            // Text during a composition is the composition's, given at its
            // end.
            if (composing) event.stopPropagation();
            else taken(event, lines(event.data || ""));
            break;
        case "insertLineBreak":
        case "insertParagraph":
            taken(event, "\r");
            break;
        case "deleteContentBackward":
            // In a composition, Backspace edits the composition.
            if (composing) event.stopPropagation();
            else taken(event, "\x7f");
            break;
        case "insertFromPaste":
        case "insertFromDrop":
            // xterm.js's paste handling takes these, from the paste event.
            break;
        case "insertCompositionText":
        case "deleteCompositionText":
            event.stopPropagation();
            break;
        default:
            // Nothing else edits the field: the line is the line
            // discipline's.
            taken(event, "");
        }
    }, true);
    element.addEventListener("compositionstart", function (event) {
        if (!mine(event)) return;
        composing = true;
        event.stopPropagation();
    }, true);
    element.addEventListener("compositionupdate", function (event) {
        if (mine(event)) event.stopPropagation();
    }, true);
    element.addEventListener("compositionend", function (event) {
        if (!mine(event)) return;
        composing = false;
        event.stopPropagation();
        field.value = "";
        take(lines(event.data || ""));
    }, true);
}
