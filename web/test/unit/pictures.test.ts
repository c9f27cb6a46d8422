// The picture rules, from the table the simulated assetImport replays too
// (tests/cases/pictures.json), so the page and the stored names cannot drift apart.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { MOCK_ROOT } from "../../shared/mock/fixtures.ts";
import { MemFs } from "../../shared/mock/mem-fs.ts";
import { MockWorkspace } from "../../shared/mock/workspace.ts";
import {
  base64DecodedLength,
  decodeBase64,
  encodeBase64,
  imageFileName,
  isImageFile,
  MAX_IMAGE_BYTES,
  sniffImageType,
} from "../../shared/notes/pictures.ts";

interface PictureTable {
  types: Record<string, string>;
  bytes: Record<string, string>;
  names: [string, string, string, string][];
  sniff: [string, string, string | null][];
  base64: [string, string, string | null][];
}

const table = JSON.parse(readFileSync(new URL("../../../tests/cases/pictures.json", import.meta.url), "utf8")) as PictureTable;

const hexToByteString = (hex: string) => Buffer.from(hex, "hex").toString("latin1");
const byteStringToHex = (bytes: string) => Buffer.from(bytes, "latin1").toString("hex");

describe("picture names", () => {
  it.each(table.names)("%s", (_case, name, type, stored) => {
    expect(imageFileName(name, table.types[type]!)).toBe(stored);
    expect(new TextEncoder().encode(stored).length).toBeLessThanOrEqual(200);
  });

  it.each(table.names)("the simulated assetImport stores it: %s", (_case, name, type, stored) => {
    const workspace = new MockWorkspace(
      new MemFs({ v: 1, root: MOCK_ROOT, rootExists: true, files: {}, dirs: ["Projects"], settingsRaw: null }),
      () => 1_750_000_000_000,
    );
    const bytesBase64 = Buffer.from(table.bytes[type]!, "hex").toString("base64");
    expect(workspace.dispatch("assetImport", { noteDir: "Projects", name, bytesBase64 })).toEqual({ path: `assets/${stored}` });
  });
});

describe("sniffing", () => {
  it.each(table.sniff)("%s", (_case, hex, type) => {
    expect(sniffImageType(hexToByteString(hex))).toBe(type);
    expect(sniffImageType(new Uint8Array(Buffer.from(hex, "hex")))).toBe(type);
  });
});

describe("Base64", () => {
  it.each(table.base64)("decodes %s", (_case, text, hex) => {
    const decoded = decodeBase64(text);
    expect(decoded === null ? null : byteStringToHex(decoded)).toBe(hex);
    if (hex !== null) expect(base64DecodedLength(text)).toBe(hex.length / 2);
  });

  // Around the 24576-byte chunk, where a padding character between chunks would corrupt the text.
  it.each([0, 1, 2, 3, 24575, 24576, 24577, 49153, 100_000])("encodes %i bytes as Node does, from bytes and from a byte string", (size) => {
    const bytes = new Uint8Array(size).map((_, index) => (index * 7919 + 13) & 0xff);
    const expected = Buffer.from(bytes).toString("base64");
    expect(encodeBase64(bytes)).toBe(expected);
    expect(encodeBase64(Buffer.from(bytes).toString("latin1"))).toBe(expected);
    expect(base64DecodedLength(expected)).toBe(size);
    expect(decodeBase64(expected)).toBe(Buffer.from(bytes).toString("latin1"));
  });

  it("knows the cap from the text's length alone", () => {
    // The shape of the Base64 of n bytes, padded and not.
    const shaped = (n: number, padded: boolean) => {
      const pad = (3 - (n % 3)) % 3;
      return "A".repeat(4 * Math.ceil(n / 3) - pad) + (padded ? "=".repeat(pad) : "");
    };
    for (const padded of [true, false]) {
      expect(base64DecodedLength(shaped(MAX_IMAGE_BYTES, padded))).toBe(MAX_IMAGE_BYTES);
      expect(base64DecodedLength(shaped(MAX_IMAGE_BYTES + 1, padded))).toBe(MAX_IMAGE_BYTES + 1);
    }
  });
});

describe("isImageFile", () => {
  it.each([
    ["image/png", "x.bin", true],
    ["IMAGE/JPEG", "x", true],
    ["image/heif", "x", true],
    ["image/svg+xml", "x.png", false],
    ["application/pdf", "x.png", false],
    ["", "photo.HEIC", true],
    ["", "photo.jpeg", true],
    ["", "photo.png.txt", false],
    ["", "png", false],
  ])("%s %s", (type, name, image) => {
    expect(isImageFile({ type, name })).toBe(image);
  });
});
