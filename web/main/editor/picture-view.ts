// How a picture stands in the note: the picture itself when its address is a file of the
// library that loads, else its Markdown exactly as written (a remote, missing or broken
// picture reads as its source and is never requested).
import type { Node as PMNode } from "@tiptap/pm/model";
import type { NodeView } from "@tiptap/pm/view";
import { imageSourceText } from "../../shared/markdown/index.ts";
import { pictureUrl, type PictureSource } from "./picture-source.ts";

/** 50 when the picture is shown at half width ("#w50" ends its address), else 100. */
export const pictureWidth = (src: string): 50 | 100 => (src.endsWith("#w50") ? 50 : 100);

export class PictureView implements NodeView {
  readonly dom: HTMLElement;
  private readonly frame: HTMLElement;
  private failed: string | null = null;
  private shownUrl: string | null | undefined = undefined;
  private readonly unsubscribe: () => void;

  constructor(
    private node: PMNode,
    private readonly source: PictureSource,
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
    if (pictureWidth(src ?? "") === 50) this.frame.setAttribute("data-width", "50");
    else this.frame.removeAttribute("data-width");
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

  update(node: PMNode): boolean {
    if (node.type !== this.node.type) return false;
    if (node.attrs.src !== this.node.attrs.src) this.failed = null;
    this.node = node;
    this.render();
    return true;
  }

  selectNode(): void {
    this.dom.classList.add("ProseMirror-selectednode");
  }

  deselectNode(): void {
    this.dom.classList.remove("ProseMirror-selectednode");
  }

  // The picture's element is drawn by this view alone; the editor must not read it back.
  ignoreMutation(): boolean {
    return true;
  }

  destroy(): void {
    this.unsubscribe();
  }
}
