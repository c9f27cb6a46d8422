// Chooses the page's backend once, at load: the native bridge when the host's
// marker is present, else the simulated backend, loaded on demand so that it
// never ships into the application's code path.
import type { Backend } from "./backend.ts";
import { createNativeBackend } from "./native.ts";
import { IS_NATIVE, BRIDGE } from "./bridge.ts";

export * from "./backend.ts";
export * from "./errors.ts";
export type * from "./records.ts";
export { IS_NATIVE, invoke, bridgeWindow, subscribe } from "./bridge.ts";
export { imageUrl } from "./image-url.ts";

declare global {
  interface Window {
    __quillmere?: Record<string, unknown>;
  }
}

let chosen: Promise<Backend> | null = null;

export function loadBackend(): Promise<Backend> {
  chosen ??= (BRIDGE !== null
    ? Promise.resolve(createNativeBackend(BRIDGE))
    : import("../mock/mock-backend.ts").then((module) => module.getMockBackend())
  ).then((backend) => {
    if (typeof window !== "undefined") {
      window.__quillmere = Object.assign(window.__quillmere ?? {}, { backend });
    }
    return backend;
  });
  return chosen;
}
