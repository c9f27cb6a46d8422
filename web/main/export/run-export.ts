// One export from the dialog's choice to its toast: the note's HTML, the save
// panel, the native export with its progress, then where the result went.
import type { Backend } from "../../shared/backend/backend.ts";
import { toBackendError } from "../../shared/backend/errors.ts";
import type { Progress } from "../../shared/backend/records.ts";
import { translateNow } from "../../shared/i18n/translate.ts";
import { fileNameOf } from "../../shared/paths.ts";
import type { ExportSourceGetter } from "../ground/export-opener.ts";
import { showToast } from "../status/toasts.ts";
import { exportHtml, type ExportFormat } from "./export-html.ts";

export type ExportBackend = Pick<
  Backend,
  "exportDestination" | "exportPdf" | "exportPng" | "exportReveal" | "imageUrl" | "onExportProgress"
>;

export type ExportOutcome = "done" | "cancelled" | "failed";

export function exportFailureMessage(error: unknown): string {
  const code = toBackendError(error).code;
  if (code === "too_large") return translateNow("export.tooLong");
  if (code === "timeout") return translateNow("export.timeout");
  return translateNow("note.exportFailed");
}

function offerReveal(backend: ExportBackend, path: string, place: string): void {
  showToast({
    message: translateNow("where.exported", { name: fileNameOf(path.replace(/\/+$/, "")), place }),
    actions: [{
      label: translateNow("toast.showInFinder"),
      run: () => {
        backend.exportReveal({ path }).catch((error: unknown) => {
          console.error("[export] exportReveal failed", error);
          showToast({ message: translateNow("note.revealFailed") });
        });
      },
    }],
  });
}

export async function runExport(
  backend: ExportBackend,
  format: ExportFormat,
  watermark: string,
  source: ExportSourceGetter,
  onProgress: (progress: Progress) => void,
): Promise<ExportOutcome> {
  try {
    const snapshot = await source();
    const html = exportHtml(backend, format, snapshot);
    const { dest } = await backend.exportDestination({ kind: format, name: snapshot.title });
    if (!dest) return "cancelled";
    const unsubscribe = backend.onExportProgress(onProgress);
    let path: string;
    let place: string;
    try {
      if (format === "pdf") {
        const result = await backend.exportPdf({ html, dest });
        path = result.file;
        place = result.place;
      } else {
        const result = await backend.exportPng({ html, mode: format, dest, watermark: watermark.trim() });
        path = result.folder ?? result.files[0] ?? dest;
        place = result.place;
      }
    } finally {
      unsubscribe();
    }
    offerReveal(backend, path, place);
    return "done";
  } catch (error) {
    console.error("[export] failed", error);
    showToast({ message: exportFailureMessage(error) });
    return "failed";
  }
}
