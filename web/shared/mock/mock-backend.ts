// mockBackend: the whole Backend inside an ordinary browser tab, over a
// simulated workspace kept in local storage.
import { type Backend, makeWorkspaceMethods } from "../backend/backend.ts";
import { resolveProseStyles } from "../design/prose.ts";
import { createSimulatedApp } from "./app-methods.ts";
import { isByteString } from "./assets.ts";
import { sniffImageType } from "../pictures.ts";
import { nfc } from "./paths.ts";
import { MockRuntime, type RuntimeOptions } from "./runtime.ts";

export function createMockBackend(runtime: MockRuntime, search = ""): Backend {
  const app = createSimulatedApp(search);
  // The application methods are logged beside the workspace calls and fail when a test says so, like them.
  const appMethods = Object.fromEntries(Object.entries(app.methods).map(([name, method]) => [name, async (args?: unknown) => {
    runtime.calls.push([name, args]);
    runtime.failIfScripted(name);
    return (method as (args?: unknown) => Promise<unknown>)(args);
  }])) as unknown as typeof app.methods;
  return {
    ...makeWorkspaceMethods((method, args) => runtime.call(method, args)),
    ...appMethods,
    imageUrl(path: string) {
      const file = runtime.fs.read(nfc(path));
      if (!file || !isByteString(file.content)) return null;
      const type = sniffImageType(file.content);
      return type === null ? null : `data:${type};base64,${btoa(file.content)}`;
    },
    onWorkspaceChange: (callback) => runtime.onChange(callback),
    onExportProgress: () => () => {},
    onUpdateProgress: (callback) => app.onUpdateProgress(callback),
  };
}

let shared: { runtime: MockRuntime; backend: Backend } | null = null;

/** The page's one simulated backend; its hooks go on `window.__quillmere`. */
export function getMockBackend(options: RuntimeOptions = {}): Backend {
  if (shared === null) {
    const search = options.search ?? (typeof location === "undefined" ? "" : location.search);
    const runtime = new MockRuntime({ ...options, search });
    shared = { runtime, backend: createMockBackend(runtime, search) };
    if (typeof window !== "undefined") {
      // In a browser the prose styles and the HTML layer are reachable for trying copies and exports by hand.
      window.__quillmere = Object.assign(window.__quillmere ?? {}, runtime.hooks(), {
        backend: shared.backend,
        resolveProseStyles,
        markdownHtml: () => import("../markdown/html.ts"),
      });
    }
  }
  return shared.backend;
}
