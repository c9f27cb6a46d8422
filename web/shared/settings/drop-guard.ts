// Window-wide drag-and-drop guard: rows drop only on the sidebar, files only on
// picture drop zones, and nothing dropped is ever opened by the web view.
import { ROW_DRAG_TYPE, FRAGMENT_DRAG_TYPE } from "./defaults.ts";
import { droppedPictures } from "../dropped-files.ts";

const TEXT_INPUT_TYPES = new Set(["", "text", "search", "url", "email", "tel", "password", "number"]);

function hasType(transfer: DataTransfer | null, type: string): boolean {
  return transfer !== null && Array.from(transfer.types ?? []).includes(type);
}

function closestElement(target: EventTarget | null): Element | null {
  if (target instanceof Element) return target;
  if (target instanceof Node) return target.parentElement;
  return null;
}

function insideSidebar(target: EventTarget | null): boolean {
  return closestElement(target)?.closest(".qm-sidebar") != null;
}

function carriesText(transfer: DataTransfer): boolean {
  return ["text/plain", "text/html", "text/uri-list"].some((type) => {
    if (!hasType(transfer, type)) return false;
    try {
      return transfer.getData(type) !== "";
    } catch {
      return false;
    }
  });
}

function isEditableField(target: EventTarget | null): boolean {
  const element = closestElement(target);
  if (element === null) return false;
  if (element instanceof HTMLTextAreaElement) return true;
  if (element instanceof HTMLInputElement) return TEXT_INPUT_TYPES.has(element.type.toLowerCase());
  const editable = element.closest("[contenteditable]");
  return editable !== null && editable.getAttribute("contenteditable") !== "false";
}

function refuse(event: DragEvent): void {
  event.preventDefault();
  event.stopPropagation();
  if (event.dataTransfer) event.dataTransfer.dropEffect = "none";
}

export function installDropGuard(target: Window = window): () => void {
  const rowOutsideSidebar = (event: DragEvent) =>
    hasType(event.dataTransfer, ROW_DRAG_TYPE) && !insideSidebar(event.target);

  const captureEnterOver = (event: DragEvent) => {
    if (rowOutsideSidebar(event)) refuse(event);
  };
  const captureDrop = (event: DragEvent) => {
    if (rowOutsideSidebar(event)) {
      refuse(event);
      return;
    }
    const transfer = event.dataTransfer;
    if (transfer === null) return;
    // Files with text are the text's drop; a drop that only names local files (WebKitGTK's
    // from a file manager) is a file drop all the same, and never text for a field.
    const files = hasType(transfer, "Files");
    if (files && carriesText(transfer)) return;
    const drop = droppedPictures(transfer);
    if (!files && !drop.local) return;
    const zone = closestElement(event.target)?.closest("[data-qm-image-drop]");
    // A drop that names files reaches a zone whatever they are: the host may know of pictures among them.
    if (zone != null && (drop.files.length > 0 || drop.addresses.length > 0)) return;
    event.preventDefault();
    event.stopPropagation();
  };
  const bubble = (event: DragEvent) => {
    if (event.defaultPrevented) return;
    const transfer = event.dataTransfer;
    const carriesOwn = hasType(transfer, "Files") || hasType(transfer, FRAGMENT_DRAG_TYPE) || hasType(transfer, ROW_DRAG_TYPE);
    if (carriesOwn || !isEditableField(event.target)) event.preventDefault();
  };

  const listeners: [string, (event: DragEvent) => void, boolean][] = [
    ["dragenter", captureEnterOver, true],
    ["dragover", captureEnterOver, true],
    ["drop", captureDrop, true],
    ["dragenter", bubble, false],
    ["dragover", bubble, false],
    ["drop", bubble, false],
  ];
  for (const [type, listener, capture] of listeners) target.addEventListener(type, listener as EventListener, capture);
  return () => {
    for (const [type, listener, capture] of listeners) target.removeEventListener(type, listener as EventListener, capture);
  };
}
