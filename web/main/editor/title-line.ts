// The note's first line is its title and its file name: it stays first, Enter in
// it moves on to the body, and leaving it tells the page (which renames the file).
// The fuller set of title rules (Backspace, Delete, paste and drop) joins these.
import { Extension, type Editor } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { type EditorState, Plugin, PluginKey, Selection, TextSelection } from "@tiptap/pm/state";
import { ReplaceAroundStep } from "@tiptap/pm/transform";
import { Decoration, DecorationSet, type EditorView } from "@tiptap/pm/view";

export interface TitleLineOptions {
  titlePlaceholder: () => string;
  bodyPlaceholder: () => string;
  onLeave: () => void;
}

export const titleLineKey = new PluginKey("qm-title");

/** Blocks the caret may enter from the title without a new paragraph in between. */
const ENTERABLE = new Set(["bulletList", "orderedList", "taskList", "blockquote"]);

const titleFirst = (doc: PMNode) => doc.firstChild?.type.name === "title";

/** The selection starts at depth 1 inside the title node. */
export function inTitleLine(state: EditorState): boolean {
  const { $from } = state.selection;
  return $from.depth === 1 && $from.parent.type.name === "title";
}

function enterFromTitle(editor: Editor): boolean {
  const { view, state } = editor;
  if (view.composing || !(state.selection instanceof TextSelection) || !inTitleLine(state)) return false;
  const { schema } = state;
  const tr = state.tr;
  if (!state.selection.empty) tr.deleteSelection();
  const titleEnd = tr.doc.firstChild!.nodeSize - 1;
  const caret = tr.selection.from;
  const cut = caret < titleEnd ? tr.doc.textBetween(caret, titleEnd) : "";
  if (cut) tr.delete(caret, titleEnd);
  const after = tr.doc.firstChild!.nodeSize;
  const next = tr.doc.childCount > 1 ? tr.doc.child(1) : null;
  if (cut || !next || !(next.isTextblock || ENTERABLE.has(next.type.name))) {
    tr.insert(after, schema.nodes.paragraph!.create(null, cut ? schema.text(cut) : null));
    tr.setSelection(TextSelection.create(tr.doc, after + 1));
  } else {
    tr.setSelection(Selection.findFrom(tr.doc.resolve(after), 1) ?? Selection.atEnd(tr.doc));
  }
  view.dispatch(tr.scrollIntoView());
  return true;
}

function placeholders(state: EditorState, options: TitleLineOptions): DecorationSet {
  const { doc } = state;
  const decorations: Decoration[] = [];
  const first = doc.firstChild;
  if (first?.type.name === "title" && first.content.size === 0) {
    decorations.push(Decoration.node(0, first.nodeSize, { class: "qm-editor__empty", "data-placeholder": options.titlePlaceholder() }));
  }
  const second = doc.childCount === 2 ? doc.child(1) : null;
  const body = options.bodyPlaceholder();
  if (first && second?.type.name === "paragraph" && second.content.size === 0 && body !== "") {
    const from = first.nodeSize;
    decorations.push(Decoration.node(from, from + second.nodeSize, { class: "qm-editor__empty", "data-placeholder": body }));
  }
  return DecorationSet.create(doc, decorations);
}

export const QmTitleLine = Extension.create<TitleLineOptions>({
  name: "qmTitleLine",
  priority: 1100,

  addOptions() {
    return { titlePlaceholder: () => "", bodyPlaceholder: () => "", onLeave: () => {} };
  },

  addKeyboardShortcuts() {
    const enter = () => enterFromTitle(this.editor);
    return { Enter: enter, "Shift-Enter": enter, "Mod-Enter": enter };
  },

  addProseMirrorPlugins() {
    const options = this.options;
    let leavePending = false;
    const leave = (view: EditorView) => {
      if (!leavePending || view.composing || inTitleLine(view.state) || !titleFirst(view.state.doc)) return;
      leavePending = false;
      options.onLeave();
    };
    return [
      new Plugin({
        key: titleLineKey,
        // No formatting command may turn the title line into something else.
        filterTransaction(tr, state) {
          if (!tr.docChanged || !titleFirst(state.doc) || titleFirst(tr.doc)) return true;
          return !tr.steps.some((step) => step instanceof ReplaceAroundStep && (step as unknown as { from: number }).from === 0);
        },
        appendTransaction(transactions, _old, state) {
          if (!transactions.some((tr) => tr.docChanged) || titleFirst(state.doc)) return null;
          return state.tr.insert(0, state.schema.nodes.title!.create());
        },
        props: {
          decorations: (state) => placeholders(state, options),
          handleDOMEvents: {
            compositionend(view) {
              setTimeout(() => leave(view), 0);
              return false;
            },
          },
        },
        view: () => ({
          update(view, previous) {
            if (inTitleLine(previous) && titleFirst(previous.doc) && !inTitleLine(view.state)) leavePending = true;
            leave(view);
          },
        }),
      }),
    ];
  },
});
