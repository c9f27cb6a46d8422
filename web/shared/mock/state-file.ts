// Pins and word targets in ".quillmere/state.json", and how they follow notes
// that are renamed, moved, trashed and restored.
import { isUnder } from "../paths.ts";
import { compareBytes } from "./paths.ts";

export const STATE_FILE = ".quillmere/state.json";
export const TARGET_MAX = 10000000;

export interface WorkspaceStateRecord {
  pinned: string[];
  targets: Record<string, number>;
  /** Other members of the file, kept as they were. */
  rest: Record<string, unknown>;
}

export const isTarget = (value: unknown): value is number =>
  typeof value === "number" && Number.isInteger(value) && value >= 1 && value <= TARGET_MAX;

export function parseState(raw: string | undefined): WorkspaceStateRecord {
  const empty = { pinned: [], targets: {}, rest: {} };
  if (raw === undefined) return empty;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return empty;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return empty;
  const { pinned, targets, ...rest } = value as Record<string, unknown>;
  return {
    pinned: Array.isArray(pinned) ? pinned.filter((entry): entry is string => typeof entry === "string") : [],
    targets: typeof targets === "object" && targets !== null && !Array.isArray(targets)
      ? sortedTargets(Object.entries(targets).filter(([, target]) => isTarget(target)) as [string, number][])
      : {},
    rest,
  };
}

export function sortedTargets(entries: [string, number][]): Record<string, number> {
  return Object.fromEntries([...entries].sort(([a], [b]) => compareBytes(a, b)));
}

function sortedKeys(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sortedKeys);
  if (typeof value !== "object" || value === null) return value;
  return Object.fromEntries(Object.keys(value).sort(compareBytes)
    .map((key) => [key, sortedKeys((value as Record<string, unknown>)[key])]));
}

/** Pretty JSON with keys in code-point order and a final newline, as the native side writes its records. */
export function recordText(value: unknown): string {
  return `${JSON.stringify(sortedKeys(value), null, 2)}\n`;
}

export function stateText(state: WorkspaceStateRecord): string {
  return recordText({ ...state.rest, pinned: state.pinned, targets: state.targets });
}

export function publicState(state: WorkspaceStateRecord) {
  return { pinned: [...state.pinned], targets: { ...state.targets } };
}

export function rebasePath(old: string, next: string, path: string): string | null {
  if (path === old) return next;
  if (path.startsWith(`${old}/`)) return next + path.slice(old.length);
  return null;
}

export function rebaseState(state: WorkspaceStateRecord, old: string, next: string): boolean {
  let changed = false;
  state.pinned = state.pinned.map((pin) => {
    const moved = rebasePath(old, next, pin);
    if (moved === null) return pin;
    changed ||= moved !== pin;
    return moved;
  });
  const entries = Object.entries(state.targets);
  const moving = entries.filter(([key]) => rebasePath(old, next, key) !== null);
  if (moving.length > 0) {
    const kept = new Map(entries.filter(([key]) => rebasePath(old, next, key) === null));
    for (const [key, target] of moving) {
      const moved = rebasePath(old, next, key) as string;
      changed ||= moved !== key;
      kept.set(moved, target);
    }
    state.targets = sortedTargets([...kept]);
  }
  return changed;
}

const belongs = (path: string, entry: string) => isUnder(entry, path);

export function forgetPath(state: WorkspaceStateRecord, path: string): { pins: string[]; targets: [string, number][] } {
  const pins = state.pinned.filter((pin) => belongs(path, pin));
  state.pinned = state.pinned.filter((pin) => !belongs(path, pin));
  const targets = Object.entries(state.targets).filter(([key]) => belongs(path, key));
  state.targets = sortedTargets(Object.entries(state.targets).filter(([key]) => !belongs(path, key)));
  return { pins, targets };
}

export function reapplyStateEntries(
  state: WorkspaceStateRecord, pins: string[], targets: [string, number][], old: string, next: string,
): boolean {
  const moved = (entry: string) => (entry === old ? next : next + entry.slice(old.length));
  let added = false;
  for (const pin of pins) {
    const target = moved(pin);
    if (!state.pinned.includes(target)) {
      state.pinned.push(target);
      added = true;
    }
  }
  if (targets.length > 0) {
    const map = new Map(Object.entries(state.targets));
    for (const [key, value] of targets) map.set(moved(key), value);
    state.targets = sortedTargets([...map]);
  }
  return added || targets.length > 0;
}
