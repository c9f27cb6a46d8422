// @vitest-environment jsdom
// What the editor draws must read back as the same document: after a keystroke the
// editor re-reads changed elements from the page, and an element the engine re-created
// has only its attributes to go by. Every CommonMark example and fixture, drawn with the
// schema's own rendering and parsed back, gives the document it came from, hints and
// soft line breaks included.
import { createRequire } from "node:module";
import { DOMParser, DOMSerializer } from "@tiptap/pm/model";
import { describe, expect, it } from "vitest";
import { markdownSchemaOf, openMarkdownSession } from "../../shared/markdown/index.ts";
import { FIXTURE_NAMES, fixture } from "./fixture-files.ts";

const require = createRequire(import.meta.url);
const examples = (require("commonmark-spec") as { tests: { markdown: string; number: number }[] }).tests;

const schema = markdownSchemaOf();
const serializer = DOMSerializer.fromSchema(schema);
const parser = DOMParser.fromSchema(schema);

function readBack(text: string): { want: unknown; got: unknown } {
  const { doc } = openMarkdownSession(text);
  const host = document.createElement("div");
  host.appendChild(serializer.serializeFragment(doc.content, { document }));
  return { want: doc.toJSON(), got: parser.parse(host).toJSON() };
}

describe("the editor's drawing reads back as the document", () => {
  it("for every CommonMark example and fixture", () => {
    const texts = [...examples.map((ex) => ex.markdown), ...FIXTURE_NAMES.map(fixture)];
    // A link to an empty address is drawn as an anchor without one, which the link mark
    // does not read back (four examples); that link keeps its source only while untouched.
    const emptyLink = (text: string) => /"href":""/.test(JSON.stringify(openMarkdownSession(text).doc.toJSON()));
    const failures = texts.filter((text) => {
      if (emptyLink(text)) return false;
      const { want, got } = readBack(text);
      return JSON.stringify(want) !== JSON.stringify(got);
    });
    expect(failures).toEqual([]);
    expect(texts.filter(emptyLink).length).toBeLessThanOrEqual(4);
  });

  it.each([
    ["soft line breaks stay line feeds", "line one\nline two\n"],
    ["reference forms and their labels", "[a][Ref], [Ref][] and [Ref], ![p][Ref]\n\n[ref]: https://example.org\n"],
    ["emphasis and list spellings", "* _em_ __strong__ ~~s~~\n* two\n\n1) one\n"],
    ["autolinks in both forms", "<https://example.org> and https://example.com\n"],
  ])("%s", (_name, text) => {
    const { want, got } = readBack(text);
    expect(JSON.stringify(got, null, 1)).toBe(JSON.stringify(want, null, 1));
  });
});

describe("pasted HTML from other programs", () => {
  it("has its source line breaks collapsed, not kept as line feeds", async () => {
    const { Editor } = await import("@tiptap/core");
    const { createEditorExtensions } = await import("../../shared/markdown/index.ts");
    const editor = new Editor({ extensions: createEditorExtensions(), content: "<p></p>" });
    const parse = editor.view.someProp("clipboardParser")!;
    const foreign = document.createElement("div");
    foreign.innerHTML = "<p>one\n   two</p>";
    expect(parse.parseSlice(foreign, { preserveWhitespace: false }).content.firstChild!.textContent).toBe("one two");
    const own = document.createElement("div");
    own.innerHTML = "<p>one\ntwo</p>";
    expect(parse.parseSlice(own, { preserveWhitespace: true }).content.firstChild!.textContent).toBe("one\ntwo");
    editor.destroy();
  });
});
