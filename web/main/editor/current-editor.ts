// The live editor of the note page, for the format commands, the table editing
// and the menus that act on it; a destroyed editor counts as none.
import type { Editor } from "@tiptap/core";
import { createStore } from "../../shared/store/store.ts";

export interface CurrentEditorState {
  editor: Editor | null;
  /** The table flags at the caret, for check marks in menus. */
  tableHeader: { row: boolean; col: boolean } | null;
}

export const currentEditor = createStore<CurrentEditorState>(() => ({ editor: null, tableHeader: null }));

export function setCurrentEditor(editor: Editor): void {
  currentEditor.setState({ editor });
}

/** Clears the registration only while it still holds this editor. */
export function clearCurrentEditor(editor: Editor): void {
  if (currentEditor.getState().editor === editor) currentEditor.setState({ editor: null, tableHeader: null });
}

export function liveEditor(): Editor | null {
  const { editor } = currentEditor.getState();
  return editor && !editor.isDestroyed ? editor : null;
}

/** Text of the document that holds nothing but white space and byte order marks. */
export function isBlankText(text: string): boolean {
  return /^[\s\uFEFF]*$/u.test(text);
}
