// The note's HTML as the export page receives it.
import { beforeAll, describe, expect, it } from "vitest";
import { resolveProseStyles } from "../../shared/design/prose.ts";
import { imageUrl } from "../../shared/backend/image-url.ts";
import { setProseStyleResolver } from "../../shared/markdown/html.ts";
import { exportHtml } from "../../main/export/export-html.ts";

const NOTE = "# Trip\n\n![map](./assets/map.png) ![up](../../../etc.png) ![web](https://example.org/a.png)\n\n一二三 中文导出\n";

describe("exportHtml", () => {
  beforeAll(() => setProseStyleResolver(resolveProseStyles));

  it("points workspace pictures at the picture scheme and writes the others as their text", () => {
    const html = exportHtml({ imageUrl }, "pdf", { markdown: NOTE, baseDir: "Travel", title: "Trip" });
    expect(html).toContain('<img src="qmimg://localhost/Travel%2Fassets%2Fmap.png" alt="map"');
    expect(html).not.toContain("etc.png");
    expect(html).not.toContain("example.org");
    expect(html).toMatch(/> up web<\/p>|>up web</);
    expect(html).toContain("一二三 中文导出");
  });

  it("asks the backend for every URL, and a refused URL drops the picture to its text", () => {
    const asked: string[] = [];
    const html = exportHtml({ imageUrl: (p) => (asked.push(p), null) }, "cards", { markdown: NOTE, baseDir: "", title: "" });
    expect(asked).toEqual(["assets/map.png"]);
    expect(html).not.toContain("<img");
    expect(html).toContain("map");
  });
});
