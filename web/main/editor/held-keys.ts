// What a person typed after New Note while the note was still being made, typed into
// its editor once it exists, in order: text as the editor's own text input (so input
// rules such as "[ ] " run), keys through the editor's key handlers, and what the
// engine would have done itself for the keys the editor leaves to it.
import type { Editor } from "@tiptap/core";
import { Selection, TextSelection } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";
import { claimKeyboard, isKeyboardHeld, type HeldStep } from "../ground/keyboard-hold.ts";
import { typeAtSelection } from "./atom-typing.ts";

function typeText(view: EditorView, text: string): void {
  // One character at a time, as keys arrive: an input rule sees the text it completes.
  for (const char of text) typeAtSelection(view, char);
}

/** The length in positions of the character before (or after) the caret: a surrogate pair is one character. */
function characterBeside(view: EditorView, backward: boolean): number {
  const { $head } = view.state.selection;
  const node = backward ? $head.nodeBefore : $head.nodeAfter;
  if (!node) return 0;
  if (!node.isText) return node.nodeSize;
  const text = node.text ?? "";
  if (!backward) return (text.codePointAt(0) ?? 0) > 0xffff ? 2 : 1;
  const last = text.charCodeAt(text.length - 1);
  return text.length >= 2 && last >= 0xdc00 && last <= 0xdfff ? 2 : 1;
}

/** The caret at the end of the textblock before the caret's, or at the start of the one after it. */
function nextTextblock(view: EditorView, backward: boolean): Selection | null {
  const { $head } = view.state.selection;
  return Selection.findFrom(view.state.doc.resolve(backward ? $head.before() : $head.after()), backward ? -1 : 1, true);
}

/** Backspace, Delete and the arrows inside a textblock, which the editor's key handlers leave to the engine. */
function engineDefault(view: EditorView, step: Extract<HeldStep, { key: string }>): void {
  const { state } = view;
  const { selection } = state;
  const backward = step.key === "Backspace" || step.key === "ArrowLeft" || step.key === "Home";
  if (step.key === "Backspace" || step.key === "Delete") {
    if (!selection.empty) {
      view.dispatch(state.tr.deleteSelection().scrollIntoView());
      return;
    }
    const size = characterBeside(view, backward);
    if (size === 0) return;
    const from = backward ? selection.head - size : selection.head;
    view.dispatch(state.tr.delete(from, from + size).scrollIntoView());
    return;
  }
  const { $head } = selection;
  let target: Selection | null = null;
  if (step.key === "Home" || step.key === "End") {
    if ($head.parent.isTextblock) target = TextSelection.create(state.doc, backward ? $head.start() : $head.end());
  } else if (step.key === "ArrowLeft" || step.key === "ArrowRight") {
    const size = characterBeside(view, backward);
    const pos = selection.head + (backward ? -size : size);
    if (size > 0) target = TextSelection.create(state.doc, pos);
    else if ($head.depth > 0) target = nextTextblock(view, backward);
  } else if ((step.key === "ArrowUp" || step.key === "ArrowDown") && $head.depth > 0) {
    target = nextTextblock(view, step.key === "ArrowUp");
  }
  if (target) view.dispatch(state.tr.setSelection(target).scrollIntoView());
}

function pressKey(view: EditorView, step: Extract<HeldStep, { key: string }>): void {
  const event = new KeyboardEvent("keydown", { ...step, bubbles: true, cancelable: true });
  if (view.someProp("handleKeyDown", (handle) => handle(view, event))) return;
  if (!step.ctrlKey && !step.metaKey && !step.altKey) engineDefault(view, step);
}

/** Types the held steps into a view that has the focus. */
export function typeHeldSteps(view: EditorView, steps: readonly HeldStep[]): void {
  for (const step of steps) {
    if ("text" in step) typeText(view, step.text);
    else if ("paste" in step) view.pasteText(step.paste);
    else pressKey(view, step);
  }
}

/**
 * The editor of a note just made takes the keyboard: the keys held since New Note are
 * typed into it, and from here on keys reach it directly. Nothing happens when no new
 * note's hold is running (an overlay's hold is left to the overlay), nor while the editor
 * is not in the page yet: it is built before the page places it, it cannot take the focus
 * there, and every key after the claim would be lost to the page's body. The hold keeps
 * them until the page has placed it.
 */
export function takeHeldKeys(editor: Editor): void {
  if (editor.isDestroyed || !editor.view.dom.isConnected || !isKeyboardHeld("note")) return;
  const { steps } = claimKeyboard();
  editor.view.focus();
  forgetFocusTime(editor.view);
  typeHeldSteps(editor.view, steps);
}

/**
 * For a moment after the editor gets the focus, ProseMirror takes a caret at the very start
 * of the note for the browser's own reset on focus and puts its selection back. This focus is
 * ours and the selection was placed with it, so a key that goes to the start of the note
 * right after (ArrowUp from the first line into the title) is the writer's own and stays.
 */
function forgetFocusTime(view: EditorView): void {
  const input = (view as unknown as { input?: { lastFocus?: number } }).input;
  if (input && typeof input.lastFocus === "number") input.lastFocus = 0;
}
