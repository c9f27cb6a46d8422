// One simulated workspace for a page: loaded on first use from local storage
// (or a fixture), saved after every call that changed it, with the hooks tests
// and people use to play the part of other programs.
import { BackendError } from "../backend/errors.ts";
import { buildFixture, fixtureName } from "./fixtures.ts";
import { MemFs, type MockState } from "./mem-fs.ts";
import { nfc } from "./paths.ts";
import { MockWorkspace } from "./workspace.ts";

export const MOCK_STORAGE_KEY = "quillmere:mock:v1";

export interface RuntimeOptions {
  /** The page address's query, for `fixture`. */
  search?: string;
  storage?: Storage | null;
  now?: () => number;
}

function usableStorage(given: Storage | null | undefined): Storage | null {
  if (given !== undefined) return given;
  try {
    return typeof window !== "undefined" ? window.localStorage : null;
  } catch {
    return null;
  }
}

function isMockState(value: unknown): value is MockState {
  if (typeof value !== "object" || value === null) return false;
  const state = value as Record<string, unknown>;
  return state.v === 1 && typeof state.root === "string" && typeof state.rootExists === "boolean"
    && typeof state.files === "object" && state.files !== null && Array.isArray(state.dirs)
    && (state.settingsRaw === null || typeof state.settingsRaw === "string");
}

export type ChangeListener = (paths: string[]) => void;

export class MockRuntime {
  readonly calls: [string, unknown][] = [];
  private readonly listeners = new Set<ChangeListener>();
  private readonly failures = new Map<string, { code: string; times: number }>();
  private readonly gates = new Map<string, Promise<void>>();
  private readonly answerHolds = new Map<string, Promise<void>>();
  private loaded: { fs: MemFs; workspace: MockWorkspace } | null = null;
  private savedRevision = -1;
  private persist = true;
  private readonly storage: Storage | null;
  private readonly now: () => number;
  private readonly fixture: ReturnType<typeof fixtureName>;

  constructor(options: RuntimeOptions = {}) {
    this.storage = usableStorage(options.storage);
    this.now = options.now ?? Date.now;
    const search = options.search ?? (typeof location === "undefined" ? "" : location.search);
    this.fixture = fixtureName(new URLSearchParams(search).get("fixture"));
  }

  private load(): { fs: MemFs; workspace: MockWorkspace } {
    if (this.loaded) return this.loaded;
    let state: MockState | null = null;
    if (this.fixture === null) {
      try {
        const parsed: unknown = JSON.parse(this.storage?.getItem(MOCK_STORAGE_KEY) ?? "null");
        if (isMockState(parsed)) state = parsed;
      } catch {
        state = null;
      }
    } else {
      // A fixture page starts from the fixture on every load and never overwrites the saved library.
      this.persist = false;
    }
    const fresh = state === null;
    const fs = new MemFs(state ?? buildFixture(this.fixture ?? "demo", this.now()));
    this.loaded = { fs, workspace: new MockWorkspace(fs, this.now) };
    this.savedRevision = fresh ? -1 : fs.revision;
    this.save();
    return this.loaded;
  }

  get fs(): MemFs {
    return this.load().fs;
  }

  private save(): void {
    const fs = this.loaded?.fs;
    if (!fs || fs.revision === this.savedRevision) return;
    this.savedRevision = fs.revision;
    if (!this.persist || this.storage === null) return;
    try {
      this.storage.setItem(MOCK_STORAGE_KEY, JSON.stringify(fs.toState()));
    } catch {
      // Full or blocked storage: the simulation goes on in memory.
    }
  }

  /** One workspace call, logged, subject to holds and scripted failures, saved when it changed anything. */
  async call(method: string, args: unknown): Promise<unknown> {
    this.calls.push([method, args]);
    const gate = this.gates.get(method);
    if (gate) await gate;
    this.failIfScripted(method);
    const { workspace } = this.load();
    let answer: unknown;
    try {
      answer = structuredClone(workspace.dispatch(method, args));
    } finally {
      this.save();
    }
    const held = this.answerHolds.get(method);
    if (held) {
      this.answerHolds.delete(method);
      await held;
    }
    return answer;
  }

  /** Throws the scripted failure of a method, if one is left. */
  failIfScripted(method: string): void {
    const failure = this.failures.get(method);
    if (!failure) return;
    failure.times -= 1;
    if (failure.times <= 0) this.failures.delete(method);
    throw new BackendError(failure.code, `simulated failure of ${method}`);
  }

  failNext(method: string, code = "io", times = 1): void {
    this.failures.set(method, { code, times });
  }

  /** Holds every call of a method until the returned function is called. */
  hold(method: string): () => void {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => {
      release = resolve;
    });
    this.gates.set(method, gate);
    return () => {
      if (this.gates.get(method) === gate) this.gates.delete(method);
      release();
    };
  }

  /** The next call of a method does its work now but answers only when the returned function is called (a slow answer). */
  holdNextAnswer(method: string): () => void {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => {
      release = resolve;
    });
    this.answerHolds.set(method, gate);
    return release;
  }

  onChange(listener: ChangeListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private notify(paths: string[]): void {
    setTimeout(() => {
      for (const listener of [...this.listeners]) listener([...paths]);
    }, 0);
  }

  simulateExternalChange(paths: string[] = []): void {
    this.notify(paths);
  }

  /** Writes a file as another program would, creating the workspace folder if needed. */
  simulateExternalWrite(path: string, content: string): void {
    const { fs } = this.load();
    const normal = nfc(path);
    fs.mkdir("");
    fs.write(normal, content, this.now());
    this.save();
    this.notify([normal]);
  }

  /** Removes a file or a folder as another program would. */
  simulateExternalRemove(path: string): void {
    const { fs } = this.load();
    const normal = nfc(path);
    if (fs.isFile(normal)) fs.removeFile(normal);
    else if (normal !== "" && fs.isDir(normal)) fs.removeTree(normal);
    this.save();
    this.notify([normal]);
  }

  hooks() {
    return {
      calls: this.calls,
      failNext: (method: string, code?: string, times?: number) => this.failNext(method, code, times),
      hold: (method: string) => this.hold(method),
      holdNextAnswer: (method: string) => this.holdNextAnswer(method),
      simulateExternalChange: (paths?: string[]) => this.simulateExternalChange(paths),
      simulateExternalWrite: (path: string, content: string) => this.simulateExternalWrite(path, content),
      simulateExternalRemove: (path: string) => this.simulateExternalRemove(path),
    };
  }
}
