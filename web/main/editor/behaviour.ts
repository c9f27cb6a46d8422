// How keys, clicks and pasted text behave in the note body: Escape leaves the editor,
// Backspace selects a raw block before deleting it, a reference definition still in use
// needs a second press, links open only with the link modifier (the page itself never
// navigates), and pasted text that reads as Markdown arrives as formatted content.
import { Extension, getMarkRange, type Editor } from "@tiptap/core";
import { Slice, type ResolvedPos } from "@tiptap/pm/model";
import { type EditorState, NodeSelection, Plugin, PluginKey, TextSelection } from "@tiptap/pm/state";
import { Decoration, DecorationSet, type EditorView } from "@tiptap/pm/view";
import { translateNow } from "../../shared/i18n/translate.ts";
import { definitionInUse, looksLikeMarkdown, normalizeLinkTarget, parseFragment } from "../../shared/markdown/index.ts";
import { OS } from "../../shared/os.ts";

export type BehaviourNotice = "refInUse";

export interface BehaviourOptions {
  isMac: boolean;
  openLink: (href: string) => void;
  onNotice: (kind: BehaviourNotice) => void;
}

interface BehaviourStorage {
  warnedAt: number;
}

export const linkClickKey = new PluginKey("qm-link-click");
export const linkButtonKey = new PluginKey("qm-link-button");

const SVG = "http://www.w3.org/2000/svg";

function arrowIcon(): SVGElement {
  const svg = document.createElementNS(SVG, "svg");
  for (const [name, value] of Object.entries({
    viewBox: "0 0 24 24", width: "24", height: "24", fill: "none", stroke: "currentColor",
    "stroke-width": "1.5", "stroke-linecap": "round", "stroke-linejoin": "round", "aria-hidden": "true",
  })) svg.setAttribute(name, value);
  for (const d of ["M7 7h10v10", "M7 17 17 7"]) {
    const path = document.createElementNS(SVG, "path");
    path.setAttribute("d", d);
    svg.append(path);
  }
  return svg;
}

/** The open button after the link that holds the caret, when its address may be opened. */
function linkButton(state: EditorState, openLink: (href: string) => void): DecorationSet | null {
  const { selection } = state;
  if (!(selection instanceof TextSelection) || !selection.$from.sameParent(selection.$to)) return null;
  const link = state.schema.marks.link;
  if (!link) return null;
  const { $from } = selection;
  const mark = [...($from.nodeAfter?.marks ?? []), ...($from.nodeBefore?.marks ?? [])].find((m) => m.type === link);
  if (!mark) return null;
  const range = getMarkRange($from, link, mark.attrs);
  if (!range || selection.from < range.from || selection.to > range.to) return null;
  const url = normalizeLinkTarget(String(mark.attrs.href ?? ""));
  if (url === null) return null;
  const label = translateNow("link.open");
  const widget = Decoration.widget(
    range.to,
    () => {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "qm-link-open";
      button.contentEditable = "false";
      button.tabIndex = -1;
      button.setAttribute("aria-label", label);
      button.title = label;
      button.append(arrowIcon());
      button.addEventListener("mousedown", (event) => event.preventDefault());
      button.addEventListener("click", (event) => {
        event.preventDefault();
        openLink(url);
      });
      return button;
    },
    { key: `qm-link-open ${url} ${label}`, side: 1, ignoreSelection: true, stopEvent: () => true },
  );
  return DecorationSet.create(state.doc, [widget]);
}

/** The first press on a node-selected reference definition that is still in use only warns. */
function refdefWarning(editor: Editor, storage: BehaviourStorage, notice: (kind: BehaviourNotice) => void): boolean {
  const { selection, doc } = editor.state;
  if (!(selection instanceof NodeSelection) || selection.node.type.name !== "rawBlock" || selection.node.attrs.kind !== "refdef") {
    storage.warnedAt = -1;
    return false;
  }
  const pos = selection.from;
  if (storage.warnedAt === pos || !definitionInUse(doc, pos)) return false;
  storage.warnedAt = pos;
  notice("refInUse");
  return true;
}

/** Backspace at the start of a textblock right after a raw block selects that block first. */
function selectRawBlockBefore(view: EditorView): boolean {
  const { selection } = view.state;
  if (!(selection instanceof TextSelection) || !selection.empty) return false;
  const $from: ResolvedPos = selection.$from;
  if (!$from.parent.isTextblock || $from.parentOffset !== 0 || $from.depth === 0) return false;
  const index = $from.index($from.depth - 1);
  if (index === 0) return false;
  const before = $from.node($from.depth - 1).child(index - 1);
  if (before.type.name !== "rawBlock") return false;
  const pos = $from.before() - before.nodeSize;
  view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, pos)).scrollIntoView());
  return true;
}

/** The href of the link under the event's target, when it may be opened. */
function openableHref(event: MouseEvent): string | null {
  const target = event.target instanceof Element ? event.target : (event.target as Node | null)?.parentElement;
  const href = target?.closest("a[href]")?.getAttribute("href");
  return href && normalizeLinkTarget(href) !== null ? href : null;
}

export const QmBehaviour = Extension.create<BehaviourOptions, BehaviourStorage>({
  name: "qmBehaviour",
  priority: 1000,

  addOptions() {
    return { isMac: OS === "mac", openLink: () => {}, onNotice: () => {} };
  },

  addStorage() {
    return { warnedAt: -1 };
  },

  addKeyboardShortcuts() {
    const notice = (kind: BehaviourNotice) => this.options.onNotice(kind);
    return {
      Escape: () => {
        if (this.editor.view.composing) return false;
        (this.editor.view.dom as HTMLElement).blur();
        return true;
      },
      Backspace: () => {
        if (this.editor.view.composing) return false;
        if (this.editor.commands.undoInputRule()) return true;
        return refdefWarning(this.editor, this.storage, notice) || selectRawBlockBefore(this.editor.view);
      },
      Delete: () => !this.editor.view.composing && refdefWarning(this.editor, this.storage, notice),
    };
  },

  addProseMirrorPlugins() {
    const options = this.options;
    const withModifier = (event: MouseEvent) => (options.isMac ? event.metaKey : event.ctrlKey);
    return [
      new Plugin({
        key: linkButtonKey,
        props: { decorations: (state) => linkButton(state, (href) => options.openLink(href)) },
      }),
      new Plugin({
        key: linkClickKey,
        props: {
          handleDOMEvents: {
            // A modified press on a link must not move the caret away from where the person writes.
            mousedown(_view, event) {
              if (event.button !== 0 || !withModifier(event) || openableHref(event) === null) return false;
              event.preventDefault();
              return true;
            },
            click(_view, event) {
              const target = event.target instanceof Element ? event.target : (event.target as Node | null)?.parentElement;
              if (!target?.closest("a[href]")) return false;
              event.preventDefault();
              const href = event.button === 0 && withModifier(event) ? openableHref(event) : null;
              if (href !== null) options.openLink(href);
              return false;
            },
          },
          // Text that reads as Markdown is pasted as what it describes; a plain paste
          // (Shift held) and text in a code block stay as typed.
          clipboardTextParser(text, $context, plain, view) {
            if (plain || $context.parent.type.spec.code || !looksLikeMarkdown(text)) return null as unknown as Slice;
            const doc = parseFragment(text, view.state.schema);
            return Slice.maxOpen(doc.content);
          },
        },
      }),
    ];
  },
});
