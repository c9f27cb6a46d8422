// A save reads back only the stretch it rewrote. Driven by random edits over every
// CommonMark example and the fixtures, it must write the same bytes with the same verdict
// as a save that reads the whole candidate back, edit after edit in one session.

import { createRequire } from "node:module";
import { describe, expect, it } from "vitest";
import { EditorState, TextSelection, type Transaction } from "@tiptap/pm/state";
import { canJoin } from "@tiptap/pm/transform";
import { sinkListItem } from "@tiptap/pm/schema-list";
import type { Node as PMNode } from "@tiptap/pm/model";
import { adoptDocument, editorExtensions, getSchema, openMarkdownSession, serializeMarkdown, type MarkdownSession } from "../../shared/markdown/index.ts";
import { nodeJson } from "../../shared/markdown/session.ts";
import { mulberry32 } from "../../../bench/common/stats.ts";
import { FIXTURE_NAMES, fixture } from "./fixture-files.ts";

const require = createRequire(import.meta.url);
const examples = (require("commonmark-spec") as { tests: { markdown: string; number: number }[] }).tests;

type Rand = () => number;
const pick = <T>(rand: Rand, list: readonly T[]): T | undefined => (list.length ? list[Math.floor(rand() * list.length)] : undefined);

interface Place {
  pos: number;
  node: PMNode;
}

function textPlaces(doc: PMNode, inside?: string): Place[] {
  const places: Place[] = [];
  doc.descendants((node, pos, parent) => {
    if (node.isText && (!inside || parent?.type.name === inside || doc.resolve(pos).node(-1)?.type.name === inside)) places.push({ pos, node });
    return true;
  });
  return places;
}

function textblocks(doc: PMNode): Place[] {
  const out: Place[] = [];
  doc.descendants((node, pos) => {
    if (node.isTextblock && node.type.name !== "title") out.push({ pos, node });
    return true;
  });
  return out;
}

type Edit = (state: EditorState, rand: Rand) => Transaction | null;

// Each edit is one transaction a person could make; null where the note has no place for it.
const EDITS: Record<string, Edit> = {
  insert(s, rand) {
    const at = pick(rand, textPlaces(s.doc));
    if (!at) return null;
    const offset = Math.floor(rand() * (at.node.text!.length + 1));
    return s.tr.insertText(pick(rand, ["x", " word", "*", "1. ", "\\", "`"])!, at.pos + offset);
  },
  delete(s, rand) {
    const at = pick(rand, textPlaces(s.doc));
    if (!at) return null;
    const from = Math.floor(rand() * at.node.text!.length);
    const to = Math.min(at.node.text!.length, from + 1 + Math.floor(rand() * 4));
    return s.tr.delete(at.pos + from, at.pos + to);
  },
  split(s, rand) {
    const at = pick(rand, textPlaces(s.doc).filter((p) => s.doc.resolve(p.pos).parent.type.name === "paragraph"));
    if (!at) return null;
    const pos = at.pos + Math.floor(rand() * (at.node.text!.length + 1));
    try {
      return s.tr.split(pos);
    } catch {
      return null;
    }
  },
  join(s, rand) {
    const joins: number[] = [];
    s.doc.forEach((child, offset, index) => {
      if (index > 1 && !child.isLeaf && canJoin(s.doc, offset)) joins.push(offset);
    });
    const at = pick(rand, joins);
    if (at === undefined) return null;
    try {
      return s.tr.join(at);
    } catch {
      return null;
    }
  },
  mark(s, rand) {
    const at = pick(rand, textPlaces(s.doc));
    if (!at || at.node.text!.length < 2) return null;
    const from = Math.floor(rand() * (at.node.text!.length - 1));
    const mark = s.schema.marks[pick(rand, ["bold", "italic", "strike", "code"])!];
    return mark ? s.tr.addMark(at.pos + from, at.pos + at.node.text!.length, mark.create()) : null;
  },
  indent(s, rand) {
    const items: number[] = [];
    s.doc.descendants((node, pos) => {
      if (node.type.name === "listItem" || node.type.name === "taskItem") items.push(pos);
      return true;
    });
    const at = pick(rand, items);
    if (at === undefined) return null;
    const item = s.doc.nodeAt(at)!;
    const state = s.apply(s.tr.setSelection(TextSelection.near(s.doc.resolve(at + 2))));
    let tr: Transaction | null = null;
    sinkListItem(item.type)(state, (t) => (tr = t));
    return tr;
  },
  cell(s, rand) {
    const at = pick(rand, textblocks(s.doc).filter((p) => /^table(?:Cell|Header)$/.test(s.doc.resolve(p.pos).parent.type.name)));
    if (!at) return null;
    return s.tr.insertText(pick(rand, ["cell", "|", " "])!, at.pos + 1 + Math.floor(rand() * (at.node.content.size + 1)));
  },
};

interface Pair {
  window: MarkdownSession;
  full: MarkdownSession;
  state: EditorState;
}

function open(text: string): Pair {
  const a = openMarkdownSession(text);
  const b = openMarkdownSession(text);
  return { window: a.session, full: b.session, state: EditorState.create({ doc: a.doc }) };
}

interface Tally {
  saves: number;
  window: number;
  differ: string[];
}

function save(pair: Pair, label: string, tally: Tally): string {
  const w = serializeMarkdown(pair.window, pair.state.doc, { granularity: "item" });
  const f = serializeMarkdown(pair.full, pair.state.doc, { granularity: "item", check: "full" });
  tally.saves++;
  if (w.stats.check === "window") tally.window++;
  if (w.text !== f.text || w.stats.mode !== f.stats.mode) {
    tally.differ.push(`${label}: ${w.stats.mode} ${JSON.stringify(w.text)} / ${f.stats.mode} ${JSON.stringify(f.text)}`);
  }
  return w.text;
}

function drive(text: string, label: string, rand: Rand, steps: number, tally: Tally): void {
  const pair = open(text);
  save(pair, `${label} unchanged`, tally);
  const names = Object.keys(EDITS);
  for (let step = 0; step < steps; step++) {
    const name = pick(rand, names)!;
    const tr = EDITS[name]!(pair.state, rand);
    if (!tr || !tr.docChanged) continue;
    pair.state = pair.state.apply(tr);
    save(pair, `${label} ${name} #${step}`, tally);
  }
}

describe("a save that reads back only what it rewrote", () => {
  // Thousands of saves, each done twice: slow on a busy machine.
  const HEAVY = 240_000;

  const expectAgreement = (tally: Tally) => {
    expect(tally.differ).toEqual([]);
    // Most saves must have taken the short way, or this compared the whole check with itself.
    expect(tally.window / tally.saves).toBeGreaterThan(0.5);
  };

  it("writes what the whole read-back writes, with the same verdict, over random edits of the CommonMark examples", () => {
    const rand = mulberry32(28);
    const tally: Tally = { saves: 0, window: 0, differ: [] };
    for (const ex of examples) drive(ex.markdown, `#${ex.number}`, rand, 3, tally);
    expectAgreement(tally);
  }, HEAVY);

  it("writes what the whole read-back writes, with the same verdict, over random edits of the fixtures", () => {
    const rand = mulberry32(1228);
    const tally: Tally = { saves: 0, window: 0, differ: [] };
    for (const name of FIXTURE_NAMES) {
      const text = fixture(name);
      for (const t of [text, text.replace(/\n/g, "\r\n")]) {
        for (let run = 0; run < 6; run++) drive(t, `${name} run ${run}`, rand, 8, tally);
      }
    }
    expectAgreement(tally);
  }, HEAVY);

  it("types a character and deletes it without changing a byte", () => {
    const rand = mulberry32(2028);
    const changed: string[] = [];
    let window = 0;
    for (const name of FIXTURE_NAMES) {
      const text = fixture(name);
      const pair = open(text);
      const places = textPlaces(pair.state.doc);
      for (let k = 0; k < 25; k++) {
        const at = pick(rand, places)!;
        const pos = at.pos + Math.floor(rand() * (at.node.text!.length + 1));
        const typed = pair.state.apply(pair.state.tr.insertText("X", pos));
        const tally: Tally = { saves: 0, window: 0, differ: [] };
        save({ ...pair, state: typed }, name, tally);
        const back = typed.apply(typed.tr.delete(pos, pos + 1));
        const r = serializeMarkdown(pair.window, back.doc, { granularity: "item" });
        serializeMarkdown(pair.full, back.doc, { granularity: "item", check: "full" });
        if (r.stats.check === "window") window++;
        if (r.text !== text) changed.push(`${name} at ${pos}: ${JSON.stringify(r.text.slice(0, 80))}`);
        changed.push(...tally.differ);
      }
    }
    expect(changed).toEqual([]);
    expect(window).toBeGreaterThan(0);
  });

  // A note without a block opens with an empty paragraph to type into. A character typed
  // there, saved, then deleted leaves the note as it was, whatever followed its front matter.
  it.each(["---\n---\n", "---\ntitle: a\n---\n", "---\n---\n\n", "", "\n"])(
    "types into a note without a block, saves, deletes, and writes the note back: %j",
    (text) => {
      const pair = open(text);
      const at = textblocks(pair.state.doc)[0]!.pos + 1;
      const tally: Tally = { saves: 0, window: 0, differ: [] };
      pair.state = pair.state.apply(pair.state.tr.insertText("X", at));
      expect(save(pair, "typed", tally)).toContain("X");
      pair.state = pair.state.apply(pair.state.tr.delete(at, at + 1));
      expect(save(pair, "deleted", tally)).toBe(text);
      expect(tally.differ).toEqual([]);
    },
  );

  // A paragraph followed directly by a list whose first item empties: "foo\n-" reads as a
  // heading, which only shows when the unchanged paragraph is read back with the list.
  it.each([
    ["foo\n- a\n- b\n\nend\n", "foo\n\n- \n- b\n\nend\n"],
    ["foo\n1. a\n2. b\n\nend\n", "foo\n\n1. \n2. b\n\nend\n"],
  ])("reads the block before the rewritten stretch back with it: %j", (text, saved) => {
    const pair = open(text);
    const at = textPlaces(pair.state.doc).find((p) => p.node.text === "a")!;
    pair.state = pair.state.apply(pair.state.tr.delete(at.pos, at.pos + 1));
    const tally: Tally = { saves: 0, window: 0, differ: [] };
    expect(save(pair, text, tally)).toBe(saved);
    expect(tally.differ).toEqual([]);
  });

  it("keys blocks by exactly their JSON", () => {
    const wrong: string[] = [];
    const texts = [...examples.map((e) => e.markdown), ...FIXTURE_NAMES.map(fixture)];
    for (const text of texts) {
      openMarkdownSession(text).doc.descendants((node) => {
        if (nodeJson(node) !== JSON.stringify(node.toJSON())) wrong.push(JSON.stringify(node.toJSON()));
        return true;
      });
    }
    expect(wrong).toEqual([]);
  });

  it("reads the whole note back when a definition changed", () => {
    const text = "# T\n\nsee [a] here\n\nother\n\n[a]: /one\n";
    const { session, doc } = openMarkdownSession(text);
    const state = EditorState.create({ doc });
    const at = textPlaces(doc).find((p) => p.node.text === "other")!;
    const typed = state.apply(state.tr.insertText("!", at.pos + 5)).doc;
    const first = serializeMarkdown(session, typed, { granularity: "item" });
    expect(first.stats.check).toBe("window");
    expect(first.text).toBe("# T\n\nsee [a] here\n\nother!\n\n[a]: /one\n");
    // The definition's target changes: every link to it may read differently.
    let def = -1;
    typed.descendants((n, pos) => {
      if (n.type.name === "rawBlock" && n.attrs.kind === "refdef") def = pos;
      return true;
    });
    const node = typed.nodeAt(def)!;
    const moved = EditorState.create({ doc: typed }).tr.setNodeMarkup(def, undefined, { ...node.attrs, source: "[a]: /two" }).doc;
    const second = serializeMarkdown(session, moved, { granularity: "item" });
    expect(second.stats.check).toBe("full");
    expect(second.text).toContain("[a]: /two");
  });

  // Keys of blocks nobody touched are worked out only when a block of the same shape is
  // looked up: the spelling of an earlier block still comes back.
  it("brings back an earlier spelling for a block changed back and for a copy of an untouched block", () => {
    const text = "# T\n\nx \\- y\n\nz \\* w\n";
    const { session, doc } = openMarkdownSession(text);
    const state = EditorState.create({ doc });
    const at = textPlaces(doc).find((p) => p.node.text === "z * w")!;
    const typed = state.apply(state.tr.insertText("!", at.pos + 5)).doc;
    expect(serializeMarkdown(session, typed, { granularity: "item" }).text).toBe("# T\n\nx \\- y\n\nz \\* w!\n");
    // Back to the note as opened (an undo), then a copy of the untouched first paragraph
    // made from its JSON, as a paste makes new nodes.
    expect(serializeMarkdown(session, doc, { granularity: "item" }).text).toBe(text);
    const copy = doc.type.schema.nodeFromJSON(doc.child(1).toJSON());
    const pasted = doc.copy(doc.content.addToEnd(copy));
    expect(serializeMarkdown(session, pasted, { granularity: "item" }).text).toBe(text + "\nx \\- y\n");
  });

  it("hands the editor the opened document in its own schema, and saves from those nodes as from the opened ones", () => {
    const text = fixture("long.md");
    const { session, doc } = openMarkdownSession(text);
    const schema = getSchema(editorExtensions);
    const shown = adoptDocument(session, doc, schema);
    expect(shown.type.schema).toBe(schema);
    expect(shown.toJSON()).toEqual(doc.toJSON());
    const unchanged = serializeMarkdown(session, shown, { granularity: "item" });
    expect([unchanged.text, unchanged.stats.check, unchanged.stats.changedSegments]).toEqual([text, "window", []]);
    const state = EditorState.create({ doc: shown });
    const at = textPlaces(shown, "paragraph")[3]!;
    const typed = state.apply(state.tr.insertText("Q", at.pos)).doc;
    const full = serializeMarkdown(openMarkdownSession(text).session, typed, { granularity: "item", check: "full" });
    expect(serializeMarkdown(session, typed, { granularity: "item" }).text).toBe(full.text);
    expect(full.text).not.toBe(text);
  });
});
