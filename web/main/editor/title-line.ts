// The note's first line is its title and its file name: it stays first and holds plain
// text only, Enter in it moves on to the body, what is pasted or dropped into it is
// flattened to one line, and leaving it tells the page (which renames the file).
import { Extension, type Editor } from "@tiptap/core";
import { Fragment, type Node as PMNode, Slice } from "@tiptap/pm/model";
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

const titleEnd = (doc: PMNode) => doc.firstChild!.nodeSize - 1;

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
  const end = titleEnd(tr.doc);
  const caret = tr.selection.from;
  const cut = caret < end ? tr.doc.textBetween(caret, end) : "";
  if (cut) tr.delete(caret, end);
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

/**
 * Whether joining the block into the title would lose something: any inline node but
 * text, a link's address, or a line feed (the title is one line).
 */
function holdsMoreThanText(block: PMNode): boolean {
  let more = false;
  block.forEach((child) => {
    if (!child.isText || child.marks.some((mark) => mark.type.name === "link") || child.text!.includes("\n")) more = true;
  });
  return more;
}

function caretToTitleEnd(view: EditorView, tr = view.state.tr): true {
  tr.setSelection(TextSelection.create(tr.doc, titleEnd(tr.doc)));
  view.dispatch(tr.scrollIntoView());
  return true;
}

/**
 * The text of the block right after the title joins the title line (its marks go: the title
 * holds none); the caret stays at the seam. Done here rather than by the library's join,
 * which refuses when that block is the note's last and then selects the whole title.
 */
function joinIntoTitle(view: EditorView): true {
  const { state } = view;
  const end = titleEnd(state.doc);
  const from = state.doc.firstChild!.nodeSize;
  const block = state.doc.child(1);
  const tr = state.tr;
  if (state.doc.childCount > 2) tr.delete(from, from + block.nodeSize);
  else tr.replaceWith(from, from + block.nodeSize, state.schema.nodes.paragraph!.create());
  tr.insertText(block.textContent, end);
  tr.setSelection(TextSelection.create(tr.doc, end));
  view.dispatch(tr.scrollIntoView());
  return true;
}

/** Backspace at the start of the block right after the title. */
function backspaceIntoTitle(editor: Editor): boolean {
  const { view, state } = editor;
  const { selection } = state;
  if (view.composing || !(selection instanceof TextSelection) || !selection.empty || !titleFirst(state.doc)) return false;
  const { $from } = selection;
  if ($from.depth !== 1 || $from.index(0) !== 1 || $from.parentOffset !== 0) return false;
  const block = $from.parent;
  if (block.type.name === "paragraph" && block.content.size === 0) {
    const tr = state.tr;
    if (state.doc.childCount > 2) tr.delete($from.before(), $from.after());
    return caretToTitleEnd(view, tr);
  }
  if (holdsMoreThanText(block)) return caretToTitleEnd(view);
  return joinIntoTitle(view);
}

/** Delete at the end of the title line. */
function deleteIntoTitle(editor: Editor): boolean {
  const { view, state } = editor;
  const { selection, doc } = state;
  if (view.composing || !(selection instanceof TextSelection) || !selection.empty || !inTitleLine(state)) return false;
  if (selection.from !== titleEnd(doc)) return false;
  const next = doc.childCount > 1 ? doc.child(1) : null;
  if (!next) return true;
  if (next.type.name === "paragraph" && next.content.size === 0) {
    if (doc.childCount > 2) {
      const from = doc.firstChild!.nodeSize;
      view.dispatch(state.tr.delete(from, from + next.nodeSize).scrollIntoView());
    }
    return true;
  }
  if (next.isTextblock && !holdsMoreThanText(next)) joinIntoTitle(view);
  return true;
}

/** Text for one line: every run of line breaks, with the blanks around it, becomes one space. */
export function flattenToLine(text: string): string {
  return text.replace(/[ \t]*(?:(?:\r\n|[\r\n\u2028\u2029])[ \t]*)+/g, " ");
}

function holdsFiles(data: DataTransfer | null): boolean {
  if (!data) return false;
  if (data.files && data.files.length > 0) return true;
  return Array.from(data.items ?? []).some((item) => item.kind === "file");
}

/** A title copied into the body is a level-1 heading there. */
function titlesAsHeadings(fragment: Fragment, heading: PMNode["type"]): Fragment {
  let changed = false;
  const nodes: PMNode[] = [];
  fragment.forEach((node) => {
    if (node.type.name === "title") {
      changed = true;
      nodes.push(heading.create({ level: 1 }, node.content));
    } else {
      nodes.push(node);
    }
  });
  return changed ? Fragment.from(nodes) : fragment;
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
    return {
      Enter: enter,
      "Shift-Enter": enter,
      "Mod-Enter": enter,
      // Backspace right after an input rule gives back what was typed, before any rule here.
      Backspace: () => this.editor.commands.undoInputRule() || backspaceIntoTitle(this.editor),
      Delete: () => deleteIntoTitle(this.editor),
    };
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
          handlePaste(view, event, slice) {
            // Picture files are the picture import's, which stands first.
            if (!inTitleLine(view.state) || holdsFiles(event.clipboardData)) return false;
            const plain = event.clipboardData?.getData("text/plain");
            const text = flattenToLine(plain || slice.content.textBetween(0, slice.content.size, "\n", "\n"));
            const { from, to } = view.state.selection;
            view.dispatch(view.state.tr.insertText(text, from, to).scrollIntoView());
            return true;
          },
          handleDrop(view, event, slice, moved) {
            const drag = event as DragEvent;
            if (holdsFiles(drag.dataTransfer) || !titleFirst(view.state.doc)) return false;
            const at = view.posAtCoords({ left: drag.clientX, top: drag.clientY });
            if (!at || at.pos >= view.state.doc.firstChild!.nodeSize) return false;
            const text = flattenToLine(slice.content.textBetween(0, slice.content.size, "\n", "\n"));
            const tr = view.state.tr;
            if (moved) tr.deleteSelection();
            const pos = Math.max(1, tr.mapping.map(at.pos));
            tr.insertText(text, pos);
            tr.setSelection(TextSelection.create(tr.doc, pos, pos + text.length));
            view.dispatch(tr);
            event.preventDefault();
            return true;
          },
          transformPasted(slice, view) {
            const content = titlesAsHeadings(slice.content, view.state.schema.nodes.heading!);
            return content === slice.content ? slice : new Slice(content, slice.openStart, slice.openEnd);
          },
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

/** The placeholders are texts of the interface language: redraw them when it changes. */
export function refreshPlaceholders(view: EditorView): void {
  if (view.isDestroyed) return;
  view.dispatch(view.state.tr.setMeta("qm-placeholders", true).setMeta("addToHistory", false));
}
