import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import {
  base64DecodedLength, decodeBase64, encodeBase64, encodeBase64String, imageFileName, isImageFile, sniffImageType,
} from "../../shared/pictures.ts";

interface PictureCases {
  names: [string, string, string][];
  sniff: [string, string | null][];
  base64: [string, string | null, number][];
}

// The same table the native rules replay.
const cases = JSON.parse(readFileSync(new URL("../../../tests/cases/pictures.json", import.meta.url), "utf8")) as PictureCases;

const hex = (bytes: string) => Array.from(bytes, (char) => char.charCodeAt(0).toString(16).padStart(2, "0")).join("");

describe("picture rules shared with the native side", () => {
  it.each(cases.names)("%j stored as %s is called %j", (name, type, expected) => {
    expect(imageFileName(name, type)).toBe(expected);
    expect(new TextEncoder().encode(expected).length).toBeLessThanOrEqual(200);
  });

  it.each(cases.sniff)("sniffs %s as %s", (base64, expected) => {
    const bytes = Buffer.from(base64, "base64");
    expect(sniffImageType(new Uint8Array(bytes))).toBe(expected);
    expect(sniffImageType(bytes.toString("latin1"))).toBe(expected);
  });

  it.each(cases.base64)("decodes %j", (text, expected, length) => {
    const decoded = decodeBase64(text);
    expect(decoded === null ? null : hex(decoded)).toBe(expected);
    expect(base64DecodedLength(text)).toBe(length);
  });
});

describe("Base64 encoding", () => {
  it.each([0, 1, 2, 3, 24575, 24576, 24577, 24576 * 3 + 2])("joins its chunks like one encoding (%i bytes)", (size) => {
    const bytes = new Uint8Array(size).map((_, index) => (index * 7919) & 0xff);
    const expected = Buffer.from(bytes).toString("base64");
    expect(encodeBase64(bytes)).toBe(expected);
    expect(encodeBase64String(Buffer.from(bytes).toString("latin1"))).toBe(expected);
    expect(decodeBase64(expected)).toBe(Buffer.from(bytes).toString("latin1"));
  });
});

describe("isImageFile", () => {
  it.each([
    ["image/PNG", "x.bin", true],
    ["image/heif", "x", true],
    ["application/pdf", "x.png", false],
    ["", "IMG_1.HEIC", true],
    ["", "x.jpeg", true],
    ["", "x.svg", false],
    ["image/svg+xml", "x.svg", false],
  ])("type %j, name %j: %s", (type, name, expected) => {
    expect(isImageFile({ type, name })).toBe(expected);
  });
});
