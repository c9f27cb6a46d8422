// What a drop brings from outside the page. Chromium hands over the files
// themselves; WebKitGTK, for a file manager's drag, hands over neither the
// files nor a readable URI list, only the first "file://" address written
// into its HTML flavour, so the host has to read such a file for the page.
import { isImageFile } from "./pictures.ts";

/** A picture the page can read, or a local one it can only name by its "file://" address. */
export type DroppedPicture = File | string;

export interface DropReading {
  /** The drop names local files (pictures or not), so none of it is ever text to insert. */
  local: boolean;
  pictures: DroppedPicture[];
}

const NOTHING: DropReading = { local: false, pictures: [] };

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

/**
 * The pictures of a drop, in the dropped order: its files when it has any, else the
 * pictures among the "file://" addresses it names. A drag of web addresses names no
 * local file and is left to the editor's text handling.
 */
export function droppedPictures(transfer: DataTransfer | null): DropReading {
  if (transfer === null) return NOTHING;
  const files = Array.from(transfer.files ?? []);
  if (files.length > 0) return { local: true, pictures: files.filter(isImageFile) };
  const listed = listedAddresses(readData(transfer, "text/uri-list"));
  const addresses = (listed.length > 0 ? listed : linkedAddresses(readData(transfer, "text/html"))).filter(isFileAddress);
  if (addresses.length === 0) return NOTHING;
  return { local: true, pictures: addresses.filter((address) => isImageFile({ type: "", name: addressName(address) })) };
}
