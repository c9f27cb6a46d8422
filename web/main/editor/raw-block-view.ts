// Blocks kept verbatim (an HTML block, reference definitions, display math) show their
// source; a double click, Enter on the selected block or the edit button opens a source
// editor. Done writes the edited text back through the Markdown parser (so an HTML block
// edited into plain Markdown becomes rich text), and Escape right after undoes that.
import { Extension, type Editor } from "@tiptap/core";
import { closeHistory } from "@tiptap/pm/history";
import type { Node as PMNode } from "@tiptap/pm/model";
import { NodeSelection, Plugin, PluginKey, type EditorState } from "@tiptap/pm/state";
import { Decoration, DecorationSet, type EditorView, type NodeView } from "@tiptap/pm/view";
import { translateNow } from "../../shared/i18n/translate.ts";
import { parseFragment } from "../../shared/markdown/index.ts";

export const rawEditKey = new PluginKey<number | null>("qm-raw-edit");

/** The position of the node whose source is being edited, or null. */
export const rawEditPos = (state: EditorState): number | null => rawEditKey.getState(state) ?? null;

const setRawEdit = (view: EditorView, pos: number | null) =>
  view.dispatch(view.state.tr.setMeta(rawEditKey, pos).setMeta("addToHistory", false));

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
        return mapped.deletedAfter || !tr.doc.nodeAt(mapped.pos) ? null : mapped.pos;
      },
    },
    props: {
      decorations(state) {
        const pos = rawEditPos(state);
        const node = pos === null ? null : state.doc.nodeAt(pos);
        if (pos === null || !node) return null;
        return DecorationSet.create(state.doc, [Decoration.node(pos, pos + node.nodeSize, {}, { qmEditing: true })]);
      },
    },
  });
}

interface NodeViewsStorage {
  /** The document right after the last source commit, for Escape's undo. */
  committed: PMNode | null;
}

export const QmNodeViews = Extension.create<object, NodeViewsStorage>({
  name: "qmNodeViews",
  priority: 1100,

  addStorage() {
    return { committed: null };
  },

  addKeyboardShortcuts() {
    return {
      Enter: () => {
        const { view, state } = this.editor;
        const { selection } = state;
        if (view.composing || !(selection instanceof NodeSelection)) return false;
        if (selection.node.type.name !== "rawBlock" && selection.node.type.name !== "image") return false;
        setRawEdit(view, selection.from);
        return true;
      },
      Escape: () => {
        if (this.editor.view.composing) return false;
        const committed = this.storage.committed;
        this.storage.committed = null;
        if (committed === null || committed !== this.editor.state.doc) return false;
        this.editor.commands.undo();
        return true;
      },
    };
  },

  addProseMirrorPlugins() {
    return [rawEditPlugin()];
  },
});

/** Writes an edited source back; answers nothing, acts on the live view. */
export function commitSource(editor: Editor, pos: number, text: string): void {
  const { view, state } = editor;
  const node = state.doc.nodeAt(pos);
  if (!node || node.type.name !== "rawBlock" || text === node.attrs.source) {
    const tr = state.tr.setMeta(rawEditKey, null).setMeta("addToHistory", false);
    if (node) tr.setSelection(NodeSelection.create(tr.doc, pos));
    view.dispatch(tr);
    view.focus();
    return;
  }
  const tr = closeHistory(state.tr).setMeta(rawEditKey, null);
  if (text.trim() === "") {
    tr.delete(pos, pos + node.nodeSize);
  } else {
    const content = parseFragment(text, state.schema).content;
    tr.replaceWith(pos, pos + node.nodeSize, content);
    if (content.childCount === 1 && content.firstChild!.type.name === "rawBlock") tr.setSelection(NodeSelection.create(tr.doc, pos));
  }
  view.dispatch(tr);
  (editor.storage as unknown as { qmNodeViews?: NodeViewsStorage }).qmNodeViews!.committed = editor.state.doc;
  view.focus();
}

export class RawBlockView implements NodeView {
  readonly dom: HTMLElement;
  private editing = false;
  private settled = false;

  constructor(
    private node: PMNode,
    private readonly editor: Editor,
    private readonly getPos: () => number | undefined,
    decorations: readonly Decoration[],
  ) {
    this.dom = document.createElement("div");
    this.dom.className = "qm-raw-view";
    this.dom.addEventListener("dblclick", (event) => {
      if (this.editing) return;
      event.preventDefault();
      this.startEditing();
    });
    this.editing = isEditing(decorations);
    this.render();
  }

  private startEditing(): void {
    const pos = this.getPos();
    if (pos !== undefined) setRawEdit(this.editor.view, pos);
  }

  private render(): void {
    const frame = document.createElement("div");
    frame.className = "qm-raw";
    frame.contentEditable = "false";
    frame.setAttribute("data-kind", this.node.attrs.kind);
    frame.toggleAttribute("data-editing", this.editing);
    if (this.editing) {
      frame.append(this.sourceEditor());
    } else {
      const pre = document.createElement("pre");
      pre.setAttribute("data-raw-block", "");
      pre.setAttribute("data-kind", this.node.attrs.kind);
      pre.textContent = this.node.attrs.source;
      const edit = document.createElement("button");
      edit.type = "button";
      edit.className = "qm-raw__edit kd-iconbtn kd-iconbtn--sm kd-iconbtn--quiet";
      edit.setAttribute("aria-label", translateNow("editor.editSource"));
      edit.title = `${translateNow("editor.editSource")}  ↩`;
      edit.textContent = "✎";
      edit.addEventListener("mousedown", (event) => event.preventDefault());
      edit.addEventListener("click", () => this.startEditing());
      frame.append(pre, edit);
    }
    this.dom.replaceChildren(frame);
  }

  private sourceEditor(): HTMLElement {
    this.settled = false;
    const wrap = document.createElement("span");
    wrap.className = "qm-raw__editor";
    const area = document.createElement("textarea");
    area.className = "kd-field__input kd-field__input--box qm-raw__source";
    area.setAttribute("aria-label", translateNow("editor.source"));
    area.spellcheck = false;
    area.setAttribute("autocapitalize", "off");
    area.setAttribute("autocorrect", "off");
    area.rows = 1;
    area.wrap = "off";
    area.value = this.node.attrs.source;
    const grow = () => {
      area.style.height = "auto";
      area.style.height = `${area.scrollHeight}px`;
    };
    area.addEventListener("input", grow);
    area.addEventListener("keydown", (event) => {
      event.stopPropagation();
      if (event.isComposing) return;
      if (event.key === "Escape" || (event.key === "Enter" && (event.ctrlKey || event.metaKey))) {
        event.preventDefault();
        this.finish(area.value);
      } else if (event.key === "Tab" && !event.altKey && !event.ctrlKey && !event.metaKey) {
        event.preventDefault();
        if (!event.shiftKey) area.setRangeText("\t", area.selectionStart, area.selectionEnd, "end");
        grow();
      }
    });
    area.addEventListener("blur", () => this.finish(area.value));
    const actions = document.createElement("span");
    actions.className = "qm-raw__actions";
    const button = (label: string, className: string, act: () => void) => {
      const element = document.createElement("button");
      element.type = "button";
      element.className = className;
      element.textContent = translateNow(label as Parameters<typeof translateNow>[0]);
      element.addEventListener("mousedown", (event) => event.preventDefault());
      element.addEventListener("click", act);
      return element;
    };
    actions.append(
      button("editor.sourceCancel", "kd-btn kd-btn--sm", () => this.cancel()),
      button("editor.sourceDone", "kd-btn kd-btn--sm kd-btn--solid", () => this.finish(area.value)),
    );
    wrap.append(area, actions);
    queueMicrotask(() => {
      if (!area.isConnected) return;
      area.focus();
      area.setSelectionRange(0, 0);
      grow();
    });
    return wrap;
  }

  // Done and Cancel act once: the first wins (a blur follows every button press).
  private finish(text: string): void {
    if (this.settled) return;
    this.settled = true;
    const pos = this.getPos();
    if (pos !== undefined) commitSource(this.editor, pos, text);
  }

  private cancel(): void {
    if (this.settled) return;
    this.settled = true;
    const pos = this.getPos();
    const { view } = this.editor;
    const tr = view.state.tr.setMeta(rawEditKey, null).setMeta("addToHistory", false);
    if (pos !== undefined && view.state.doc.nodeAt(pos)) tr.setSelection(NodeSelection.create(tr.doc, pos));
    view.dispatch(tr);
    view.focus();
  }

  update(node: PMNode, decorations: readonly Decoration[]): boolean {
    if (node.type !== this.node.type) return false;
    const editing = isEditing(decorations);
    const changed = editing !== this.editing || node.attrs.source !== this.node.attrs.source || node.attrs.kind !== this.node.attrs.kind;
    this.node = node;
    this.editing = editing;
    if (changed) this.render();
    return true;
  }

  // The source editor's own keys, clicks and text stay with it.
  stopEvent(event: Event): boolean {
    const target = event.target as Element | null;
    return !!target?.closest?.(".qm-raw__editor, .qm-raw__edit");
  }

  ignoreMutation(): boolean {
    return true;
  }
}

const isEditing = (decorations: readonly Decoration[]) =>
  decorations.some((decoration) => (decoration.spec as { qmEditing?: boolean }).qmEditing === true);
