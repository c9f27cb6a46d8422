// The note operations the note page and the shell share: pinning the shown
// note, copying it as HTML, and handing it to the export dialog.
import type { Backend } from "../../shared/backend/backend.ts";
import { translateNow } from "../../shared/i18n/translate.ts";
import { markdownToHtml } from "../../shared/markdown/html.ts";
import { FileOperations } from "../files/file-operations.ts";
import { exportOpener, type ExportSourceGetter } from "../ground/export-opener.ts";
import { holdKeyboard } from "../ground/keyboard-hold.ts";
import { NavigationStore } from "../ground/navigation.ts";
import { WorkspaceStore } from "../ground/workspace-store.ts";
import { showToast } from "../status/toasts.ts";

export type CopyTarget = "paste" | "wechat";

/** What a copy puts on the clipboard: the Markdown and the folder its pictures are relative to. */
export interface CopySource {
  markdown: string;
  baseDir: string;
}

export type NoteActionsBackend = Pick<Backend, "clipboardWriteHtml"> & Parameters<typeof FileOperations>[0];

export function noteActions(backend: NoteActionsBackend) {
  const ops = FileOperations(backend);
  return {
    /** Pins or unpins the shown note; false outside the note view or without a file. */
    async pin(): Promise<boolean> {
      const { view, notePath } = NavigationStore.getState();
      if (view !== "note" || notePath === null) return false;
      return ops.pin(notePath, !WorkspaceStore.getState().pinned.includes(notePath));
    },

    /** Writes the source as HTML and text to the clipboard; a failure anywhere shows one toast. */
    async copy(target: CopyTarget, source: () => CopySource | Promise<CopySource>): Promise<boolean> {
      try {
        const { markdown, baseDir } = await source();
        const { html, text } = markdownToHtml(markdown, { theme: "light", target });
        await backend.clipboardWriteHtml({ html, text, baseDir });
        return true;
      } catch (error) {
        console.error("[note] clipboardWriteHtml failed", error);
        showToast({ message: translateNow("note.copyFailed") });
        return false;
      }
    },

    /** Opens the export dialog on the note; false while no dialog is registered. */
    exportNote(source: ExportSourceGetter): boolean {
      const open = exportOpener();
      if (!open) return false;
      holdKeyboard();
      open(source);
      return true;
    },
  };
}

export type NoteActions = ReturnType<typeof noteActions>;
