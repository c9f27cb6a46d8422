// What a drop brings from outside the page. Chromium hands over the files
// themselves; WebKitGTK, for a file manager's drag, hands over neither the
// files nor a readable URI list, only the first "file://" address written
// into its HTML flavour. The host records the whole list the window received
// and reads such a file for the page.
import { isImageFile } from "./pictures.ts";

/**
 * A picture the page can read, or a local file it can only name by its "file://" address:
 * only the pictures among the drop's addresses, as the host recorded them, are imported.
 */
export type DroppedPicture = File | string;

export interface DropReading {
  /** The drop names local files (pictures or not), so none of it is ever text to insert. */
  local: boolean;
  /** The picture files, when the page was handed the files. */
  files: File[];
  /** Else the "file://" addresses the page could read, pictures or not, in the dropped order. */
  addresses: string[];
}

const NOTHING: DropReading = { local: false, files: [], addresses: [] };

function readData(transfer: DataTransfer, type: string): string {
  try {
    return transfer.getData(type) ?? "";
  } catch {
    return "";
  }
}

const isFileAddress = (address: string) => /^file:/i.test(address);

/** The addresses of a URI list (RFC 2483: one a line, "#" starts a comment). */
function listedAddresses(list: string): string[] {
  return list.split(/\r?\n/).map((line) => line.trim()).filter((line) => line !== "" && !line.startsWith("#"));
}

/** The addresses of an HTML flavour's links: their targets, else their text when that is an address. */
function linkedAddresses(html: string): string[] {
  if (html === "" || typeof DOMParser === "undefined") return [];
  const links = new DOMParser().parseFromString(html, "text/html").querySelectorAll("a");
  return Array.from(links).flatMap((link) => {
    const address = (link.getAttribute("href") ?? link.textContent ?? "").trim();
    return /^[a-z][a-z0-9+.-]*:/i.test(address) ? [address] : [];
  });
}

/** The name at the end of an address, decoded where it can be. */
function addressName(address: string): string {
  const path = address.replace(/[?#].*$/, "");
  const last = path.slice(path.lastIndexOf("/") + 1);
  try {
    return decodeURIComponent(last);
  } catch {
    return last;
  }
}

const isPictureAddress = (address: string) => isImageFile({ type: "", name: addressName(address) });

/**
 * What a drop brings, in the dropped order: its picture files when it has files, else the
 * "file://" addresses it names. A drag of web addresses names no local file and is left
 * to the editor's text handling.
 */
export function droppedPictures(transfer: DataTransfer | null): DropReading {
  if (transfer === null) return NOTHING;
  const files = Array.from(transfer.files ?? []);
  if (files.length > 0) return { local: true, files: files.filter(isImageFile), addresses: [] };
  const listed = listedAddresses(readData(transfer, "text/uri-list"));
  const addresses = (listed.length > 0 ? listed : linkedAddresses(readData(transfer, "text/html"))).filter(isFileAddress);
  if (addresses.length === 0) return NOTHING;
  return { local: true, files: [], addresses };
}

/** The file an address names, however it is spelled: letter case of the scheme, "localhost", escapes. */
function namedFile(address: string): string {
  const path = address.replace(/^file:\/\/(localhost)?(?=\/)/i, "");
  try {
    return decodeURIComponent(path);
  } catch {
    return path;
  }
}

/**
 * The picture addresses to import from a drop the page saw as `seen`: the host's record of
 * the last drop (`recorded`) when it names a file the page saw, since the engine shows the
 * page only part of the list; else what the page saw, so a record of an earlier drop is
 * never taken for this one. Only pictures, in the dropped order.
 */
export function pictureAddresses(seen: readonly string[], recorded: readonly string[]): string[] {
  const seenFiles = new Set(seen.map(namedFile));
  const current = recorded.some((address) => seenFiles.has(namedFile(address)));
  return (current ? recorded : seen).filter(isFileAddress).filter(isPictureAddress);
}
