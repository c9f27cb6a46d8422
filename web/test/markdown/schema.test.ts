// The live editor and the Markdown layer must agree on every node and mark type: the
// editor's behaviour half may add rules, keys, plugins and views, never a type.

import { describe, expect, it } from "vitest";
import type { Schema } from "@tiptap/pm/model";
import { createEditorExtensions, getSchema, markdownSchemaOf } from "../../shared/markdown/index.ts";

function shape(schema: Schema) {
  const attrs = (a: Record<string, { default?: unknown }> | undefined) =>
    Object.fromEntries(Object.entries(a ?? {}).map(([k, v]) => [k, "default" in v ? v.default : "(required)"]));
  return {
    nodes: Object.values(schema.nodes).map((n) => ({
      name: n.name,
      content: n.spec.content ?? "",
      marks: n.spec.marks ?? null,
      group: n.spec.group ?? null,
      inline: n.isInline,
      atom: n.isAtom,
      code: !!n.spec.code,
      defining: !!n.spec.defining,
      attrs: attrs(n.spec.attrs),
    })),
    marks: Object.values(schema.marks).map((m) => ({
      name: m.name,
      excludes: m.spec.excludes ?? null,
      inclusive: m.spec.inclusive ?? null,
      attrs: attrs(m.spec.attrs),
    })),
    top: schema.topNodeType.name,
  };
}

describe("schema halves", () => {
  it("the live editor with node views builds the same types as the shared schema", () => {
    const view = () => () => ({ dom: document.createElement("span") });
    const live = getSchema(createEditorExtensions({ imageView: view, rawBlockView: view }));
    const shared = shape(markdownSchemaOf());
    expect(shape(live)).toEqual(shared);
    // The list really holds the editor's own types, not an empty match.
    expect(shared.nodes.map((n) => n.name)).toEqual(expect.arrayContaining(["title", "image", "rawBlock", "rawInline", "taskItem", "table"]));
    expect(shared.nodes.find((n) => n.name === "taskItem")!.content).toBe("paragraph block*");
  });
});
