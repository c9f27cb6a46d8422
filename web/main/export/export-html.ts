// The note as the hidden export page receives it: one HTML document styled for
// the export's target, always in the light theme, its pictures pointing at the
// picture scheme so the export page can load them.
import type { Backend } from "../../shared/backend/backend.ts";
import { markdownToHtml, resolveNoteImagePath, type HtmlTarget } from "../../shared/markdown/html.ts";

export type ExportFormat = "pdf" | "cards" | "long";

export const EXPORT_TARGETS: Record<ExportFormat, HtmlTarget> = { pdf: "pdf", cards: "card", long: "long" };

export interface ExportSnapshot {
  markdown: string;
  baseDir: string; // the note's folder inside the workspace, "" at the top
  title: string;
}

// A picture outside the workspace, or one no URL can be made for, becomes its
// alternative text in the HTML model.
export function exportHtml(backend: Pick<Backend, "imageUrl">, format: ExportFormat, snapshot: ExportSnapshot): string {
  const imageSrc = (src: string) => {
    const path = resolveNoteImagePath(snapshot.baseDir, src);
    return path === null ? null : backend.imageUrl(path);
  };
  return markdownToHtml(snapshot.markdown, { theme: "light", target: EXPORT_TARGETS[format], imageSrc }).html;
}
