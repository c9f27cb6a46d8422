// The note actions the note page registers while it is shown, and the
// word-target dialog it renders.
import type { Editor } from "@tiptap/core";
import { useIsPresent } from "motion/react";
import { useEffect, useState, type ReactNode } from "react";
import type { Backend } from "../../shared/backend/backend.ts";
import { translateNow } from "../../shared/i18n/translate.ts";
import { tidySpacing } from "../../shared/text/tidy.ts";
import { registerAction } from "../ground/actions.ts";
import { exportOpener, onExportOpenerChange, type ExportSource } from "../ground/export-opener.ts";
import { holdKeyboard } from "../ground/keyboard-hold.ts";
import { WorkspaceStore } from "../ground/workspace-store.ts";
import { showToast } from "../status/toasts.ts";
import { noteActions, type CopySource } from "./note-actions.ts";
import { WordTargetDialog } from "./WordTargetDialog.tsx";

/** What the actions need of the page. */
export interface NotePageHandle {
  editor: Editor | null;
  path(): string | null;
  copySource(): CopySource;
  exportSource(): Promise<ExportSource>;
  setTarget(target: number | null): Promise<void>;
}

/** Tidies the selection, or the whole note without one, as one undo step; nothing while composing. */
export function tidyNote(editor: Editor | null): boolean {
  if (!editor || editor.isDestroyed || editor.view.composing) return false;
  const { selection } = editor.state;
  const tr = tidySpacing(editor.state, selection.empty ? undefined : { from: selection.from, to: selection.to });
  if (!tr) return false;
  editor.view.dispatch(tr);
  return true;
}

/** Stores a target; a refusal, or a note without a file, shows one toast. */
export async function storeTarget(page: NotePageHandle, target: number | null): Promise<boolean> {
  try {
    await page.setTarget(target);
    return true;
  } catch (error) {
    console.error("[editor] stateSetTarget failed", error);
    showToast({ message: translateNow("target.failed") });
    return false;
  }
}

export function useNoteActions(backend: Backend, page: NotePageHandle, path: string | null): ReactNode {
  const [targetOpen, setTargetOpen] = useState(false);
  const [canExport, setCanExport] = useState(() => exportOpener() !== null);
  useEffect(() => {
    // A dialog rendered below this page registers itself in an effect that runs before this one.
    setCanExport(exportOpener() !== null);
    return onExportOpenerChange(() => setCanExport(exportOpener() !== null));
  }, []);

  // A page leaving under the switch animation gives its keys up at once, not once it has faded.
  const present = useIsPresent();
  useEffect(() => {
    if (!present) return;
    const actions = noteActions(backend);
    const removers = [
      registerAction("note.pin", () => void actions.pin()),
      registerAction("note.copyRich", () => void actions.copy("paste", () => page.copySource())),
      registerAction("note.copyWeChat", () => void actions.copy("wechat", () => page.copySource())),
      registerAction("note.tidy", () => void tidyNote(page.editor)),
    ];
    if (canExport) removers.push(registerAction("note.export", () => void actions.exportNote(() => page.exportSource())));
    return () => {
      for (const remove of removers) remove();
    };
  }, [backend, page, canExport, present]);

  const hasPath = path !== null;
  useEffect(() => {
    if (!hasPath || !present) return;
    return registerAction("note.target", () => {
      holdKeyboard();
      setTargetOpen(true);
    });
  }, [hasPath, present]);

  const current = useCurrentTarget(path);
  return (
    <WordTargetDialog
      open={targetOpen}
      current={current}
      onCancel={() => setTargetOpen(false)}
      onDone={(target) => {
        setTargetOpen(false);
        void storeTarget(page, target);
      }}
    />
  );
}

function useCurrentTarget(path: string | null): number | null {
  const [target, setTarget] = useState<number | null>(() => (path === null ? null : WorkspaceStore.getState().targets[path] ?? null));
  useEffect(() => {
    const read = () => setTarget(path === null ? null : WorkspaceStore.getState().targets[path] ?? null);
    read();
    return WorkspaceStore.subscribe(read);
  }, [path]);
  return target;
}
