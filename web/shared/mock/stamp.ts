// Content stamps: 64-bit FNV-1a over UTF-8 bytes, as 16 lower-case hex digits.
// Computed in two 32-bit halves so that large notes need no BigInt per byte.
const encoder = new TextEncoder();

export function stampOfBytes(bytes: Uint8Array): string {
  let hi = 0xcbf29ce4;
  let lo = 0x84222325;
  for (const byte of bytes) {
    lo = (lo ^ byte) >>> 0;
    // (hi·2^32 + lo) × (0x100·2^32 + 0x1b3) mod 2^64
    const low = lo * 0x1b3;
    const carry = Math.floor(low / 0x100000000);
    hi = (hi * 0x1b3 + lo * 0x100 + carry) >>> 0;
    lo = low >>> 0;
  }
  return hi.toString(16).padStart(8, "0") + lo.toString(16).padStart(8, "0");
}

export function stampOf(text: string): string {
  return stampOfBytes(encoder.encode(text));
}

export function utf8Size(text: string): number {
  return encoder.encode(text).length;
}
