// The note's first line is its title and its file name: it stays first and plain
// text, Enter in it moves on to the body, Backspace and Delete join only what the
// title can hold, pasted and dropped text arrives as one line, and leaving it tells
// the page (which renames the file).
import { Extension, type Editor } from "@tiptap/core";
import { Fragment, type Node as PMNode, Slice } from "@tiptap/pm/model";
import { type EditorState, Plugin, PluginKey, Selection, TextSelection, type Transaction } from "@tiptap/pm/state";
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

const caretAtTitleEnd = (state: EditorState) =>
  TextSelection.create(state.doc, state.doc.firstChild!.nodeSize - 1);

/** Only plain text may join the title: a picture, a break, a raw node or a link (its address) would be lost. */
function joinable(block: PMNode): boolean {
  if (!block.isTextblock) return false;
  let plain = true;
  block.forEach((child) => {
    if (!child.isText || child.marks.some((mark) => mark.type.name === "link")) plain = false;
  });
  return plain;
}

/**
 * Joins a block of plain text into the title line (the schema's own join cannot: the
 * title is a type of its own). Its marks go, as the title holds none.
 */
function joinIntoTitle(state: EditorState, blockPos: number, block: PMNode): Transaction {
  const end = state.doc.firstChild!.nodeSize - 1;
  const tr = state.tr.delete(blockPos, blockPos + block.nodeSize);
  if (block.textContent !== "") tr.insert(end, state.schema.text(block.textContent));
  return tr.setSelection(TextSelection.create(tr.doc, end)).scrollIntoView();
}

function backspaceAfterTitle(editor: Editor): boolean {
  const { view, state } = editor;
  const { selection, doc } = state;
  // Right after a typing rule, Backspace takes the rule back.
  if (editor.can().undoInputRule()) return false;
  if (view.composing || !(selection instanceof TextSelection) || !selection.empty || !titleFirst(doc)) return false;
  const { $from } = selection;
  if ($from.depth !== 1 || $from.index(0) !== 1 || $from.parentOffset !== 0) return false;
  const block = $from.parent;
  if (block.type.name === "paragraph" && block.content.size === 0) {
    const tr = state.tr;
    if (doc.childCount > 2) tr.delete($from.before(1), $from.after(1));
    view.dispatch(tr.setSelection(TextSelection.create(tr.doc, doc.firstChild!.nodeSize - 1)).scrollIntoView());
    return true;
  }
  view.dispatch(joinable(block)
    ? joinIntoTitle(state, $from.before(1), block)
    : state.tr.setSelection(caretAtTitleEnd(state)).scrollIntoView());
  return true;
}

function deleteAtTitleEnd(editor: Editor): boolean {
  const { view, state } = editor;
  const { selection, doc } = state;
  if (view.composing || !(selection instanceof TextSelection) || !selection.empty || !inTitleLine(state)) return false;
  const title = doc.firstChild!;
  if (selection.from !== title.nodeSize - 1) return false;
  const next = doc.childCount > 1 ? doc.child(1) : null;
  if (!next) return true;
  if (next.type.name === "paragraph" && next.content.size === 0) {
    if (doc.childCount > 2) view.dispatch(state.tr.delete(title.nodeSize, title.nodeSize + next.nodeSize));
    return true;
  }
  if (joinable(next)) view.dispatch(joinIntoTitle(state, title.nodeSize, next));
  return true;
}

// Line breaks with the blanks around them become one space.
const LINE_BREAKS = /[ \t]*(?:(?:\r\n|[\r\n\u2028\u2029])[ \t]*)+/g;
export const flattenTitleText = (text: string) => text.replace(LINE_BREAKS, " ");

function carriesFiles(data: DataTransfer | null): boolean {
  if (!data) return false;
  return (data.files?.length ?? 0) > 0 || Array.from(data.items ?? []).some((item) => item.kind === "file");
}

/** A title copied from a title line becomes a level-1 heading anywhere else. */
function titlesAsHeadings(fragment: Fragment, heading: PMNode["type"]): Fragment {
  const nodes: PMNode[] = [];
  fragment.forEach((node) => {
    if (node.type.name === "title") nodes.push(heading.create({ level: 1 }, node.content, node.marks));
    else nodes.push(node.isLeaf ? node : node.copy(titlesAsHeadings(node.content, heading)));
  });
  return Fragment.from(nodes);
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
      Backspace: () => backspaceAfterTitle(this.editor),
      Delete: () => deleteAtTitleEnd(this.editor),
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
            if (!inTitleLine(view.state) || carriesFiles(event.clipboardData)) return false;
            const text = event.clipboardData?.getData("text/plain") || slice.content.textBetween(0, slice.content.size, "\n", "\n");
            view.dispatch(view.state.tr.insertText(flattenTitleText(text)).scrollIntoView());
            return true;
          },
          handleDrop(view, event, slice, moved) {
            const { doc } = view.state;
            if (carriesFiles(event.dataTransfer) || !titleFirst(doc)) return false;
            const at = view.posAtCoords({ left: event.clientX, top: event.clientY });
            if (!at || at.pos >= doc.firstChild!.nodeSize) return false;
            const text = flattenTitleText(slice.content.textBetween(0, slice.content.size, "\n", "\n"));
            const tr = view.state.tr;
            if (moved) tr.deleteSelection();
            const pos = Math.max(1, tr.mapping.map(at.pos));
            tr.insertText(text, pos);
            view.dispatch(tr.setSelection(TextSelection.create(tr.doc, pos + text.length)));
            event.preventDefault();
            return true;
          },
          transformPasted(slice, view) {
            if (inTitleLine(view.state)) return slice;
            const heading = view.state.schema.nodes.heading!;
            const isTitle = (node: PMNode | null) => node?.type.name === "title";
            // A whole title line arrives as a heading of its own, not merged into the paragraph.
            return new Slice(
              titlesAsHeadings(slice.content, heading),
              isTitle(slice.content.firstChild) ? 0 : slice.openStart,
              isTitle(slice.content.lastChild) ? 0 : slice.openEnd,
            );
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
