// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installDropGuard } from "../../shared/settings/drop-guard.ts";

/** A drag event with a stand-in DataTransfer (jsdom has none). */
function drag(type: string, target: Element, transfer: { types: string[]; files?: File[]; data?: Record<string, string> }) {
  const event = new Event(type, { bubbles: true, cancelable: true }) as DragEvent;
  const dataTransfer = {
    types: transfer.types,
    files: transfer.files ?? [],
    dropEffect: "move",
    getData: (format: string) => transfer.data?.[format] ?? "",
  };
  Object.defineProperty(event, "dataTransfer", { value: dataTransfer });
  target.dispatchEvent(event);
  return { event, dataTransfer };
}

let remove: () => void;

beforeEach(() => {
  document.body.innerHTML = `
    <aside class="qm-sidebar"><div id="row"></div></aside>
    <div data-qm-image-drop=""><p id="editor" contenteditable="true">text</p></div>
    <input id="search" type="search" />
    <div id="plain"></div>`;
  remove = installDropGuard(window);
});

afterEach(() => remove());

const at = (id: string) => document.getElementById(id) as Element;
const picture = new File(["x"], "shot.png", { type: "image/png" });
const pdf = new File(["x"], "paper.pdf", { type: "application/pdf" });

describe("drop guard", () => {
  it("refuses sidebar rows outside the sidebar and lets them over it", () => {
    const outside = drag("dragover", at("editor"), { types: ["application/x-quillmere-row"] });
    expect(outside.event.defaultPrevented).toBe(true);
    expect(outside.dataTransfer.dropEffect).toBe("none");
    const inside = drag("dragover", at("row"), { types: ["application/x-quillmere-row"] });
    expect(inside.dataTransfer.dropEffect).toBe("move");
  });

  it("never lets the web view open a dropped file", () => {
    expect(drag("drop", at("plain"), { types: ["Files"], files: [picture] }).event.defaultPrevented).toBe(true);
    expect(drag("drop", at("editor"), { types: ["Files"], files: [pdf] }).event.defaultPrevented).toBe(true);
    expect(drag("drop", at("search"), { types: ["Files"], files: [picture] }).event.defaultPrevented).toBe(true);
  });

  it("lets a picture reach a picture drop zone's own handler", () => {
    let seen = false;
    at("editor").addEventListener("drop", (event) => {
      seen = true;
      event.preventDefault();
    });
    drag("drop", at("editor"), { types: ["Files"], files: [picture] });
    expect(seen).toBe(true);
  });

  it("treats a drop that only names local files (WebKitGTK's from a file manager) as a file drop", () => {
    const named = (address: string) => ({
      types: ["text/uri-list", "text/html"],
      data: { "text/html": `<a>${address}</a>` },
    });
    let seen = 0;
    at("editor").addEventListener("drop", (event) => {
      seen += 1;
      event.preventDefault();
    });
    expect(drag("drop", at("editor"), named("file:///tmp/drag.png")).event.defaultPrevented).toBe(true);
    // The page may be shown only a first file that is no picture: the editor still gets the drop,
    // for the host's record of it may name pictures after it.
    expect(drag("drop", at("editor"), named("file:///tmp/paper.pdf")).event.defaultPrevented).toBe(true);
    expect(seen).toBe(2);
    for (const where of ["search", "plain"]) {
      expect(drag("drop", at(where), named("file:///tmp/drag.png")).event.defaultPrevented, where).toBe(true);
    }
    expect(seen).toBe(2);
    // A web address is text: the search field takes it as the browser would.
    const web = { types: ["text/uri-list"], data: { "text/uri-list": "https://example.com/a.png" } };
    expect(drag("drop", at("search"), web).event.defaultPrevented).toBe(false);
  });

  it("leaves plain text dragged onto a text field to the browser", () => {
    expect(drag("drop", at("search"), { types: ["text/plain"], data: { "text/plain": "hi" } }).event.defaultPrevented).toBe(false);
    expect(drag("drop", at("plain"), { types: ["text/plain"], data: { "text/plain": "hi" } }).event.defaultPrevented).toBe(true);
  });

  it("removes all its listeners", () => {
    remove();
    expect(drag("drop", at("plain"), { types: ["Files"], files: [pdf] }).event.defaultPrevented).toBe(false);
    remove = installDropGuard(window);
  });
});
