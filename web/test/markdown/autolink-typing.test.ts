// @vitest-environment jsdom
// Typing beside an autolink in the editor built from the shared extension list, saved
// through the note's session: the autolink keeps its spelling and only the typed text is new.

import { afterEach, describe, expect, it } from "vitest";
import { Editor } from "@tiptap/core";
import { editorExtensions, openMarkdownSession, serializeMarkdown } from "../../shared/markdown/index.ts";

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

/** Opens `md`, puts the caret at `at` (-1: the end of the note) and types `text` key by key. */
function typed(md: string, at: (doc: Editor["state"]["doc"]) => number, text: string): { saved: string; linked: string[] } {
  const { session, doc } = openMarkdownSession(md);
  editor = new Editor({ extensions: editorExtensions, content: doc.toJSON() });
  const ed = editor;
  ed.commands.setTextSelection(at(ed.state.doc));
  for (const ch of text) {
    const { from, to } = ed.state.selection;
    const handled = ed.view.someProp("handleTextInput", (f) => f(ed.view, from, to, ch, () => ed.state.tr));
    if (!handled) ed.view.dispatch(ed.state.tr.insertText(ch, from, to));
  }
  const linked: string[] = [];
  ed.state.doc.descendants((node) => {
    if (node.isText && node.marks.some((m) => m.type.name === "link")) linked.push(node.text!);
  });
  return { saved: serializeMarkdown(session, ed.state.doc).text, linked };
}

/** The position just after the first occurrence of `needle` in the note's text. */
const after = (needle: string) => (doc: Editor["state"]["doc"]) => {
  let found = -1;
  doc.descendants((node, pos) => {
    if (found >= 0 || !node.isText) return found < 0;
    const index = node.text!.indexOf(needle);
    if (index >= 0) found = pos + index + needle.length;
    return false;
  });
  if (found < 0) throw new Error(`no ${needle}`);
  return found;
};
const endOfNote = (doc: Editor["state"]["doc"]) => doc.content.size - 1;
const startOf = (nth: number) => (doc: Editor["state"]["doc"]) => {
  let pos = 0;
  for (let i = 0; i < nth; i += 1) pos += doc.child(i).nodeSize;
  return pos + 1;
};

describe("typing beside an autolink", () => {
  it.each([
    ["at the end of a note ending in one", "See the notes.[^n]\n\n[^n]: Kept at <https://example.org/notes>\n", endOfNote, "X", "See the notes.[^n]\n\n[^n]: Kept at <https://example.org/notes>X\n"],
    ["after an address in angle brackets", "Mail <me@example.org> today\n", after("me@example.org"), "s", "Mail <me@example.org>s today\n"],
    ["at the start of a paragraph that begins with one", "Intro\n\n<https://example.org> opens it\n", startOf(2), "Go ", "Intro\n\nGo <https://example.org> opens it\n"],
  ])("%s keeps it as written", (_name, md, at, text, saved) => {
    const result = typed(md, at, text);
    expect(result.saved).toBe(saved);
    expect(result.linked).toHaveLength(1);
    expect(result.linked[0]).not.toContain(text.trim());
  });

  it("keeps a deleted last character typed again in the link, which is an autolink again", () => {
    const md = "Go <https://example.org> now\n";
    const { session, doc } = openMarkdownSession(md);
    editor = new Editor({ extensions: editorExtensions, content: doc.toJSON() });
    const at = after("https://example.org")(editor.state.doc);
    editor.view.dispatch(editor.state.tr.delete(at - 1, at));
    editor.commands.setTextSelection(at - 1);
    editor.view.dispatch(editor.state.tr.insertText("g"));
    expect(serializeMarkdown(session, editor.state.doc).text).toBe(md);
  });

  it("keeps text typed inside one in the link, which is then written with its address", () => {
    const { saved, linked } = typed("Go <https://example.org> now\n", after("https://exa"), "X");
    expect(linked).toEqual(["https://exaXmple.org"]);
    expect(saved).toBe("Go [https://exaXmple.org](https://example.org) now\n");
  });
});
