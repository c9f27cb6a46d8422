import spec from "commonmark-spec";
import { openMarkdownSession, serializeMarkdown, markdownNormalForm } from "../../shared/markdown/index.ts";
for (const ex of (spec as any).tests) {
  const { doc } = openMarkdownSession(ex.markdown);
  const r = serializeMarkdown(openMarkdownSession("").session, doc, { granularity: "item" });
  const back = openMarkdownSession(r.text).doc;
  if (markdownNormalForm(back) !== markdownNormalForm(doc) || r.stats.mode === "lossy")
    console.log(ex.number, JSON.stringify(ex.markdown), "=>", JSON.stringify(r.text), r.stats.mode, "\n  ", markdownNormalForm(doc), "\n  ", markdownNormalForm(back));
}
