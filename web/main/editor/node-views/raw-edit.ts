// Which picture or raw block is being edited, and the step that writes an edited
// source back. One node at a time: the state holds its position, follows edits and
// lets go when the node goes.
import { Extension, type Editor } from "@tiptap/core";
import { closeHistory } from "@tiptap/pm/history";
import type { Node as PMNode } from "@tiptap/pm/model";
import { type EditorState, NodeSelection, Plugin, PluginKey } from "@tiptap/pm/state";
import { Decoration, DecorationSet, type EditorView } from "@tiptap/pm/view";
import { parseFragment } from "../../../shared/markdown/index.ts";

export const rawEditKey = new PluginKey<number | null>("qm-raw-edit");

const EDITABLE = new Set(["rawBlock", "image"]);

/** The position of the node being edited, or null. */
export const editingAt = (state: EditorState): number | null => rawEditKey.getState(state) ?? null;

/** A node view is editing while its decorations carry the flag. */
export const isEditing = (decorations: readonly Decoration[]): boolean =>
  decorations.some((decoration) => (decoration.spec as { qmEditing?: boolean }).qmEditing === true);

export function setEditing(view: EditorView, pos: number | null): void {
  view.dispatch(view.state.tr.setMeta(rawEditKey, pos).setMeta("addToHistory", false));
}

function rawEditPlugin(): Plugin<number | null> {
  return new Plugin<number | null>({
    key: rawEditKey,
    state: {
      init: () => null,
      apply(tr, value) {
        const meta = tr.getMeta(rawEditKey) as number | null | undefined;
        if (meta !== undefined) return meta;
        if (value === null || !tr.docChanged) return value;
        const mapped = tr.mapping.mapResult(value, 1);
        if (mapped.deleted) return null;
        return EDITABLE.has(tr.doc.nodeAt(mapped.pos)?.type.name ?? "") ? mapped.pos : null;
      },
    },
    props: {
      decorations(state) {
        const pos = editingAt(state);
        const node = pos === null ? null : state.doc.nodeAt(pos);
        if (pos === null || !node) return null;
        return DecorationSet.create(state.doc, [Decoration.node(pos, pos + node.nodeSize, {}, { qmEditing: true })]);
      },
    },
  });
}

export interface NodeViewsStorage {
  /** The document right after the last source commit, so Escape can take it back. */
  committed: PMNode | null;
}

const storageOf = (editor: Editor): NodeViewsStorage =>
  (editor.storage as unknown as Record<string, NodeViewsStorage>).qmNodeViews!;

/**
 * Writes an edited source back: unchanged (or a vanished block) only stops editing;
 * blank deletes the block; anything else is parsed, so HTML edited into Markdown
 * becomes rich text. The commit is an undo step of its own.
 */
export function commitSource(editor: Editor, pos: number, text: string): void {
  const { view } = editor;
  const { state } = view;
  const node = state.doc.nodeAt(pos);
  if (!node || node.type.name !== "rawBlock" || text === node.attrs.source) {
    const tr = state.tr.setMeta(rawEditKey, null).setMeta("addToHistory", false);
    if (node) tr.setSelection(NodeSelection.create(tr.doc, pos));
    view.dispatch(tr);
    if (node) view.focus();
    return;
  }
  const tr = closeHistory(state.tr);
  if (text.trim() === "") {
    tr.delete(pos, pos + node.nodeSize);
  } else {
    const parsed = parseFragment(text, state.schema);
    tr.replaceWith(pos, pos + node.nodeSize, parsed.content);
    if (parsed.childCount === 1 && parsed.firstChild!.type.name === "rawBlock") {
      tr.setSelection(NodeSelection.create(tr.doc, pos));
    }
  }
  view.dispatch(tr.setMeta(rawEditKey, null));
  storageOf(editor).committed = view.state.doc;
  view.focus();
}

/** Stops editing without touching the node, which is selected again. */
export function cancelEditing(editor: Editor, pos: number): void {
  const { view } = editor;
  const tr = view.state.tr.setMeta(rawEditKey, null).setMeta("addToHistory", false);
  if (view.state.doc.nodeAt(pos)) tr.setSelection(NodeSelection.create(tr.doc, pos));
  view.dispatch(tr);
  view.focus();
}

export const QmNodeViews = Extension.create<Record<string, never>, NodeViewsStorage>({
  name: "qmNodeViews",
  priority: 1100,

  addStorage() {
    return { committed: null };
  },

  addKeyboardShortcuts() {
    return {
      Enter: () => {
        const { view } = this.editor;
        const { selection } = view.state;
        if (view.composing || !(selection instanceof NodeSelection) || !EDITABLE.has(selection.node.type.name)) return false;
        setEditing(view, selection.from);
        return true;
      },
      Escape: () => {
        if (this.editor.view.composing) return false;
        const committed = this.storage.committed;
        this.storage.committed = null;
        if (committed === null || committed !== this.editor.state.doc) return false;
        return this.editor.commands.undo();
      },
    };
  },

  addProseMirrorPlugins() {
    return [rawEditPlugin()];
  },
});
