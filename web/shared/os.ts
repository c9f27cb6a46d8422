// Which operating system the page runs on. Shortcut labels, reserved shortcuts and a few
// texts differ between macOS and the others (Linux first).
export type Os = "mac" | "linux";

export function detectOs(): Os {
  if (typeof navigator === "undefined") return "linux";
  const hinted = (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData?.platform;
  const name = hinted || navigator.platform || navigator.userAgent || "";
  return /mac|iphone|ipad/i.test(name) ? "mac" : "linux";
}

export const OS: Os = detectOs();
