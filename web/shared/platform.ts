// Which desktop the page runs on. Shortcut labels, reserved shortcuts and a few
// texts differ between macOS and the others (Linux first).
export type Platform = "mac" | "linux";

export function detectPlatform(): Platform {
  if (typeof navigator === "undefined") return "linux";
  const hinted = (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData?.platform;
  const name = hinted || navigator.platform || navigator.userAgent || "";
  return /mac|iphone|ipad/i.test(name) ? "mac" : "linux";
}

export const PLATFORM: Platform = detectPlatform();
