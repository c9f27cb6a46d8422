// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { droppedPictures } from "../../shared/dropped-files.ts";

/** A stand-in DataTransfer (jsdom has none); `hidden` types are listed but read as "" as WebKit does. */
function transfer(data: Record<string, string>, files: File[] = []): DataTransfer {
  return {
    types: [...Object.keys(data), ...(files.length ? ["Files"] : [])],
    files,
    getData: (type: string) => data[type] ?? "",
  } as unknown as DataTransfer;
}

const png = new File(["x"], "shot.png", { type: "image/png" });
const pdf = new File(["x"], "paper.pdf", { type: "application/pdf" });
// What WebKitGTK gives the page for a file manager's drag: an unreadable URI list, the address as a link's text.
const webkitLink = (address: string) => `<a style="color: rgb(0, 0, 0);">${address}</a>`;

describe("what a drop brings as pictures", () => {
  it.each([
    ["files: only the pictures, in order", transfer({}, [pdf, png]), { local: true, pictures: [png] }],
    ["files without a picture: local, nothing to import", transfer({}, [pdf]), { local: true, pictures: [] }],
    ["a URI list of local files: the picture addresses, in order",
      transfer({ "text/uri-list": "# comment\r\nfile:///a/One.PNG\r\nfile:///a/notes.txt\r\nfile://localhost/a/two%20x.heic\r\n" }),
      { local: true, pictures: ["file:///a/One.PNG", "file://localhost/a/two%20x.heic"] }],
    ["WebKitGTK's drop: the address in the HTML flavour's link",
      transfer({ "text/uri-list": "", "text/html": webkitLink("file:///tmp/drag.png") }),
      { local: true, pictures: ["file:///tmp/drag.png"] }],
    ["WebKitGTK's drop of a file that is no picture: local, nothing to import",
      transfer({ "text/uri-list": "", "text/html": webkitLink("file:///tmp/paper.pdf") }), { local: true, pictures: [] }],
    ["web addresses: left to the editor's text handling",
      transfer({ "text/uri-list": "https://example.com/a.png", "text/plain": "https://example.com/a.png" }),
      { local: false, pictures: [] }],
    ["a web link in HTML: left to the editor", transfer({ "text/html": '<a href="https://example.com/a.png">a picture</a>' }),
      { local: false, pictures: [] }],
    ["plain text that reads like an address: left to the editor", transfer({ "text/plain": "file:///tmp/drag.png" }),
      { local: false, pictures: [] }],
    ["no transfer at all", null, { local: false, pictures: [] }],
  ])("%s", (_name, data, expected) => {
    expect(droppedPictures(data)).toEqual(expected);
  });
});
