// The simulated dispatcher's argument checks. Their messages are the mock's own
// ("noteCreate takes { dir, stem, content }"); the native decoder words its own.
import { BackendError } from "../backend/errors.ts";

type Kind = "string" | "boolean" | "optional" | "limit";

export const NO_ARGUMENTS = new Set(["workspaceInfo", "treeList", "trashList", "trashEmpty", "stateGet", "settingsGet"]);

export const ARGUMENT_KEYS: Record<string, [string, Kind][]> = {
  noteRead: [["path", "string"]],
  noteCreate: [["dir", "string"], ["stem", "string"], ["content", "string"]],
  noteSave: [["path", "string"], ["content", "string"], ["expectedStamp", "string"]],
  noteRename: [["path", "string"], ["stem", "string"]],
  noteSetTitle: [["path", "string"], ["line", "string"], ["stem", "string"]],
  noteMove: [["path", "string"], ["dir", "string"]],
  noteTrash: [["path", "string"]],
  noteDiscardEmpty: [["path", "string"]],
  folderTrash: [["path", "string"]],
  trashRestore: [["id", "string"]],
  trashPurge: [["id", "string"]],
  folderCreate: [["dir", "string"], ["name", "string"]],
  folderRename: [["path", "string"], ["name", "string"]],
  folderMove: [["path", "string"], ["toDir", "string"]],
  statePin: [["path", "string"], ["pinned", "boolean"]],
  stateSetTarget: [["path", "string"], ["target", "optional"]],
  search: [["query", "string"], ["limit", "limit"]],
  assetImport: [["noteDir", "string"], ["name", "string"], ["bytesBase64", "string"]],
  assetCopy: [["fromDir", "string"], ["toDir", "string"], ["content", "string"]],
};

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function fits(kind: Kind, value: unknown, present: boolean): boolean {
  switch (kind) {
    case "string":
      return present && typeof value === "string";
    case "boolean":
      return present && typeof value === "boolean";
    case "optional":
      return true;
    case "limit":
      return !present || value === null || (typeof value === "number" && Number.isInteger(value) && value >= 0);
  }
}

/** The argument object of a call, checked; throws "invalid_args" or "unknown_method". */
export function checkArguments(method: string, args: unknown): Record<string, unknown> {
  const value = args ?? {};
  // The main page's own requests: the listing's first part, and the whole listing in pieces.
  if (method === "treeList" && isPlainObject(value) && Object.keys(value).length === 1 && value.part === "top") {
    return { part: "top" };
  }
  if (method === "treeList" && isPlainObject(value) && value.part === "pieces") {
    const count = (key: string) => Number.isInteger(value[key]) && (value[key] as number) >= 0;
    const keys = Object.keys(value).length;
    if (keys === 1 || (keys === 3 && count("listing") && count("from"))) return value;
    throw new BackendError("invalid_args", 'expected {"part": "pieces"} or {"part": "pieces", "listing": N, "from": K}');
  }
  if (NO_ARGUMENTS.has(method)) {
    if (!isPlainObject(value) || Object.keys(value).length > 0) {
      throw new BackendError("invalid_args", `${method} takes no arguments`);
    }
    return {};
  }
  if (method === "settingsSet") return value as Record<string, unknown>;
  const keys = ARGUMENT_KEYS[method];
  if (keys === undefined) throw new BackendError("unknown_method", `unknown method ${JSON.stringify(method)}`);
  const usage = new BackendError("invalid_args", `${method} takes { ${keys.map(([key]) => key).join(", ")} }`);
  if (!isPlainObject(value)) throw usage;
  const allowed = new Set(keys.map(([key]) => key));
  if (Object.keys(value).some((key) => !allowed.has(key))) throw usage;
  for (const [key, kind] of keys) {
    if (!fits(kind, value[key], Object.prototype.hasOwnProperty.call(value, key))) throw usage;
  }
  return value;
}
