// The export page in a real engine: it asks for its job, lays the note out in
// page columns, repairs the breaks the engine leaves wrong and reports once.
import { expect, test, type Page } from "@playwright/test";

type Mode = "pdf" | "cards" | "long";

const GEOMETRY = {
  pdf: { w: 595, h: 842, margin: { t: 64, r: 56, b: 64, l: 56 } },
  cards: { w: 540, h: 720, margin: { t: 48, r: 40, b: 48, l: 40 } },
  long: { w: 540, h: 720, margin: { t: 48, r: 40, b: 48, l: 40 } },
};

const note = (body: string) =>
  `<!doctype html><html lang="en"><head><meta charset="utf-8"></head><body>` +
  `<div lang="en" style="font-family: sans-serif; font-size: 16px; line-height: 24px">${body}</div></body></html>`;

const paragraphs = (n: number, text = "Plain words that fill a line of the page and then some more.") =>
  Array.from({ length: n }, (_, i) => `<p style="margin: 0 0 16px">${i} ${text}</p>`).join("");

const table = (rows: number) =>
  `<table style="border-collapse: collapse; width: 100%"><thead><tr><th>Name</th><th>Value</th></tr></thead><tbody>` +
  Array.from({ length: rows }, (_, i) => `<tr><td>row ${i}</td><td>${i * 7}</td></tr>`).join("") +
  "</tbody></table>";

interface Report {
  id: number | null;
  ok: boolean;
  pages?: number;
  height?: number;
  headingFixes?: number;
  tableSplits?: number;
  tall?: number;
  error?: string;
}

// A bridge that serves one job (or a rejection) and records every report.
async function openExport(page: Page, mode: Mode, html: string, watermark = "", reject?: string): Promise<Report> {
  const job = { id: 7, mode, page: GEOMETRY[mode], tile: 2000, maxHeight: 20000, html, watermark };
  await page.addInitScript(
    ([served, refusal]) => {
      const reports: unknown[] = [];
      (window as unknown as { __reports: unknown[] }).__reports = reports;
      (window as unknown as { __QM_BRIDGE__: unknown }).__QM_BRIDGE__ = Object.freeze({
        label: "export-7",
        invoke(name: string, payload: { args: unknown }) {
          if (name === "export_job") return refusal ? Promise.reject(refusal) : Promise.resolve(served);
          if (name === "export_report") {
            reports.push(payload.args);
            return refusal ? Promise.reject("no export job for this window") : Promise.resolve(null);
          }
          return Promise.reject(`unexpected ${name}`);
        },
      });
    },
    [job, reject ?? null] as const,
  );
  await page.goto("/export.html");
  await page.waitForFunction(() => (window as unknown as { __reports: unknown[] }).__reports.length > 0);
  const reports = await page.evaluate(() => (window as unknown as { __reports: Report[] }).__reports);
  return reports[0]!;
}

// The page (from 0) each matching element starts on.
function startPages(page: Page, selector: string, w: number): Promise<number[]> {
  return page.evaluate(
    ([sel, width]) =>
      Array.from(document.querySelectorAll(sel)).map((el) => Math.floor((el.getClientRects()[0]!.left + 1) / width)),
    [selector, w] as const,
  );
}

test("an empty note still fills one page", async ({ page }) => {
  const report = await openExport(page, "pdf", note(""));
  expect(report).toMatchObject({ id: 7, ok: true, pages: 1, height: 0, tall: 0 });
});

test("a PDF note runs over several columns exactly one page wide", async ({ page }) => {
  const report = await openExport(page, "pdf", note(`<h1>Title</h1>${paragraphs(60)}`));
  expect(report.ok).toBe(true);
  expect(report.pages).toBeGreaterThanOrEqual(3);
  const layout = await page.evaluate(() => {
    const strip = document.getElementById("strip")!;
    const last = document.querySelector("#strip p:last-of-type")!.getBoundingClientRect();
    const title = document.querySelector("#strip h1")!.getBoundingClientRect();
    return { width: strip.style.width, lastLeft: last.left, titleLeft: title.left, titleTop: title.top };
  });
  expect(layout.width).toBe(`${report.pages! * 595}px`);
  // The title's left edge sits on the left margin; the last paragraph in the last column.
  expect(layout.titleLeft).toBe(56);
  expect(layout.titleTop).toBe(64);
  expect(Math.floor(layout.lastLeft / 595)).toBe(report.pages! - 1);
  expect(layout.lastLeft % 595).toBe(56);
});

// The fixtures switch the engine's own avoidance off inline, as an engine
// without it would lay them out, so the repair pass has something to move.
test("a heading never ends a page while its text starts the next", async ({ context }) => {
  let fixes = 0;
  for (let lines = 26; lines <= 29; lines++) {
    const page = await context.newPage();
    const html = note(
      `<div style="height: ${lines * 24}px"></div><h2 style="margin: 0; line-height: 24px; break-after: auto">Stranded</h2>` +
        `<pre style="margin: 0; line-height: 24px">${"code\n".repeat(4)}</pre>`,
    );
    const report = await openExport(page, "pdf", html);
    expect(report.ok).toBe(true);
    fixes += report.headingFixes!;
    const [heading] = await startPages(page, "#strip h2", 595);
    const [block] = await startPages(page, "#strip pre", 595);
    expect(heading, `filler of ${lines} lines`).toBe(block);
    await page.close();
  }
  expect(fixes).toBeGreaterThanOrEqual(1);
});

test("a table whose top stays behind while its rows start the next page moves as a whole", async ({ page }) => {
  const html = note(
    `<div style="height: 660px"></div><table style="break-inside: auto; border-collapse: collapse">` +
      `<caption style="line-height: 24px">Caption</caption><thead><tr><th>A</th></tr></thead>` +
      `<tbody><tr><td>first</td></tr><tr><td>second</td></tr></tbody></table>`,
  );
  const report = await openExport(page, "pdf", html);
  expect(report.headingFixes).toBeGreaterThanOrEqual(1);
  const [top] = await startPages(page, "#strip table", 595);
  const [row] = await startPages(page, "#strip tbody td", 595);
  expect(top).toBe(1);
  expect(row).toBe(1);
});

test("a table whose rows run over a page is split there with its header repeated", async ({ page }) => {
  const report = await openExport(page, "pdf", note(`${paragraphs(4)}${table(80)}`));
  expect(report.ok).toBe(true);
  expect(report.tableSplits).toBeGreaterThanOrEqual(1);
  const tables = await page.evaluate(() =>
    Array.from(document.querySelectorAll("#strip table")).map((t) => ({
      header: t.querySelector("thead th")?.textContent ?? null,
      first: t.querySelector("tbody td")?.textContent ?? null,
      rows: t.querySelectorAll("tbody tr").length,
      breakBefore: (t as HTMLElement).style.breakBefore,
    })),
  );
  expect(tables.length).toBe(report.tableSplits! + 1);
  expect(tables.reduce((sum, t) => sum + t.rows, 0)).toBe(80);
  expect(tables.every((t) => t.header === "Name")).toBe(true);
  expect(tables.slice(1).every((t) => t.breakBefore === "column")).toBe(true);
  // Each part lies on one page, and the parts follow each other page by page.
  const pages = await page.evaluate(() =>
    Array.from(document.querySelectorAll("#strip table")).map((t) => {
      const lefts = Array.from(t.querySelectorAll("td")).map((td) => Math.floor((td.getBoundingClientRect().left + 1) / 595));
      return [Math.min(...lefts), Math.max(...lefts)];
    }),
  );
  for (const [first, last] of pages) expect(first).toBe(last);
  expect(pages.map(([p]) => p)).toEqual([...pages.keys()].map((i) => pages[0]![0]! + i));
  expect(tables[1]!.first).toBe(`row ${tables[0]!.rows}`);
});

test("a block taller than a page is marked and may break", async ({ page }) => {
  const report = await openExport(page, "cards", note(`<pre style="line-height: 20px">${"line\n".repeat(60)}</pre>`));
  expect(report).toMatchObject({ ok: true, tall: 1 });
  expect(report.pages).toBeGreaterThanOrEqual(2);
  await expect(page.locator("#strip pre.qm-tall")).toHaveCount(1);
});

test("card watermarks: one line per page in the bottom margin, cut with an ellipsis", async ({ page }) => {
  const report = await openExport(page, "cards", note(paragraphs(30)), `  ${"Quillmere ".repeat(20)}  `);
  expect(report.pages).toBeGreaterThanOrEqual(2);
  const marks = await page.evaluate(() =>
    Array.from(document.querySelectorAll<HTMLElement>("body > .qm-watermark")).map((m) => {
      const box = m.getBoundingClientRect();
      return { left: box.left, top: box.top, width: box.width, height: box.height, cut: m.scrollWidth > m.clientWidth,
        text: m.textContent, ellipsis: getComputedStyle(m).textOverflow };
    }),
  );
  expect(marks).toHaveLength(report.pages!);
  marks.forEach((mark, c) => {
    expect(mark).toMatchObject({ left: 40 + 540 * c, top: 689, width: 460, height: 14, cut: true, ellipsis: "ellipsis" });
    expect(mark.text).toBe("Quillmere ".repeat(20).trim());
  });
});

test("a watermark of spaces draws nothing", async ({ page }) => {
  await openExport(page, "cards", note(paragraphs(3)), "    ");
  await expect(page.locator(".qm-watermark")).toHaveCount(0);
});

test("a long image measures the whole note, its watermark 24 px below the last block", async ({ page }) => {
  const report = await openExport(page, "long", note(paragraphs(50)), "Quillmere");
  expect(report).toMatchObject({ ok: true, pages: 0, headingFixes: 0, tableSplits: 0, tall: 0 });
  const measured = await page.evaluate(() => {
    const strip = document.getElementById("strip")!.getBoundingClientRect();
    const root = document.querySelector("#strip > div")!.getBoundingClientRect();
    const mark = document.querySelector("#strip > .qm-watermark")!.getBoundingClientRect();
    return { strip: strip.height, rootBottom: root.bottom, markTop: mark.top, markBottom: mark.bottom };
  });
  expect(report.height).toBe(Math.ceil(measured.strip));
  expect(report.height).toBeGreaterThan(1000);
  expect(measured.markTop - measured.rootBottom).toBe(24);
  expect(measured.markBottom).toBe(measured.strip - 48);
});

test("a broken picture leaves its alternative text, or nothing without one", async ({ page }) => {
  const report = await openExport(
    page,
    "pdf",
    note(`<p>Before <img src="qmimg://localhost/missing.png" alt="Chart"> after <img src="/nope.png"></p>`),
  );
  expect(report.ok).toBe(true);
  await expect(page.locator("#strip img")).toHaveCount(0);
  await expect(page.locator("#strip p")).toHaveText("Before Chart after ");
});

test("failures are reported once, with the job's id or null before it arrived", async ({ page }) => {
  expect(await openExport(page, "pdf", "<!doctype html><html><body></body></html>")).toEqual({
    id: 7,
    ok: false,
    error: "the export HTML has no body",
  });
  await page.evaluate(() => window.dispatchEvent(new ErrorEvent("error", { message: "later" })));
  expect(await page.evaluate(() => (window as unknown as { __reports: unknown[] }).__reports.length)).toBe(1);
});

test("a refused job is reported with its refusal", async ({ page }) => {
  expect(await openExport(page, "pdf", note(""), "", "no export job for this window")).toEqual({
    id: null,
    ok: false,
    error: "no export job for this window",
  });
});
