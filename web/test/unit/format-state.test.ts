// @vitest-environment jsdom
// The format state remembers which commands can run while only text changes around the
// caret: whatever happens between two readings, it must read as if worked out anew.
import { Editor } from "@tiptap/core";
import { Selection, TextSelection } from "@tiptap/pm/state";
import { afterEach, describe, expect, it } from "vitest";
import { mulberry32 } from "../../../bench/common/stats.ts";
import { editorExtensions, openMarkdownSession, serializeMarkdown } from "../../shared/markdown/index.ts";
import { FORMAT_COMMANDS, formatState, runFormat, setLink } from "../../main/editor/format.ts";
import { QmTitleLine } from "../../main/editor/title-line.ts";

const NOTE = [
  "# Notes",
  "",
  "Plain **bold** and `code` with a [link](https://example.com) here.  ",
  "after a hard break",
  "",
  "## Second",
  "",
  "- one",
  "- two",
  "  - nested",
  "",
  "1. first",
  "2. second",
  "",
  "- [ ] task",
  "- [x] done",
  "",
  "> quoted",
  "",
  "```js",
  "let x = 1;",
  "```",
  "",
  "| a | b |",
  "| - | - |",
  "| c | d |",
  "",
  "last paragraph",
  "",
].join("\n");

const editors: Editor[] = [];

afterEach(() => {
  while (editors.length) editors.pop()!.destroy();
});

function editorFor(text: string): Editor {
  const editor = new Editor({
    extensions: [...editorExtensions, QmTitleLine.configure({ onLeave: () => {}, titlePlaceholder: () => "", bodyPlaceholder: () => "" })],
    content: openMarkdownSession(text).doc.toJSON(),
  });
  editors.push(editor);
  return editor;
}

type Step = (editor: Editor, pick: (n: number) => number) => void;

const type: Step = (editor, pick) => {
  const text = "ab c"[pick(4)]!;
  editor.view.dispatch(editor.state.tr.insertText(text));
};

// Typing is what the remembered answers are for: three of the steps type.
const STEPS: Record<string, Step> = {
  type,
  typeMore: type,
  typeAgain: type,
  caret: (editor, pick) => {
    const { doc } = editor.state;
    editor.view.dispatch(editor.state.tr.setSelection(Selection.near(doc.resolve(pick(doc.content.size + 1)))));
  },
  range: (editor, pick) => {
    const { doc } = editor.state;
    const from = pick(doc.content.size + 1);
    const to = Math.min(doc.content.size, from + pick(12));
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.between(doc.resolve(from), doc.resolve(to))));
  },
  format: (editor, pick) => {
    runFormat(editor, FORMAT_COMMANDS[pick(FORMAT_COMMANDS.length)]!);
  },
  // At an empty caret these change only the marks the next key takes.
  storedMark: (editor, pick) => {
    const toggle = [() => editor.commands.toggleBold(), () => editor.commands.toggleCode(), () => editor.commands.toggleItalic()];
    toggle[pick(toggle.length)]!();
  },
  deleteBack: (editor) => {
    const { from } = editor.state.selection;
    if (from > 1) editor.view.dispatch(editor.state.tr.delete(from - 1, from));
  },
  split: (editor) => {
    editor.commands.splitBlock();
  },
  undo: (editor) => {
    editor.commands.undo();
  },
};

describe("format state", () => {
  it.each([1, 2, 3, 4, 5, 6])("reads the same remembered as worked out anew, walk %i", (seed) => {
    const editor = editorFor(NOTE);
    const next = mulberry32(seed);
    const pick = (n: number) => Math.floor(next() * n);
    const names = Object.keys(STEPS);
    const walk: string[] = [];
    for (let i = 0; i < 300; i += 1) {
      const name = names[pick(names.length)]!;
      walk.push(name);
      STEPS[name]!(editor, pick);
      // Several transactions may come between two readings, as they do between two frames.
      if (next() < 0.6) continue;
      expect(formatState(editor), `after ${walk.slice(-6).join(", ")}`).toEqual(formatState(editor, { remember: false }));
    }
  });
});

describe("the link at the caret", () => {
  const LINKED = "# Notes\n\nsee [the site](https://example.com) now\n";
  const at = (editor: Editor, needle: string) => {
    let found = -1;
    editor.state.doc.descendants((node, pos) => {
      if (found < 0 && node.isText && node.text!.includes(needle)) found = pos + node.text!.indexOf(needle) + needle.length;
    });
    return found;
  };

  // A key typed at a link's end stays beside it, yet the link menu there still shows and edits that link.
  it.each([
    ["at its start", "see "],
    ["inside it", "the s"],
    ["at its end", "the site"],
  ])("%s the menu shows it and replaces its address", (_where, needle) => {
    const editor = editorFor(LINKED);
    editor.commands.setTextSelection(at(editor, needle));
    const state = formatState(editor, { remember: false });
    expect([state.href, state.pressed.link]).toEqual(["https://example.com", true]);
    expect(setLink(editor, "example.org")).toBe(true);
    const { session } = openMarkdownSession(LINKED);
    expect(serializeMarkdown(session, editor.state.doc).text).toBe("# Notes\n\nsee [the site](https://example.org) now\n");
  });

  it("a caret one space past a link is not in it", () => {
    const editor = editorFor(LINKED);
    editor.commands.setTextSelection(at(editor, "the site "));
    expect(formatState(editor, { remember: false }).href).toBeNull();
  });
});
