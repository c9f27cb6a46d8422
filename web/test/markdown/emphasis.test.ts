// @vitest-environment jsdom
// Typing and pasting emphasis in a Tiptap editor built from the shared extension list.

import { afterEach, describe, expect, it } from "vitest";
import { Editor } from "@tiptap/core";
import { editorExtensions } from "../../shared/markdown/index.ts";

// jsdom has no clipboard events; Tiptap builds one when paste rules run.
if (!("DataTransfer" in globalThis)) {
  (globalThis as Record<string, unknown>).DataTransfer = class {
    private data = new Map<string, string>();
    setData(type: string, value: string) {
      this.data.set(type, value);
    }
    getData(type: string) {
      return this.data.get(type) ?? "";
    }
  };
}
if (!("ClipboardEvent" in globalThis)) {
  (globalThis as Record<string, unknown>).ClipboardEvent = class extends Event {
    clipboardData: unknown;
    constructor(type: string, init: { clipboardData?: unknown } = {}) {
      super(type);
      this.clipboardData = init.clipboardData ?? null;
    }
  };
}

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

function newEditor(): Editor {
  editor = new Editor({ extensions: editorExtensions, content: "<p></p>" });
  editor.commands.setTextSelection(editor.state.doc.content.size - 1);
  return editor;
}

// Types like a keyboard: each character goes through the input-rule handler first.
function type(ed: Editor, text: string): void {
  for (const ch of text) {
    const { from, to } = ed.state.selection;
    const handled = ed.view.someProp("handleTextInput", (f) => f(ed.view, from, to, ch, () => ed.state.tr));
    if (!handled) ed.view.dispatch(ed.state.tr.insertText(ch, from, to));
  }
}

function marked(ed: Editor): { text: string; marks: string[] }[] {
  const out: { text: string; marks: string[] }[] = [];
  ed.state.doc.descendants((n) => {
    if (n.isText) out.push({ text: n.text!, marks: n.marks.map((m) => m.type.name + (m.attrs.markup ? `:${m.attrs.markup}` : "")) });
  });
  return out;
}

describe("emphasis input rules", () => {
  it.each([
    ["2**x**", [{ text: "2", marks: [] }, { text: "x", marks: ["bold"] }]],
    ["2__x__", [{ text: "2__x__", marks: [] }]],
    ["snake_case_name", [{ text: "snake_case_name", marks: [] }]],
    ["***x**", [{ text: "***x**", marks: [] }]],
    ["a _b_", [{ text: "a ", marks: [] }, { text: "b", marks: ["italic:_"] }]],
    ["a __b__", [{ text: "a ", marks: [] }, { text: "b", marks: ["bold:__"] }]],
    ["~~gone~~", [{ text: "gone", marks: ["strike"] }]],
    ["a * b *", [{ text: "a * b *", marks: [] }]],
  ])("typing %j", (typed, expected) => {
    const ed = newEditor();
    type(ed, typed);
    expect(marked(ed)).toEqual(expected);
  });
});

describe("emphasis paste rules", () => {
  it("marks every acceptable span of pasted text and leaves the rest", () => {
    const ed = newEditor();
    const { from, to } = ed.state.selection;
    ed.view.dispatch(ed.state.tr.insertText("a **b** c *d* e_f_g _h_ ~~s~~ 2 * 3 *", from, to).setMeta("uiEvent", "paste"));
    expect(marked(ed)).toEqual([
      { text: "a ", marks: [] },
      { text: "b", marks: ["bold"] },
      { text: " c ", marks: [] },
      { text: "d", marks: ["italic"] },
      { text: " e_f_g ", marks: [] },
      { text: "h", marks: ["italic:_"] },
      { text: " ", marks: [] },
      { text: "s", marks: ["strike"] },
      { text: " 2 * 3 *", marks: [] },
    ]);
  });
});
