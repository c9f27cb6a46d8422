// nativeBackend: every method is one command of the host's bridge, named by
// toCommandName, with its argument object under `args`.
import {
  APPLICATION_METHODS, type Backend, makeMethods, makeWorkspaceMethods, toCommandName,
} from "./backend.ts";
import { toBackendError } from "./errors.ts";
import type { Progress, TreeListing } from "./records.ts";
import { type QmBridge, subscribe } from "./bridge.ts";
import { imageUrl } from "./image-url.ts";
import { listInPieces } from "./listing-pieces.ts";

export function createNativeBackend(bridge: QmBridge): Backend {
  const call = async (method: string, args: Record<string, unknown>) => {
    try {
      return await bridge.invoke(toCommandName(method), { args });
    } catch (error) {
      throw toBackendError(error);
    }
  };
  const progress = (event: string) => (callback: (progress: Progress) => void) =>
    subscribe(bridge, event, (payload) => {
      if (payload !== null && payload !== undefined) callback(payload as Progress);
    });
  return {
    ...makeWorkspaceMethods(call),
    ...(makeMethods(APPLICATION_METHODS, call) as unknown as Omit<Backend, keyof ReturnType<typeof makeWorkspaceMethods>>),
    treeList: () => listInPieces((args) => call("treeList", args)),
    treeListTop: () => call("treeList", { part: "top" }) as Promise<TreeListing | null>,
    imageUrl,
    onWorkspaceChange: (callback) =>
      subscribe(bridge, "workspace-changed", (payload) => {
        const paths = (payload as { paths?: unknown } | null | undefined)?.paths;
        callback(Array.isArray(paths) ? (paths as string[]) : []);
      }),
    onExportProgress: progress("export-progress"),
    onUpdateProgress: progress("update-progress"),
  };
}
