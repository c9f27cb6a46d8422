// The title's spelling: its heading's own source where the text is still the heading's,
// otherwise a fresh level-one heading, keeping a setext underline as it was.

import type { Node as PMNode } from "@tiptap/pm/model";
import { blockNormalForm } from "../normal-form.ts";
import type { ReferenceMap } from "../parse.ts";
import { markdownSchemaOf } from "../schema.ts";
import { flattenTitleText, headingHintNode } from "../serialize.ts";
import { toLf } from "./line-endings.ts";
import { comesBack, regenerateBlock, type Regenerated } from "./regenerate.ts";

const SETEXT_UNDERLINE = /\n( {0,3}=+[ \t]*)$/;

export function titleSpelling(title: PMNode, oldSlice: string | null, refs: ReferenceMap): { text: string; kind: Regenerated["kind"] } {
  const schema = title.type.schema;
  const text = flattenTitleText(title);
  if (!text) return { text: "#", kind: "unescaped" };
  const hint = headingHintNode(title);
  if (hint && flattenTitleText(hint) === text) return regenerateBlock(hint, refs);
  const heading = schema.nodes.heading!.create({ level: 1, markup: title.attrs.markup ?? null }, schema.text(text));
  const result = regenerateBlock(heading, refs);
  const old = oldSlice === null ? null : SETEXT_UNDERLINE.exec(toLf(oldSlice));
  if (old && title.attrs.markup === "=") {
    const lines = result.text.split("\n");
    if (lines.length === 2 && /^=+$/.test(lines[1]!)) {
      const kept = lines[0] + "\n" + old[1];
      if (comesBack(kept, blockNormalForm(heading), refs, schema)) return { text: kept, kind: result.kind };
    }
  }
  return result;
}

export function titleLine(text: string): string {
  const flat = text.replace(/[\r\n]+/g, " ").trim();
  if (!flat) return "";
  const schema = markdownSchemaOf();
  const title = schema.nodes.title!.create(null, schema.text(flat));
  return titleSpelling(title, null, new Map()).text;
}
