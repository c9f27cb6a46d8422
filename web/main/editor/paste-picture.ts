// A picture pasted with Ctrl+V in the application: WebKitGTK hands the page an empty
// clipboard for a clipboard picture, so the host reads the picture itself and sends it
// as a "paste-picture" event, which this turns into the ordinary paste of a file.
import type { Editor } from "@tiptap/core";
import { BRIDGE, subscribe } from "../../shared/backend/bridge.ts";
import { translateNow } from "../../shared/i18n/translate.ts";
import { decodeBase64, sniffImageType } from "../../shared/pictures.ts";
import { showToast } from "../status/toasts.ts";
import { currentEditor } from "./current-editor.ts";
import { pasteInsertionPoint, pictureImporter } from "./picture-import.ts";

export const PASTE_PICTURE_EVENT = "paste-picture";

const EXTENSION: Record<string, string> = {
  "image/png": "png", "image/jpeg": "jpg", "image/gif": "gif", "image/webp": "webp", "image/heic": "heic",
};

/** The pasted picture as a file, or null when the event carries none (too large, untyped, not a picture). */
export function pastedPictureFile(payload: unknown): File | null {
  const event = (typeof payload === "object" && payload !== null ? payload : {}) as Record<string, unknown>;
  if (event.tooLarge === true || typeof event.type !== "string" || typeof event.bytesBase64 !== "string") return null;
  const bytes = decodeBase64(event.bytesBase64);
  const sniffed = bytes === null ? null : sniffImageType(bytes);
  if (bytes === null || sniffed === null) return null;
  const data = Uint8Array.from(bytes, (char) => char.charCodeAt(0));
  return new File([data], `image.${EXTENSION[sniffed]}`, { type: sniffed });
}

/**
 * Runs the paste of the host's picture in the editor that has the focus. Without a
 * live editor the event is dropped; a picture that cannot be added says so once and
 * sends nothing.
 */
export function receivePastedPicture(payload: unknown, editor: Editor | null): void {
  if (!editor || editor.isDestroyed || !editor.view.hasFocus()) return;
  const importFiles = pictureImporter(editor);
  if (!importFiles) return;
  const file = pastedPictureFile(payload);
  if (!file) {
    showToast({ message: translateNow("editor.imageFailed") });
    return;
  }
  void importFiles([file], pasteInsertionPoint(editor));
}

export function listenForPastedPictures(): () => void {
  return subscribe(BRIDGE, PASTE_PICTURE_EVENT, (payload) => receivePastedPicture(payload, currentEditor.getState().editor));
}
