// A block the editor cannot show as rich text (HTML, reference definitions, display
// math, a table that is no grid): a rendered table or the source itself, and a source
// editor on demand whose Done writes the text back through the Markdown parser.
import type { Editor } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import type { Decoration, NodeView } from "@tiptap/pm/view";
import { LocaleStore, translate } from "../../../shared/i18n/translate.ts";
import { markdownToModel, type HtmlModel, type HtmlNode } from "../../../shared/markdown/index.ts";
import { TOOLTIP_ATTRIBUTE } from "../../ground/tooltip.ts";
import { cancelEditing, commitSource, isEditing, setEditing } from "./raw-edit.ts";

const t = (key: Parameters<typeof translate>[1]) => translate(LocaleStore.getState().locale, key);

// ---------------------------------------------------------------------------
// Tables

const tableModels = new Map<string, HtmlModel>();

function tableModel(source: string): HtmlModel {
  const known = tableModels.get(source);
  if (known) return known;
  if (tableModels.size > 100) tableModels.clear();
  const model = markdownToModel(source);
  tableModels.set(source, model);
  return model;
}

const CHILDLESS = new Set(["br", "hr", "col", "wbr"]);

function renderModel(nodes: readonly HtmlNode[], into: Node): void {
  for (const node of nodes) {
    if (node.type === "text") {
      into.appendChild(document.createTextNode(node.text));
      continue;
    }
    if (node.tag === "img") {
      // Pictures inside a raw table are never loaded: their description stands in.
      const stand = document.createElement("span");
      stand.setAttribute("data-image", "");
      stand.textContent = node.attrs.alt ?? "";
      into.appendChild(stand);
      continue;
    }
    const element = document.createElement(node.tag);
    for (const [name, value] of Object.entries(node.attrs)) {
      if (name === "data-qm-src") continue;
      // data-qm-align stays an attribute: the page's style sheet aligns by it.
      if (name === "colspan" && element instanceof HTMLTableCellElement) element.colSpan = Number(value) || 1;
      else if (name === "rowspan" && element instanceof HTMLTableCellElement) element.rowSpan = Number(value) || 1;
      else element.setAttribute(name, value);
    }
    if (!CHILDLESS.has(node.tag)) renderModel(node.children, element);
    into.appendChild(element);
  }
}

/**
 * Where Tab (or Shift-Tab) moves the caret in a table's source: the next or previous
 * cell, a row's end leading to the next row's first cell; null when there is none.
 */
export function tableCellJump(text: string, start: number, end: number, backward: boolean): number | null {
  let target: number;
  if (backward) {
    if (start < 2) return null;
    const last = text.lastIndexOf("|", start - 2);
    if (last < 1) return null;
    const before = text.lastIndexOf("|", last - 1);
    if (before < 0) return null;
    target = before + 1;
  } else {
    const bar = text.indexOf("|", end);
    if (bar < 0) return null;
    target = bar + 1;
    const lineEnd = text.indexOf("\n", target);
    const rest = text.slice(target, lineEnd < 0 ? text.length : lineEnd);
    if (/^[ \t]*$/.test(rest)) {
      if (lineEnd < 0) return null;
      const nextEnd = text.indexOf("\n", lineEnd + 1);
      const next = text.slice(lineEnd + 1, nextEnd < 0 ? text.length : nextEnd).indexOf("|");
      if (next < 0) return null;
      target = lineEnd + 1 + next + 1;
    }
  }
  return text[target] === " " ? target + 1 : target;
}

// ---------------------------------------------------------------------------
// The source editor

const PENCIL = '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path d="M21.174 6.812a1 1 0 0 0-3.986-3.987L3.842 16.174a2 2 0 0 0-.5.83l-1.321 4.352a.5.5 0 0 0 .623.622l4.353-1.32a2 2 0 0 0 .83-.497z"/><path d="m15 5 4 4"/></svg>';

function grow(area: HTMLTextAreaElement): void {
  area.style.height = "auto";
  area.style.height = `${area.scrollHeight}px`;
}

function insertTab(area: HTMLTextAreaElement): void {
  area.setRangeText("\t", area.selectionStart, area.selectionEnd, "end");
  grow(area);
}

function buildSourceEditor(kind: string, source: string, done: (text: string) => void, cancel: () => void): HTMLElement {
  let settled = false;
  const once = (action: () => void) => () => {
    if (settled) return;
    settled = true;
    action();
  };
  const area = document.createElement("textarea");
  const finishDone = once(() => done(area.value));
  const finishCancel = once(cancel);
  const wrapper = document.createElement("span");
  wrapper.className = "qm-raw__editor";
  area.className = "kd-field__input kd-field__input--box qm-raw__source";
  area.setAttribute("aria-label", t("editor.source"));
  area.spellcheck = false;
  area.setAttribute("autocapitalize", "off");
  area.setAttribute("autocorrect", "off");
  area.rows = 1;
  area.wrap = "off";
  area.value = source;
  area.addEventListener("input", () => grow(area));
  area.addEventListener("blur", finishDone);
  area.addEventListener("keydown", (event) => {
    event.stopPropagation();
    if (event.isComposing) return;
    if (event.key === "Escape" || (event.key === "Enter" && (event.ctrlKey || event.metaKey))) {
      event.preventDefault();
      finishDone();
    } else if (event.key === "Tab" && !event.altKey && !event.ctrlKey && !event.metaKey) {
      event.preventDefault();
      const jump = kind === "table"
        ? tableCellJump(area.value, area.selectionStart, area.selectionEnd, event.shiftKey)
        : null;
      if (jump !== null) area.setSelectionRange(jump, jump);
      else if (!event.shiftKey) insertTab(area);
    }
  });
  const actions = document.createElement("span");
  actions.className = "qm-raw__actions";
  const button = (label: string, classes: string, run: () => void) => {
    const element = document.createElement("button");
    element.type = "button";
    element.className = classes;
    element.textContent = label;
    element.addEventListener("mousedown", (event) => event.preventDefault());
    element.addEventListener("click", run);
    actions.appendChild(element);
  };
  button(t("editor.sourceCancel"), "kd-btn kd-btn--sm", finishCancel);
  button(t("editor.sourceDone"), "kd-btn kd-btn--sm kd-btn--solid", finishDone);
  wrapper.append(area, actions);
  return wrapper;
}

// ---------------------------------------------------------------------------
// The view

export class RawBlockView implements NodeView {
  readonly dom: HTMLElement;
  private readonly box: HTMLElement;
  private editing: boolean;
  private rendered: { node: PMNode; editing: boolean } | null = null;
  private destroyed = false;

  constructor(
    private node: PMNode,
    private readonly editor: Editor,
    private readonly getPos: () => number | undefined,
    decorations: readonly Decoration[],
  ) {
    this.editing = isEditing(decorations);
    this.dom = document.createElement("div");
    this.dom.className = "qm-raw-view";
    this.box = document.createElement("div");
    this.box.className = "qm-raw";
    this.box.contentEditable = "false";
    this.box.addEventListener("dblclick", () => {
      if (!this.editing) this.startEditing();
    });
    this.dom.appendChild(this.box);
    this.render();
  }

  private position(): number | null {
    const pos = this.getPos();
    return typeof pos === "number" ? pos : null;
  }

  private startEditing(): void {
    const pos = this.position();
    if (pos !== null && !this.editor.isDestroyed) setEditing(this.editor.view, pos);
  }

  private render(): void {
    const { kind, source } = this.node.attrs as { kind: string; source: string };
    if (this.rendered?.editing && this.editing) return; // the open source editor stays
    this.rendered = { node: this.node, editing: this.editing };
    this.box.setAttribute("data-kind", kind);
    this.box.toggleAttribute("data-editing", this.editing);
    this.box.replaceChildren();
    if (this.editing) {
      // A blur while the editor is taken away (the block deleted, editing ended) commits nothing.
      const live = () => this.editing && !this.destroyed && !this.editor.isDestroyed ? this.position() : null;
      const sourceEditor = buildSourceEditor(
        kind,
        source,
        (text) => {
          const pos = live();
          if (pos !== null) commitSource(this.editor, pos, text);
        },
        () => {
          const pos = live();
          if (pos !== null) cancelEditing(this.editor, pos);
        },
      );
      this.box.appendChild(sourceEditor);
      const area = sourceEditor.querySelector("textarea")!;
      queueMicrotask(() => {
        if (!area.isConnected) return;
        area.focus();
        area.setSelectionRange(0, 0);
        grow(area);
      });
      return;
    }
    if (kind === "table") {
      const table = document.createElement("div");
      table.className = "qm-raw__table";
      table.setAttribute("data-raw-table", "");
      renderModel(tableModel(source), table);
      this.box.appendChild(table);
    } else {
      const pre = document.createElement("pre");
      pre.setAttribute("data-raw-block", "");
      pre.setAttribute("data-kind", kind);
      pre.textContent = source;
      this.box.appendChild(pre);
    }
    const edit = document.createElement("button");
    edit.type = "button";
    edit.className = "kd-iconbtn kd-iconbtn--sm kd-iconbtn--bare qm-raw__edit";
    edit.setAttribute("aria-label", t("editor.editSource"));
    edit.setAttribute(TOOLTIP_ATTRIBUTE, `${t("editor.editSource")}  ↩`);
    edit.innerHTML = PENCIL;
    edit.addEventListener("mousedown", (event) => event.preventDefault());
    edit.addEventListener("click", () => this.startEditing());
    this.box.appendChild(edit);
  }

  update(node: PMNode, decorations: readonly Decoration[]): boolean {
    if (node.type !== this.node.type) return false;
    const editing = isEditing(decorations);
    if (node === this.node && editing === this.editing) return true;
    this.node = node;
    this.editing = editing;
    this.render();
    return true;
  }

  selectNode(): void {
    this.dom.classList.add("ProseMirror-selectednode");
  }

  deselectNode(): void {
    this.dom.classList.remove("ProseMirror-selectednode");
  }

  stopEvent(event: Event): boolean {
    const target = event.target;
    if (!(target instanceof Element)) return false;
    return target.closest(".qm-raw__editor, .qm-raw__edit") !== null || event.type === "dblclick";
  }

  ignoreMutation(): boolean {
    return true;
  }

  destroy(): void {
    this.destroyed = true;
  }
}
