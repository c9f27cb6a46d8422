// Every CommonMark example, edited three ways (text appended, first block deleted, first
// block moved to the end): a save that claims not to be lossy must read back as exactly
// the edited document, and a lossy one must name the blocks it could not keep.

import { createRequire } from "node:module";
import { describe, expect, it } from "vitest";
import { EditorState, type Transaction } from "@tiptap/pm/state";
import { markdownNormalForm, openMarkdownSession, serializeMarkdown } from "../../shared/markdown/index.ts";

const require = createRequire(import.meta.url);
const examples = (require("commonmark-spec") as { tests: { markdown: string; number: number }[] }).tests;

type Change = (s: EditorState) => Transaction | null;

const CHANGES: [string, Change][] = [
  [
    "append text",
    (s) => {
      let pos = -1;
      s.doc.descendants((n, p) => {
        if (pos < 0 && n.isText && n.text!.trim()) pos = p + n.nodeSize;
        return pos < 0;
      });
      return pos < 0 ? null : s.tr.insertText(" x", pos);
    },
  ],
  [
    "delete the first block",
    (s) => {
      if (s.doc.childCount < 3) return null;
      const at = s.doc.child(0).nodeSize;
      return s.tr.delete(at, at + s.doc.child(1).nodeSize);
    },
  ],
  [
    "move the first block to the end",
    (s) => {
      if (s.doc.childCount < 3) return null;
      const at = s.doc.child(0).nodeSize;
      const block = s.doc.child(1);
      const tr = s.tr.delete(at, at + block.nodeSize);
      return tr.insert(tr.doc.content.size, block);
    },
  ],
];

describe("edited examples", () => {
  it.each(CHANGES)("%s: never claims a save it cannot read back", (_name, change) => {
    const wrong: string[] = [];
    for (const ex of examples) {
      const { session, doc } = openMarkdownSession(ex.markdown);
      const state = EditorState.create({ doc });
      const tr = change(state);
      if (!tr) continue;
      const next = state.apply(tr).doc;
      const saved = serializeMarkdown(session, next, { granularity: "item" });
      if (saved.stats.mode === "lossy") {
        if (!saved.stats.unrepresentable.length) wrong.push(`#${ex.number}: lossy without blocks`);
        continue;
      }
      if (markdownNormalForm(openMarkdownSession(saved.text).doc) !== markdownNormalForm(next)) {
        wrong.push(`#${ex.number}: ${JSON.stringify(saved.text)}`);
      }
    }
    expect(wrong).toEqual([]);
  });
});
