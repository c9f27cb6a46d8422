// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { droppedPictures, pictureAddresses } from "../../shared/dropped-files.ts";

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
const nothing = { local: false, files: [], addresses: [] };

describe("what a drop brings as pictures", () => {
  it.each([
    ["files: only the pictures, in order", transfer({}, [pdf, png]), { local: true, files: [png], addresses: [] }],
    ["files without a picture: local, nothing to import", transfer({}, [pdf]), { local: true, files: [], addresses: [] }],
    ["a URI list of local files: every file address, in order",
      transfer({ "text/uri-list": "# comment\r\nfile:///a/One.PNG\r\nfile:///a/notes.txt\r\nhttps://example.com/x.png\r\nfile://localhost/a/two%20x.heic\r\n" }),
      { local: true, files: [], addresses: ["file:///a/One.PNG", "file:///a/notes.txt", "file://localhost/a/two%20x.heic"] }],
    ["WebKitGTK's drop: the address in the HTML flavour's link",
      transfer({ "text/uri-list": "", "text/html": webkitLink("file:///tmp/drag.png") }),
      { local: true, files: [], addresses: ["file:///tmp/drag.png"] }],
    ["WebKitGTK's drop whose first file is no picture: still local, and still named",
      transfer({ "text/uri-list": "", "text/html": webkitLink("file:///tmp/paper.pdf") }),
      { local: true, files: [], addresses: ["file:///tmp/paper.pdf"] }],
    ["web addresses: left to the editor's text handling",
      transfer({ "text/uri-list": "https://example.com/a.png", "text/plain": "https://example.com/a.png" }), nothing],
    ["a web link in HTML: left to the editor", transfer({ "text/html": '<a href="https://example.com/a.png">a picture</a>' }), nothing],
    ["plain text that reads like an address: left to the editor", transfer({ "text/plain": "file:///tmp/drag.png" }), nothing],
    ["no transfer at all", null, nothing],
  ])("%s", (_name, data, expected) => {
    expect(droppedPictures(data)).toEqual(expected);
  });
});

describe("which addresses of a drop are imported", () => {
  const recorded = ["file:///home/a/one.png", "file:///home/a/notes.txt", "file:///home/a/Two%20Shot.JPG"];
  it.each([
    ["the host's record names the file the page saw: all its pictures, in order, the text file left out",
      ["file:///home/a/one.png"], recorded, ["file:///home/a/one.png", "file:///home/a/Two%20Shot.JPG"]],
    ["the page saw only the first file, no picture: the record's pictures all the same",
      ["file:///home/a/notes.txt"], recorded, ["file:///home/a/one.png", "file:///home/a/Two%20Shot.JPG"]],
    ["the same file spelled otherwise by the page (host, escapes, scheme case)",
      ["FILE://localhost/home/a/Two Shot.JPG"], recorded, ["file:///home/a/one.png", "file:///home/a/Two%20Shot.JPG"]],
    ["a record of an earlier drop is never taken: what the page saw",
      ["file:///tmp/new.png"], recorded, ["file:///tmp/new.png"]],
    ["a stale record and a page that saw no picture: nothing", ["file:///tmp/paper.pdf"], recorded, []],
    ["no record (the simulated backend): what the page saw, pictures only",
      ["file:///a/x.gif", "file:///a/y.txt", "file:///a/z.webp"], [], ["file:///a/x.gif", "file:///a/z.webp"]],
    ["a record naming a web address beside the file: only local files are imported",
      ["file:///a/x.png"], ["file:///a/x.png", "https://example.com/y.png"], ["file:///a/x.png"]],
  ])("%s", (_name, seen, host, expected) => {
    expect(pictureAddresses(seen, host)).toEqual(expected);
  });
});
