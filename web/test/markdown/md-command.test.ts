// The md command: one note on standard input, or many JSON requests in one process.

import { spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const web = fileURLToPath(new URL("../..", import.meta.url));

function md(args: string[], input: string | Buffer) {
  const r = spawnSync(process.execPath, ["--import", "tsx", "tools/md.ts", ...args], { cwd: web, input, timeout: 60_000 });
  return { code: r.status, out: r.stdout, err: r.stderr.toString() };
}

describe("md command", () => {
  it("writes the unchanged note byte for byte, with no newline of its own", () => {
    const note = "\uFEFF---\r\ntags: x\r\n---\r\n# Title\r\n\r\n*  odd  spacing*\r\n";
    const r = md(["roundtrip"], note);
    expect(r.code).toBe(0);
    expect(r.out.toString("utf8")).toBe(note);
  });

  it("regenerates every block and writes the document as JSON", () => {
    expect(md(["regenerate"], "Title\n=====\n\n+ a\n+ b\n").out.toString()).toBe("Title\n=====\n\n+ a\n+ b\n");
    const doc = JSON.parse(md(["doc"], "# T\n\nx\n").out.toString());
    expect(doc.content.map((n: { type: string }) => n.type)).toEqual(["title", "paragraph"]);
  });

  it("serves many notes in one process, one answer per line in order", () => {
    const lines = [
      JSON.stringify({ mode: "roundtrip", text: "a\r\nb" }),
      JSON.stringify({ mode: "nope", text: "" }),
      JSON.stringify({ mode: "doc", text: "" }),
      "not json",
    ];
    const r = md(["--batch"], lines.join("\n") + "\n");
    const answers = r.out.toString().trimEnd().split("\n").map((l) => JSON.parse(l));
    expect(answers).toHaveLength(4);
    expect(answers[0]).toEqual({ ok: "a\r\nb" });
    expect(answers[1].err).toMatch(/unknown mode/);
    expect(answers[2].ok.type).toBe("doc");
    expect(typeof answers[3].err).toBe("string");
  });

  it("refuses input that is not UTF-8 and modes it does not know", () => {
    const bad = md(["roundtrip"], Buffer.from([0x61, 0xff, 0x62]));
    expect(bad.code).toBe(1);
    expect(bad.err).toMatch(/not UTF-8/);
    expect(bad.out.length).toBe(0);
    expect(md(["sideways"], "x").code).toBe(2);
  });

  it("prints the export HTML of a note, pictures as the dialog builds them", () => {
    const r = md(["export-html", "cards", "Travel"], "# Trip\n\n![map](./assets/map.png)\n\n<b>raw</b> 中文\n");
    expect(r.code).toBe(0);
    const html = r.out.toString();
    expect(html.startsWith("<!doctype html>")).toBe(true);
    expect(html).toContain('src="qmimg://localhost/Travel%2Fassets%2Fmap.png"');
    expect(html).toMatch(/<b [^>]*>raw<\/b> 中文/);
    expect(html).toContain("'Noto Sans CJK SC'");
    const bad = md(["export-html", "jpeg"], "x");
    expect(bad.code).toBe(2);
    expect(bad.err).toMatch(/pdf, cards or long/);
  });
});
