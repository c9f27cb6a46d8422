// How a picture stands in the note: the picture itself when its address is a file of the
// library that loads, else its Markdown exactly as written (a remote, missing or broken
// picture reads as its source and is never requested).
import type { Editor } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { NodeSelection } from "@tiptap/pm/state";
import type { Decoration, NodeView } from "@tiptap/pm/view";
import { translateNow } from "../../shared/i18n/translate.ts";
import { imageSourceText, withPictureWidth } from "../../shared/markdown/index.ts";
import { pictureUrl, type PictureSource } from "./picture-source.ts";
import { rawEditKey } from "./raw-block-view.ts";

/** 50 when the picture is shown at half width ("#w50" ends its address), else 100. */
export const pictureWidth = (src: string): 50 | 100 => (src.endsWith("#w50") ? 50 : 100);

export class PictureView implements NodeView {
  readonly dom: HTMLElement;
  private readonly frame: HTMLElement;
  private failed: string | null = null;
  private shownUrl: string | null | undefined = undefined;
  private readonly unsubscribe: () => void;
  private fields: HTMLElement | null = null;
  private editing = false;

  constructor(
    private node: PMNode,
    private readonly source: PictureSource,
    private readonly editor?: Editor,
    private readonly getPos?: () => number | undefined,
  ) {
    this.dom = document.createElement("span");
    this.dom.className = "qm-image-view";
    this.frame = document.createElement("span");
    this.frame.className = "qm-image";
    this.frame.contentEditable = "false";
    this.dom.append(this.frame);
    this.unsubscribe = source.subscribe(() => this.render());
    this.render();
  }

  private render(): void {
    const { src, alt, title } = this.node.attrs as { src: string; alt: string | null; title: string | null };
    const url = pictureUrl(this.source, src ?? "");
    const shown = url !== null && url !== this.failed;
    const key = shown ? url : null;
    this.frame.toggleAttribute("data-shown", shown);
    // On the outer element too: a half width is half the column's, which only it can measure.
    for (const element of [this.frame, this.dom]) {
      if (pictureWidth(src ?? "") === 50) element.setAttribute("data-width", "50");
      else element.removeAttribute("data-width");
    }
    const text = imageSourceText(this.node.attrs);
    if (shown) {
      let img = this.frame.querySelector<HTMLImageElement>("img.qm-image__img");
      if (!img || this.shownUrl !== key) {
        img = document.createElement("img");
        img.className = "qm-image__img";
        img.draggable = false;
        img.addEventListener("error", () => {
          this.failed = url;
          this.render();
        });
        img.src = url;
        this.frame.replaceChildren(img);
      }
      img.alt = alt ?? "";
      if (title != null) img.title = title;
      else img.removeAttribute("title");
    } else {
      const existing = this.frame.querySelector<HTMLElement>("span[data-image]");
      if (existing && existing.textContent === text && this.shownUrl === key) return;
      const markdown = document.createElement("span");
      markdown.setAttribute("data-image", "");
      markdown.className = "qm-image__source";
      markdown.textContent = text;
      this.frame.replaceChildren(markdown);
    }
    this.shownUrl = key;
  }

  update(node: PMNode, decorations: readonly Decoration[] = []): boolean {
    if (node.type !== this.node.type) return false;
    if (node.attrs.src !== this.node.attrs.src) this.failed = null;
    const altChanged = node.attrs.alt !== this.node.attrs.alt || node.attrs.src !== this.node.attrs.src;
    this.node = node;
    this.render();
    if (this.fields && altChanged) this.showFields();
    const editing = decorations.some((decoration) => (decoration.spec as { qmEditing?: boolean }).qmEditing === true);
    if (editing && !this.editing) this.fields?.querySelector<HTMLInputElement>(".qm-image__alt")?.focus();
    this.editing = editing;
    return true;
  }

  selectNode(): void {
    this.dom.classList.add("ProseMirror-selectednode");
    this.showFields();
  }

  deselectNode(): void {
    this.dom.classList.remove("ProseMirror-selectednode");
    if (this.fields?.contains(document.activeElement)) return;
    this.fields?.remove();
    this.fields = null;
  }

  // The description field and the width control, under a selected picture.
  private showFields(): void {
    if (!this.editor || !this.getPos) return;
    const fields = document.createElement("span");
    fields.className = "qm-image__fields";
    fields.contentEditable = "false";
    const alt = document.createElement("input");
    alt.className = "kd-field__input kd-field__input--box kd-field__input--sm qm-image__alt";
    alt.setAttribute("aria-label", translateNow("image.alt"));
    alt.placeholder = translateNow("image.alt");
    alt.spellcheck = false;
    alt.value = this.node.attrs.alt ?? "";
    let settled = false;
    alt.addEventListener("keydown", (event) => {
      event.stopPropagation();
      if (event.isComposing) return;
      if (event.key === "Enter") {
        event.preventDefault();
        settled = true;
        this.commitAlt(alt.value);
        this.finish();
      } else if (event.key === "Escape") {
        event.preventDefault();
        settled = true;
        this.finish();
      }
    });
    alt.addEventListener("blur", () => {
      if (!settled) this.commitAlt(alt.value);
      settled = false;
    });
    fields.append(alt, this.widthControl());
    if (this.fields) this.fields.replaceWith(fields);
    else this.dom.append(fields);
    this.fields = fields;
  }

  private widthControl(): HTMLElement {
    const group = document.createElement("div");
    group.className = "kd-segmented qm-image__width";
    group.setAttribute("role", "radiogroup");
    group.setAttribute("aria-label", translateNow("image.width"));
    const current = pictureWidth(this.node.attrs.src ?? "");
    for (const width of [50, 100] as const) {
      const option = document.createElement("button");
      option.type = "button";
      option.className = "kd-tag kd-tag--quiet";
      option.setAttribute("role", "radio");
      option.setAttribute("aria-checked", String(width === current));
      option.tabIndex = width === current ? 0 : -1;
      option.textContent = `${width}%`;
      option.addEventListener("mousedown", (event) => event.preventDefault());
      option.addEventListener("click", () => this.setWidth(width));
      group.append(option);
    }
    return group;
  }

  private commitAlt(draft: string): void {
    const pos = this.getPos?.();
    if (!this.editor || pos === undefined || draft === (this.node.attrs.alt ?? "")) return;
    const { view } = this.editor;
    view.dispatch(view.state.tr.setNodeMarkup(pos, undefined, { ...this.node.attrs, alt: draft === "" ? null : draft }));
  }

  private finish(): void {
    const pos = this.getPos?.();
    if (!this.editor || pos === undefined) return;
    const { view } = this.editor;
    const tr = view.state.tr.setMeta(rawEditKey, null).setMeta("addToHistory", false);
    if (view.state.doc.nodeAt(pos)?.type === this.node.type) tr.setSelection(NodeSelection.create(tr.doc, pos));
    view.dispatch(tr);
    view.focus();
  }

  private setWidth(width: 50 | 100): void {
    const pos = this.getPos?.();
    const src = this.node.attrs.src ?? "";
    if (!this.editor || pos === undefined || width === pictureWidth(src)) return;
    const { view } = this.editor;
    const tr = view.state.tr.setNodeMarkup(pos, undefined, { ...this.node.attrs, src: withPictureWidth(src, width) });
    view.dispatch(tr.setSelection(NodeSelection.create(tr.doc, pos)));
  }

  // The fields keep their own keys, clicks and text.
  stopEvent(event: Event): boolean {
    return !!(event.target as Element | null)?.closest?.(".qm-image__fields");
  }

  // The picture's element is drawn by this view alone; the editor must not read it back.
  ignoreMutation(): boolean {
    return true;
  }

  destroy(): void {
    this.unsubscribe();
  }
}
