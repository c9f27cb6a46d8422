// Find in note: the matcher, the current hit, the plugin's state through edits
// and compositions, and the text a selection starts a search with.
import type { Node as PMNode } from "@tiptap/pm/model";
import { EditorState, Plugin, TextSelection, type Transaction } from "@tiptap/pm/state";
import { describe, expect, it } from "vitest";
import { chooseCurrent, findFirst, findHits, foldQuery, occurrences, type Hit } from "../../main/find/find-hits.ts";
import { applyFind, decorate, FIND_CURRENT, findKey, findState, type FindState } from "../../main/find/find-plugin.ts";
import type { DecorationSet } from "@tiptap/pm/view";
import { startingQuery } from "../../main/find/find-store.ts";
import { openMarkdownSession } from "../../shared/markdown/index.ts";

const docOf = (markdown: string) => openMarkdownSession(markdown).doc;

/** A hit as the reader sees it: its text, or "@" and the node's type for a node hit. */
function shown(doc: PMNode, hit: Hit): string {
  return hit.node ? `@${doc.nodeAt(hit.from)!.type.name}` : doc.textBetween(hit.from, hit.to);
}

describe("findHits", () => {
  it.each([
    ["composed, upper-case and decomposed accents, not the bare letters", "# T\n\nCAFÉ, Café, cafe\u0301 and cafe\n", "café",
      ["CAFÉ", "Café", "cafe\u0301"]],
    ["a decomposed query finds the composed text", "# T\n\nrésumé\n", "re\u0301sume\u0301", ["résumé"]],
    ["full-width letters find half-width ones", "# T\n\nabc and ＡＢＣ\n", "ＡＢＣ", ["abc", "ＡＢＣ"]],
    ["repeated letters do not overlap", "# T\n\naaaa\n", "aa", ["aa", "aa"]],
    ["across marks inside one block", "# T\n\nx **nee**dle\n", "needle", ["needle"]],
    ["not across a hard break", "# T\n\nnee\\\ndle\n", "needle", []],
    ["not across two blocks", "# T\n\nnee\n\ndle\n", "needle", []],
    ["the title line is searched", "# Needle\n\nneedle\n", "needle", ["Needle", "needle"]],
    ["a picture's description, in order with the text", "# T\n\nneedle ![a needle, one more needle](p.png) needle\n", "needle",
      ["needle", "@image", "@image", "needle"]],
    ["a raw inline node's source", "# T\n\nx <span title=\"needle\">y</span>\n", "needle", ["@rawInline"]],
    ["an HTML block, one hit per occurrence", "# T\n\n<div>\nword and word\n</div>\n", "word", ["@rawBlock", "@rawBlock"]],
    ["a raw table's cells", "# T\n\n| A | B |\n| --- | --- |\n| x | needle | extra |\n", "needle", ["@rawBlock"]],
    ["not a raw table's syntax", "# T\n\n| A | B |\n| --- | --- |\n| x | y | z |\n", "---", []],
    ["cells on one row are joined by a tab", "# T\n\n| A | B |\n| --- | --- |\n| x | y | z |\n", "x\ty", ["@rawBlock"]],
    ["an empty query finds nothing", "# T\n\ntext\n", "", []],
  ])("%s", (_name, markdown, query, expected) => {
    const doc = docOf(markdown);
    expect(findHits(doc, foldQuery(query)).map((hit) => shown(doc, hit))).toEqual(expected);
  });

  it("maps decomposed text back to whole clusters and keeps astral characters in one piece", () => {
    expect(occurrences("x cafe\u0301 😀Ｘ", "café")).toEqual([[2, 7]]);
    expect(occurrences("😀Café😀", "café")).toEqual([[2, 6]]);
    expect(occurrences("😀e\u0301😀e\u0301", "é")).toEqual([[2, 4], [6, 8]]);
  });

  it("a query of 10,000 characters or only spaces runs once without hanging", () => {
    const doc = docOf(`# T\n\n${"word ".repeat(20_000)}\n`);
    expect(findHits(doc, foldQuery("x".repeat(10_000)))).toEqual([]);
    expect(findHits(doc, foldQuery(" "))).toHaveLength(19_999);
  });

  it("findFirst answers the first hit, a picture whole", () => {
    const doc = docOf("# T\n\nfirst ![the needle](p.png)\n\nneedle\n");
    const first = findFirst(doc, "needle")!;
    expect(shown(doc, first)).toBe("@image");
    expect(findFirst(doc, "absent")).toBeNull();
  });

  it("the seek's old cases: the first hit starts where the term does", () => {
    const cases: [string, string, string][] = [
      ["# Title\n\nsome needle here\n", "needle", "needle"],
      ["# T\n\nA ＮＥＥＤＬＥ\n", "needle", "ＮＥＥＤＬＥ"],
      ["# T\n\ncafe\u0301 ok needle\n", "needle", "needle"],
      ["# T\n\nx re\u0301sume\u0301 and r\u00e9sum\u00e9\n", foldQuery("RÉSUMÉ"), "re\u0301sume\u0301"],
    ];
    for (const [markdown, term, expected] of cases) {
      const doc = docOf(markdown);
      const hit = findFirst(doc, term)!;
      expect(doc.textBetween(hit.from, hit.to)).toBe(expected);
    }
  });
});

describe("the current hit", () => {
  const hits: Hit[] = [{ from: 5, to: 8, node: false }, { from: 12, to: 15, node: false }, { from: 20, to: 21, node: true }];
  it.each([
    ["before every hit: the first", 0, 0],
    ["at a hit's start: that hit", 12, 1],
    ["inside a hit: the next one", 6, 1],
    ["after every hit: back to the first", 30, 0],
  ])("%s", (_name, pos, expected) => {
    expect(chooseCurrent(hits, pos)).toBe(expected);
  });

  it("no hits: none", () => {
    expect(chooseCurrent([], 3)).toBe(-1);
  });
});

// -- the plugin ----------------------------------------------------------------

function stateOf(markdown: string, caret?: string): EditorState {
  const doc = docOf(markdown);
  const plugin = new Plugin<FindState>({
    key: findKey,
    state: { init: () => findState(EditorState.create({ doc })), apply: (tr, value, _old, next) => applyFind(tr, value, next) },
  });
  let state = EditorState.create({ doc, plugins: [plugin] });
  if (caret !== undefined) {
    let at = -1;
    doc.descendants((node, pos) => {
      if (at < 0 && node.isText && node.text!.includes(caret)) at = pos + node.text!.indexOf(caret);
    });
    state = state.apply(state.tr.setSelection(TextSelection.create(doc, at)));
  }
  return state;
}

const withQuery = (state: EditorState, query: string) => state.apply(state.tr.setMeta(findKey, { query }));
const composing = (tr: Transaction) => tr.setMeta("composition", 1);
/** The text of the current hit and of every hit. */
function summary(state: EditorState): { current: string | null; hits: string[] } {
  const { hits, current } = findState(state);
  return { current: current < 0 ? null : shown(state.doc, hits[current]!), hits: hits.map((hit) => shown(state.doc, hit)) };
}
const currentFrom = (state: EditorState) => findState(state).hits[findState(state).current]!.from;

describe("find state through edits", () => {
  it("starts at the first hit after the caret, not the first in the note", () => {
    const state = withQuery(stateOf("# T\n\nword one\n\nmid\n\nWord two\n", "mid"), "word");
    expect(findState(state).current).toBe(1);
    expect(summary(state).current).toBe("Word");
  });

  it("typing before the current hit, even a new occurrence, keeps the same occurrence current", () => {
    let state = withQuery(stateOf("# T\n\nword one\n\nmid\n\nword two\n", "mid"), "word");
    const before = currentFrom(state);
    state = state.apply(state.tr.insertText("word ", state.doc.resolve(before).start()));
    expect(summary(state).hits).toHaveLength(3);
    expect(findState(state).current).toBe(2);
    state = state.apply(state.tr.insertText("xyz ", 3));
    expect(state.doc.textBetween(currentFrom(state), currentFrom(state) + 8)).toBe("word two");
  });

  it("during a composition hits only move; the refresh after it searches again", () => {
    let state = withQuery(stateOf("# T\n\nneedle and needle\n"), "needle");
    const [first, second] = findState(state).hits;
    state = state.apply(composing(state.tr.insertText("ne", first!.from + 3)));
    const moved = findState(state);
    expect(moved.stale).toBe(true);
    expect(moved.hits.map((hit) => [hit.from, hit.to])).toEqual([[first!.from, first!.to + 2], [second!.from + 2, second!.to + 2]]);
    expect(moved.decorations.find().length).toBe(2);
    state = state.apply(state.tr.setMeta(findKey, { refresh: true }));
    expect(summary(state).hits).toEqual(["needle"]);
    expect(findState(state).stale).toBe(false);
  });

  it("a hit deleted during a composition is dropped and the current index stays in range", () => {
    let state = withQuery(stateOf("# T\n\nab needle\n", "needle"), "needle");
    const hit = findState(state).hits[0]!;
    state = state.apply(composing(state.tr.delete(hit.from, hit.to)));
    expect(findState(state)).toMatchObject({ hits: [], current: -1, stale: true });
  });

  it("an empty query clears every hit and decoration; without a query edits change nothing", () => {
    let state = withQuery(stateOf("# T\n\nword\n"), "word");
    state = withQuery(state, "");
    expect(findState(state)).toMatchObject({ query: "", hits: [], current: -1 });
    expect(findState(state).decorations.find()).toHaveLength(0);
    const idle = findState(state);
    state = state.apply(state.tr.insertText("word", 3));
    expect(findState(state)).toBe(idle);
  });

  it("repeated hits of one node draw one highlight, current when any of them is", () => {
    let state = withQuery(stateOf("# T\n\n<div>\nword and word\n</div>\n\nword\n"), "word");
    state = state.apply(state.tr.setMeta(findKey, { current: 1 }));
    const decorations = findState(state).decorations.find();
    expect(decorations).toHaveLength(2);
    const classes = decorations.map((decoration) => (decoration as unknown as { type: { attrs: { class: string } } }).type.attrs.class);
    expect(classes[0]).toContain(FIND_CURRENT);
    expect(classes[1]).not.toContain(FIND_CURRENT);
  });
});

describe("highlights after edits", () => {
  const drawn = (set: DecorationSet) => set.find()
    .map((decoration) => `${decoration.from}-${decoration.to}:${(decoration as unknown as { type: { attrs: { class: string } } }).type.attrs.class}`)
    .sort();

  it("only the touched blocks are drawn again, and the result is what drawing everything gives", () => {
    const note = "# T\n\nfox one fox\n\n![fox fox](p.png) tail\n\n<div>\nfox\n</div>\n\nmiddle\n\nfox end\n";
    let state = withQuery(stateOf(note, "middle"), "fox");
    const edits: ((s: EditorState) => Transaction)[] = [
      (s) => s.tr.insertText("fox ", 3),
      (s) => s.tr.insertText("zz", currentFrom(s) + 1),
      (s) => s.tr.delete(3, 7),
      (s) => s.tr.insertText("new fox ", s.doc.content.size - 2),
      (s) => s.tr.split(5).insertText(" fox", 6),
      (s) => s.tr.delete(currentFrom(s), currentFrom(s) + 3),
    ];
    for (const edit of edits) {
      state = state.apply(edit(state));
      const { hits, current, decorations } = findState(state);
      expect(drawn(decorations)).toEqual(drawn(decorate(state.doc, hits, current)));
      expect(decorations.find().filter((d) => (d as unknown as { type: { attrs: { class: string } } }).type.attrs.class.includes(FIND_CURRENT))).toHaveLength(hits.length > 0 ? 1 : 0);
    }
  });
});

describe("the text a selection starts a search with", () => {
  it.each([
    ["the first line only", "first part\nsecond", "first part"],
    ["blank: none", "  \n text", null],
    ["cut at 200 units", "x".repeat(250), "x".repeat(200)],
    ["not inside a surrogate pair", `${"x".repeat(199)}😀tail`, "x".repeat(199)],
    ["a pair that ends at 200 stays whole", `${"x".repeat(198)}😀tail`, `${"x".repeat(198)}😀`],
  ])("%s", (_name, selected, expected) => {
    expect(startingQuery(selected)).toBe(expected);
  });
});
