// The format bar's picture picker: a file input that lives in the document only
// while it is open (WebKitGTK reports no files for a detached one), whose chosen
// pictures go to the editor's picture import at the caret.
import type { Editor } from "@tiptap/core";
import { isImageFile } from "../../shared/pictures.ts";
import { pasteInsertionPoint, pictureImporter } from "../editor/picture-import.ts";

export const PICTURE_ACCEPT = "image/png,image/jpeg,image/gif,image/webp,image/heic,.heic";

/** Opens the picker; the files go to the editor that is current when they are chosen. */
export function choosePictures(current: () => Editor | null, doc: Document = document): HTMLInputElement {
  const input = doc.createElement("input");
  input.type = "file";
  input.accept = PICTURE_ACCEPT;
  input.multiple = true;
  input.hidden = true;
  input.className = "qm-picture-picker";
  const done = () => {
    input.removeEventListener("change", onChange);
    input.removeEventListener("cancel", done);
    input.remove();
  };
  const onChange = () => {
    const files = Array.from(input.files ?? []);
    done();
    const editor = current();
    if (!files.some(isImageFile) || !editor || editor.isDestroyed) return;
    const importFiles = pictureImporter(editor);
    if (!importFiles) {
      console.error("[format] the editor has no picture import");
      return;
    }
    importFiles(files.filter(isImageFile), pasteInsertionPoint(editor));
  };
  input.addEventListener("change", onChange);
  input.addEventListener("cancel", done);
  doc.body.appendChild(input);
  input.click();
  return input;
}
