// npm run -s md -- roundtrip|regenerate|doc   (one note on standard input)
// npm run -s md -- --batch                    (one JSON request per line)
// npm run -s md -- export-html pdf|cards|long [BASEDIR]
//                                             (the export page's HTML of the note on standard input;
//                                              BASEDIR is the note's folder in the workspace)

import { markdownSchemaOf } from "../shared/markdown/schema.ts";
import { openMarkdownSession, serializeMarkdown } from "../shared/markdown/session.ts";
import { createInterface } from "node:readline";

type Mode = "roundtrip" | "regenerate" | "doc";
const MODES = new Set<string>(["roundtrip", "regenerate", "doc"]);

export function runMode(mode: Mode, text: string): string | object {
  const { session, doc } = openMarkdownSession(text, markdownSchemaOf());
  if (mode === "doc") return doc.toJSON();
  if (mode === "roundtrip") return serializeMarkdown(session, doc, { granularity: "item" }).text;
  // Against the session of an empty text nothing can be reused: every block is generated.
  const empty = openMarkdownSession("", markdownSchemaOf()).session;
  return serializeMarkdown(empty, doc, { granularity: "item" }).text;
}

async function readStdin(): Promise<Buffer> {
  const chunks: Buffer[] = [];
  for await (const chunk of process.stdin) chunks.push(chunk as Buffer);
  return Buffer.concat(chunks);
}

async function readUtf8(): Promise<string | null> {
  const bytes = await readStdin();
  try {
    return new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    process.stderr.write("md: standard input is not UTF-8 text\n");
    return null;
  }
}

function writeOut(data: string): Promise<void> {
  return new Promise((resolve) => {
    if (process.stdout.write(data)) resolve();
    else process.stdout.once("drain", () => resolve());
  });
}

async function batch(): Promise<void> {
  const rl = createInterface({ input: process.stdin, crlfDelay: Infinity });
  for await (const line of rl) {
    if (!line.trim()) continue;
    let reply: object;
    try {
      const req = JSON.parse(line) as { mode?: unknown; text?: unknown };
      if (typeof req.mode !== "string" || !MODES.has(req.mode)) throw new Error(`unknown mode: ${String(req.mode)}`);
      if (typeof req.text !== "string") throw new Error("text must be a string");
      reply = { ok: runMode(req.mode as Mode, req.text) };
    } catch (e) {
      reply = { err: e instanceof Error ? e.message : String(e) };
    }
    await writeOut(JSON.stringify(reply) + "\n");
  }
}

const EXPORT_FORMATS = new Set<string>(["pdf", "cards", "long"]);

// The export HTML needs the design sheets (imported as text) and an HTML parser
// for raw HTML in notes; both are set up only for this mode.
async function exportHtmlOf(format: string, baseDir: string, markdown: string): Promise<string> {
  const { register } = await import("node:module");
  register("./raw-import.mjs", import.meta.url);
  if (!(globalThis as { DOMParser?: unknown }).DOMParser) {
    const { JSDOM } = await import("jsdom");
    (globalThis as { DOMParser?: unknown }).DOMParser = new JSDOM().window.DOMParser;
  }
  const { resolveProseStyles } = await import("../shared/design/prose.ts");
  const { setProseStyleResolver } = await import("../shared/markdown/html.ts");
  const { exportHtml } = await import("../main/export/export-html.ts");
  const { imageUrl } = await import("../shared/backend/image-url.ts");
  setProseStyleResolver(resolveProseStyles);
  return exportHtml({ imageUrl }, format as "pdf" | "cards" | "long", { markdown, baseDir, title: "" });
}

async function main(): Promise<number> {
  const mode = process.argv[2];
  if (mode === "--batch") {
    await batch();
    return 0;
  }
  if (mode === "export-html") {
    const format = process.argv[3] ?? "";
    if (!EXPORT_FORMATS.has(format)) {
      process.stderr.write(`md: export-html takes pdf, cards or long, not "${format}"\n`);
      return 2;
    }
    const text = await readUtf8();
    if (text === null) return 1;
    await writeOut(await exportHtmlOf(format, process.argv[4] ?? "", text));
    return 0;
  }
  if (!mode || !MODES.has(mode)) {
    process.stderr.write(`md: unknown mode "${mode ?? ""}" (roundtrip, regenerate, doc or --batch)\n`);
    return 2;
  }
  const text = await readUtf8();
  if (text === null) return 1;
  const result = runMode(mode as Mode, text);
  await writeOut(typeof result === "string" ? result : JSON.stringify(result));
  return 0;
}

main().then(
  (code) => {
    process.exitCode = code;
  },
  (e) => {
    process.stderr.write(`md: ${e instanceof Error ? e.stack : String(e)}\n`);
    process.exitCode = 1;
  },
);
