// A picture in the note: the picture itself when it resolves inside the workspace and
// loads, else its Markdown. While selected, its description and width can be changed.
import type { Editor } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { NodeSelection } from "@tiptap/pm/state";
import type { Decoration, NodeView } from "@tiptap/pm/view";
import { useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { LocaleStore, translate } from "../../../shared/i18n/translate.ts";
import { imageSourceText, withPictureWidth } from "../../../shared/markdown/index.ts";
import { Segmented } from "../../ground/Segmented.tsx";
import { pictureUrl, type PictureSource } from "./picture-source.ts";
import { isEditing, rawEditKey } from "./raw-edit.ts";

export type PictureWidth = 50 | 100;

export const pictureWidth = (src: string): PictureWidth => (src.endsWith("#w50") ? 50 : 100);

const WIDTHS = [{ value: 50, label: "50%" }, { value: 100, label: "100%" }] as const;

interface FieldsProps {
  alt: string;
  width: PictureWidth;
  editing: boolean;
  onCommit: (draft: string) => void;
  onFinish: () => void;
  onWidth: (width: PictureWidth) => void;
}

function PictureFields({ alt, width, editing, onCommit, onFinish, onWidth }: FieldsProps) {
  const [draft, setDraft] = useState(alt);
  const input = useRef<HTMLInputElement | null>(null);
  // Escape leaves without committing: the blur that follows must not commit either.
  const discarding = useRef(false);
  const t = (key: Parameters<typeof translate>[1]) => translate(LocaleStore.getState().locale, key);
  useEffect(() => setDraft(alt), [alt]);
  useEffect(() => {
    if (editing) input.current?.focus();
  }, [editing]);
  const finish = () => {
    discarding.current = true;
    setDraft(alt);
    onFinish();
    discarding.current = false;
  };
  return (
    <span
      className="qm-image__fields"
      onKeyDown={(event) => {
        if (event.key === "Escape" && !event.nativeEvent.isComposing) finish();
      }}
    >
      <input
        ref={input}
        className="kd-field__input kd-field__input--box kd-field__input--sm qm-image__alt"
        aria-label={t("image.alt")}
        placeholder={t("image.alt")}
        spellCheck={false}
        value={draft}
        onChange={(event) => setDraft(event.target.value)}
        onBlur={() => {
          if (!discarding.current) onCommit(draft);
        }}
        onKeyDown={(event) => {
          event.stopPropagation();
          if (event.nativeEvent.isComposing) return;
          if (event.key === "Enter") {
            event.preventDefault();
            onCommit(draft);
            onFinish();
          } else if (event.key === "Escape") {
            event.preventDefault();
            finish();
          }
        }}
      />
      <Segmented
        className="qm-image__width"
        label={t("image.width")}
        value={width}
        options={WIDTHS}
        onChange={(value) => onWidth(value)}
      />
    </span>
  );
}

export class PictureView implements NodeView {
  readonly dom: HTMLElement;
  private readonly box: HTMLElement;
  private fields: HTMLElement | null = null;
  private root: Root | null = null;
  private selected = false;
  private editing: boolean;
  private failedUrl: string | null = null;
  private shownUrl: string | null = null;
  private readonly unsubscribe: () => void;

  constructor(
    private node: PMNode,
    private readonly editor: Editor,
    private readonly getPos: () => number | undefined,
    decorations: readonly Decoration[],
    private readonly source: PictureSource,
  ) {
    this.editing = isEditing(decorations);
    this.dom = document.createElement("span");
    this.dom.className = "qm-image-view";
    this.box = document.createElement("span");
    this.box.className = "qm-image";
    this.box.contentEditable = "false";
    this.dom.appendChild(this.box);
    this.unsubscribe = source.subscribe(() => this.renderPicture());
    this.renderPicture();
  }

  private renderPicture(): void {
    const { src, alt, title } = this.node.attrs as { src: string; alt: string | null; title: string | null };
    const url = pictureUrl(this.source, src ?? "");
    const shown = url !== null && url !== this.failedUrl;
    this.box.toggleAttribute("data-shown", shown);
    if (pictureWidth(src ?? "") === 50) this.box.setAttribute("data-width", "50");
    else this.box.removeAttribute("data-width");
    const current = this.box.firstChild as HTMLElement | null;
    if (shown) {
      let img = current instanceof HTMLImageElement ? current : null;
      if (!img) {
        img = document.createElement("img");
        img.className = "qm-image__img";
        img.draggable = false;
        img.addEventListener("error", () => {
          this.failedUrl = img!.getAttribute("src");
          this.renderPicture();
        });
        current?.remove();
        this.box.prepend(img);
      }
      if (this.shownUrl !== url) img.src = url;
      img.alt = alt ?? "";
      if (title != null) img.title = title;
      else img.removeAttribute("title");
      this.shownUrl = url;
    } else {
      const text = imageSourceText(this.node.attrs);
      let span = current && !(current instanceof HTMLImageElement) ? current : null;
      if (!span) {
        span = document.createElement("span");
        span.setAttribute("data-image", "");
        current?.remove();
        this.box.prepend(span);
      }
      span.textContent = text;
      this.shownUrl = null;
    }
  }

  private renderFields(): void {
    if (!this.selected) {
      this.root?.unmount();
      this.root = null;
      this.fields?.remove();
      this.fields = null;
      return;
    }
    if (!this.fields) {
      this.fields = document.createElement("span");
      this.fields.className = "qm-image__row";
      this.box.appendChild(this.fields);
      this.root = createRoot(this.fields);
    }
    const src = (this.node.attrs.src as string) ?? "";
    flushSync(() => {
      this.root!.render(
        <PictureFields
          alt={(this.node.attrs.alt as string | null) ?? ""}
          width={pictureWidth(src)}
          editing={this.editing}
          onCommit={(draft) => this.commitAlt(draft)}
          onFinish={() => this.finish()}
          onWidth={(width) => this.setWidth(width)}
        />,
      );
    });
  }

  private position(): number | null {
    const pos = this.getPos();
    return typeof pos === "number" && this.editor.state.doc.nodeAt(pos)?.type === this.node.type ? pos : null;
  }

  private commitAlt(draft: string): void {
    const pos = this.position();
    if (pos === null || this.editor.isDestroyed || draft === (this.node.attrs.alt ?? "")) return;
    const { view } = this.editor;
    view.dispatch(view.state.tr.setNodeMarkup(pos, undefined, { ...this.node.attrs, alt: draft === "" ? null : draft }));
  }

  private finish(): void {
    const pos = this.position();
    if (this.editor.isDestroyed) return;
    const { view } = this.editor;
    const tr = view.state.tr.setMeta(rawEditKey, null).setMeta("addToHistory", false);
    if (pos !== null) tr.setSelection(NodeSelection.create(tr.doc, pos));
    view.dispatch(tr);
    view.focus();
  }

  private setWidth(width: PictureWidth): void {
    const pos = this.position();
    const src = (this.node.attrs.src as string) ?? "";
    if (pos === null || width === pictureWidth(src)) return;
    const { view } = this.editor;
    const tr = view.state.tr.setNodeMarkup(pos, undefined, { ...this.node.attrs, src: withPictureWidth(src, width) });
    view.dispatch(tr.setSelection(NodeSelection.create(tr.doc, pos)));
  }

  update(node: PMNode, decorations: readonly Decoration[]): boolean {
    if (node.type !== this.node.type) return false;
    const editing = isEditing(decorations);
    if (node === this.node && editing === this.editing) return true;
    const srcChanged = node.attrs.src !== this.node.attrs.src;
    this.node = node;
    this.editing = editing;
    if (srcChanged) this.failedUrl = null;
    this.renderPicture();
    if (this.selected) this.renderFields();
    return true;
  }

  selectNode(): void {
    this.selected = true;
    this.dom.classList.add("ProseMirror-selectednode");
    this.renderFields();
  }

  deselectNode(): void {
    this.selected = false;
    this.dom.classList.remove("ProseMirror-selectednode");
    this.renderFields();
  }

  stopEvent(event: Event): boolean {
    return this.fields !== null && event.target instanceof Node && this.fields.contains(event.target);
  }

  ignoreMutation(): boolean {
    return true;
  }

  destroy(): void {
    this.unsubscribe();
    const root = this.root;
    this.root = null;
    // React refuses to unmount while it renders; the view may go during a render.
    if (root) queueMicrotask(() => root.unmount());
  }
}
