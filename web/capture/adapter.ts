// The capture page's one way to the native side. Inside the application each member
// is a command or event of the bridge; in an ordinary browser tab the simulated
// workspace stands in and the draft lives in local storage.
import type { Backend } from "../shared/backend/backend.ts";
import { type QmBridge, subscribe } from "../shared/backend/bridge.ts";
import { toBackendError } from "../shared/backend/errors.ts";
import { createNativeBackend } from "../shared/backend/native.ts";
import type { Created, Settings } from "../shared/backend/records.ts";

export interface HideArgs {
  saved?: string;
  open?: boolean;
}

export interface CaptureAdapter {
  noteCreate(args: { dir: string; stem: string; content: string }): Promise<Created>;
  workspaceInfo(): Promise<unknown>;
  settingsGet(): Promise<Settings>;
  hide(args: HideArgs): Promise<unknown>;
  resize(height: number): Promise<unknown>;
  draftGet(): Promise<string>;
  draftSet(text: string): Promise<unknown>;
  onShown(callback: () => void): () => void;
  onResigned(callback: () => void): () => void;
  onSettings(callback: (settings: Settings) => void): () => void;
  /** The page handles its own edit keys (the panel has no Edit menu to do it). */
  editKeys?: true;
  /** The clipboard's plain text, or null when it holds none. */
  pasteText?(): Promise<string | null>;
}

export const SIMULATED_DRAFT_KEY = "quillmere:capture:draft";

export function nativeAdapter(bridge: QmBridge): CaptureAdapter {
  const backend = createNativeBackend(bridge);
  const call = async (name: string, args: object) => {
    try {
      return await bridge.invoke(name, { args });
    } catch (error) {
      throw toBackendError(error);
    }
  };
  const textOf = (answer: unknown) => (answer as { text?: unknown } | null)?.text;
  return {
    noteCreate: (args) => backend.noteCreate(args),
    workspaceInfo: () => backend.workspaceInfo(),
    settingsGet: () => backend.settingsGet(),
    hide: (args) => call("capture_hide", args),
    resize: (height) => call("capture_resize", { height }),
    draftGet: async () => {
      const text = textOf(await call("capture_draft_get", {}));
      return typeof text === "string" ? text : "";
    },
    draftSet: (text) => call("capture_draft_set", { text }),
    onShown: (callback) => subscribe(bridge, "capture-shown", () => callback()),
    onResigned: (callback) => subscribe(bridge, "capture-resigned", () => callback()),
    onSettings: (callback) => subscribe(bridge, "settings-changed", (payload) => {
      if (payload !== null && typeof payload === "object") callback(payload as Settings);
    }),
    editKeys: true,
    pasteText: async () => {
      const text = textOf(await call("capture_paste_text", {}));
      return typeof text === "string" ? text : null;
    },
  };
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function simulatedAdapter(backend: Backend): CaptureAdapter {
  return {
    noteCreate: (args) => backend.noteCreate(args),
    workspaceInfo: () => backend.workspaceInfo(),
    settingsGet: () => backend.settingsGet(),
    hide: async (args) => {
      console.info("[capture] hide", args);
    },
    resize: async () => {},
    draftGet: async () => {
      try {
        return storage()?.getItem(SIMULATED_DRAFT_KEY) ?? "";
      } catch {
        return "";
      }
    },
    draftSet: async (text) => {
      try {
        if (text === "") storage()?.removeItem(SIMULATED_DRAFT_KEY);
        else storage()?.setItem(SIMULATED_DRAFT_KEY, text);
      } catch {
        // A full or refused storage keeps no draft; the text stays in the field.
      }
    },
    onShown: () => () => {},
    onResigned: (callback) => {
      const onBlur = () => callback();
      window.addEventListener("blur", onBlur);
      return () => window.removeEventListener("blur", onBlur);
    },
    onSettings: () => () => {},
  };
}
