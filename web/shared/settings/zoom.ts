// Zoom is a whole percentage, a multiple of 10 from 50 to 200.
export const ZOOM_MIN = 50;
export const ZOOM_MAX = 200;
export const ZOOM_DEFAULT = 100;

const clamp = (value: number) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, value));

/** Nearest multiple of 10 (halves up), clamped; null for anything but a finite number. */
export function normalizeZoom(value: unknown): number | null {
  if (typeof value !== "number" || !Number.isFinite(value)) return null;
  return clamp(Math.floor(value / 10 + 0.5) * 10);
}

export function isValidZoom(value: unknown): value is number {
  return typeof value === "number" && value === normalizeZoom(value);
}

export function stepZoom(current: unknown, direction: 1 | -1): number {
  return clamp((normalizeZoom(current) ?? ZOOM_DEFAULT) + direction * 10);
}

export function zoomFactor(value: unknown): number {
  return (normalizeZoom(value) ?? ZOOM_DEFAULT) / 100;
}
