// One Autosave per open note: it saves the editor's text a moment after typing
// stops, guards every save with the content stamp of the version it started from,
// merges or keeps aside what another program wrote meanwhile, retries failures on a
// growing schedule, and mirrors unsaved text into local storage until it is saved.
import { isBackendError } from "../../shared/backend/errors.ts";
import { NoteDraftStore, pageStorage } from "./drafts.ts";
import { mergeThreeWay } from "./merge.ts";

export interface StoredNote {
  content: string;
  stamp: string;
}

export interface SaveAnswer {
  status: "saved" | "conflict";
  /** The saved record, or for a conflict the version on disk. */
  stored: StoredNote;
}

export interface AutosaveOptions {
  key: string;
  /** The record just read from disk. */
  stored: StoredNote;
  storage?: Storage | null;
  debounceMs?: number;
  /** While it answers true (an input method is composing), the debounce keeps waiting. */
  holdWhile?: () => boolean;
  /**
   * Writes `content` if the file still has `expectedStamp`. The autosave is passed so
   * that a queued save reads the note's path from its key when it runs, not when asked.
   */
  save: (content: string, expectedStamp: string, autosave: Autosave) => Promise<SaveAnswer>;
  merge?: (base: string, local: string, theirs: string) => string | null;
  onConflictCopy?: (theirs: StoredNote, autosave: Autosave) => unknown;
  onSaved?: (base: StoredNote, savedText: string, autosave: Autosave) => void;
  retryMs?: readonly number[];
  now?: () => number;
}

export const DEFAULT_DEBOUNCE_MS = 600;
export const DEFAULT_RETRY_MS: readonly number[] = [1000, 2000, 4000, 8000, 15000, 30000];
/** Conflicts in a row within one run before the run counts as failed. */
const MAX_CONFLICTS = 5;

export const NOTE_KEY_PREFIX = "note:";

export const noteKey = (path: string) => NOTE_KEY_PREFIX + path;

/** The note path of an autosave key, or null for a key of another kind. */
export function pathOfKey(key: string): string | null {
  return key.startsWith(NOTE_KEY_PREFIX) ? key.slice(NOTE_KEY_PREFIX.length) : null;
}

type Producer = () => string;

/** The kind of a failure: a command error's code, or null for anything else. */
const codeOf = (error: unknown): string | null => (isBackendError(error) ? error.code : null);
type Timer = ReturnType<typeof setTimeout>;

const registry = new Map<string, Autosave>();
/** Set for good once the application is quitting: a change is saved without the pause. */
let noPause = false;

export class Autosave {
  key: string;
  private opts: AutosaveOptions;
  private readonly storage: Storage | null;
  private base: StoredNote;
  private text: string;
  private producer: Producer | null = null;
  private dirty = false;
  private failed = false;
  /** What the last failed attempt threw, for a notice that names the reason. */
  private failure: unknown = null;
  private refs = 0;
  private epochCount = 0;
  private timer: Timer | null = null;
  private retryTimer: Timer | null = null;
  private attempt = 0;
  private running: Promise<void> | null = null;
  private again = false;
  private readonly listeners = new Set<(failed: boolean) => void>();
  private replace: ((text: string) => void) | null = null;
  private pendingExternal: StoredNote | null = null;
  private closingFlag = false;
  /** Disk stamps already kept as a conflict copy: a program that keeps rewriting the file gets one copy per version. */
  private readonly copied = new Set<string>();
  readonly restored: boolean = false;
  abandoned = false;

  constructor(options: AutosaveOptions) {
    this.opts = options;
    this.key = options.key;
    this.storage = options.storage === undefined ? pageStorage() : options.storage;
    this.base = { ...options.stored };
    this.text = options.stored.content;
    const draft = NoteDraftStore.read(this.storage, this.key);
    if (draft && draft.content !== options.stored.content) {
      // The draft wins; saving it against its own base merges or keeps aside whatever the file became.
      this.base = { content: draft.base, stamp: draft.baseStamp };
      this.text = draft.content;
      this.dirty = true;
      this.restored = true;
    } else if (draft) {
      NoteDraftStore.remove(this.storage, this.key);
    }
  }

  // -- reading -------------------------------------------------------------

  /** The local text; a pending producer runs first (it may throw). */
  get local(): string {
    return this.materialise();
  }

  /** The local text as last materialised, without running the producer. */
  get lastText(): string {
    return this.text;
  }

  get saving(): boolean {
    return this.running !== null;
  }

  get busy(): boolean {
    return this.running !== null || this.timer !== null || this.retryTimer !== null;
  }

  get isDirty(): boolean {
    return this.dirty;
  }

  /** Suspended by a trash or discard in flight: nothing is scheduled and a vanished file is not re-created. */
  get closing(): boolean {
    return this.closingFlag;
  }

  get epoch(): number {
    return this.epochCount;
  }

  get holders(): number {
    return this.refs;
  }

  get baseStamp(): string {
    return this.base.stamp;
  }

  /** The version last known to be on disk, which the local text is saved against. */
  get baseRecord(): StoredNote {
    return { ...this.base };
  }

  getFailed(): boolean {
    return this.failed;
  }

  /** While failed: what the last attempt threw (null for a run given up after conflicts). */
  getFailure(): unknown {
    return this.failed ? this.failure : null;
  }

  subscribe(listener: (failed: boolean) => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  // -- holders -------------------------------------------------------------

  update(options: Partial<Omit<AutosaveOptions, "key" | "stored">>): void {
    this.opts = { ...this.opts, ...options };
  }

  setReplaceHandler(handler: ((text: string) => void) | null): void {
    this.replace = handler;
  }

  acquire(): void {
    this.refs += 1;
    if (this.dirty && !this.busy) this.schedule(0);
  }

  release(): Promise<void> {
    this.refs = Math.max(0, this.refs - 1);
    if (this.refs === 0) this.replace = null;
    return this.flush();
  }

  /** The editor changed; the producer is run only when the text is needed. */
  markChanged(producer: Producer): void {
    if (this.abandoned) return;
    this.producer = producer;
    this.dirty = true;
    this.schedule();
  }

  change(text: string): void {
    if (this.abandoned) return;
    if (this.producer === null && text === this.text) return;
    this.producer = null;
    this.text = text;
    this.dirty = text !== this.base.content;
    this.mirror();
    if (this.dirty) {
      this.schedule();
    } else {
      this.clearTimer();
      this.maybeDispose();
    }
  }

  // -- saving --------------------------------------------------------------

  flush(): Promise<void> {
    if (this.abandoned) return Promise.resolve();
    this.clearTimer();
    if (this.running) {
      this.again = true;
      return this.running;
    }
    try {
      this.materialise();
    } catch (error) {
      this.serialiseFailed(error);
      return Promise.resolve();
    }
    if (!this.dirty) {
      // Nothing left to save (typed back to the saved text): no failure notice, no retry.
      this.clearRetry();
      if (this.failed) this.succeed(this.text);
      this.maybeDispose();
      return Promise.resolve();
    }
    this.clearRetry();
    this.epochCount += 1;
    const running = this.run().finally(() => {
      this.running = null;
      this.epochCount += 1;
      const pending = this.pendingExternal;
      this.pendingExternal = null;
      if (pending) this.external(pending);
      this.maybeDispose();
    });
    this.running = running;
    return running;
  }

  private async run(): Promise<void> {
    let conflicts = 0;
    do {
      this.again = false;
      let local: string;
      try {
        local = this.materialise();
      } catch (error) {
        this.serialiseFailed(error);
        return;
      }
      if (!this.dirty) return;
      const sentBase = this.base;
      let answer: SaveAnswer;
      try {
        answer = await this.opts.save(local, sentBase.stamp, this);
      } catch (error) {
        if (this.abandoned) return;
        console.error(`[autosave] saving ${this.key} failed`, error);
        this.fail(error);
        return;
      }
      if (this.abandoned) return;

      if (answer.status === "saved") {
        conflicts = 0;
        this.base = { content: local, stamp: answer.stored.stamp };
        // This very write coming back through the watcher is not news.
        if (this.pendingExternal?.stamp === answer.stored.stamp) this.pendingExternal = null;
        this.dirty = this.producer !== null || this.text !== this.base.content;
        this.mirror();
        this.succeed(local);
        continue;
      }

      conflicts += 1;
      this.pendingExternal = null;
      const theirs = { ...answer.stored };
      let current: string;
      try {
        current = this.materialise();
      } catch (error) {
        this.serialiseFailed(error);
        return;
      }
      const merged = (this.opts.merge ?? mergeThreeWay)(sentBase.content, current, theirs.content);
      if (merged === null) {
        if (!this.copied.has(theirs.stamp)) {
          try {
            await this.opts.onConflictCopy?.(theirs, this);
            this.copied.add(theirs.stamp);
          } catch (error) {
            if (this.abandoned) return;
            console.error(`[autosave] keeping the other version of ${this.key} failed`, error);
            this.fail(error);
            return;
          }
          if (this.abandoned) return;
        }
      } else if (merged !== current) {
        this.producer = null;
        this.text = merged;
        this.replace?.(merged);
      }
      this.base = theirs;
      this.dirty = this.producer !== null || this.text !== theirs.content;
      this.mirror();
      if (!this.dirty) {
        this.succeed(this.text);
      } else if (conflicts >= MAX_CONFLICTS) {
        this.fail();
        return;
      } else {
        this.again = true;
      }
    } while (this.again && !this.abandoned);
  }

  private succeed(savedText: string): void {
    this.attempt = 0;
    this.setFailed(false);
    this.opts.onSaved?.(this.base, savedText, this);
  }

  private fail(cause: unknown = null): void {
    if (this.abandoned) return;
    const delays = this.opts.retryMs ?? DEFAULT_RETRY_MS;
    const delay = delays[Math.min(this.attempt, delays.length - 1)] ?? 30000;
    this.attempt += 1;
    this.setFailed(true, cause);
    this.clearRetry();
    if (this.closingFlag) return;
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      void this.flush();
    }, delay);
  }

  private serialiseFailed(error: unknown): void {
    console.error(`[autosave] serialising ${this.key} failed`, error);
    this.fail(error);
  }

  private setFailed(failed: boolean, cause: unknown = null): void {
    const news = this.failed !== failed || (failed && codeOf(this.failure) !== codeOf(cause));
    this.failed = failed;
    this.failure = cause;
    // A failure of another kind while still failing is news too: the notice names its reason.
    if (!news) return;
    for (const listener of [...this.listeners]) listener(failed);
  }

  // -- outside versions ----------------------------------------------------

  external(stored: StoredNote): void {
    if (this.abandoned || stored.stamp === this.base.stamp) return;
    if (this.dirty || this.running) {
      this.pendingExternal = { ...stored };
      if (this.dirty && !this.busy) this.schedule(0);
      return;
    }
    const shown = this.text;
    this.base = { ...stored };
    this.text = stored.content;
    this.mirror();
    if (stored.content !== shown) this.replace?.(stored.content);
  }

  // -- keys and endings ----------------------------------------------------

  rekey(key: string): void {
    if (key === this.key) return;
    const old = this.key;
    NoteDraftStore.move(this.storage, old, key);
    if (registry.get(old) === this) registry.delete(old);
    registry.set(key, this);
    this.key = key;
    // A stale draft left at the new key by an earlier note must not outlive this one.
    if (!this.abandoned) this.mirror();
  }

  /** Before a trash or discard: no timer may fire a save that would re-create the note. */
  suspend(): void {
    this.closingFlag = true;
    this.clearTimer();
    this.clearRetry();
  }

  /** The trash or discard did not happen: saving goes on. */
  resume(): void {
    if (!this.closingFlag) return;
    this.closingFlag = false;
    if (!this.abandoned && (this.dirty || this.failed) && !this.busy) this.schedule(0);
  }

  /** The note is gone (trashed or discarded): nothing more is saved, and its draft goes with it. */
  abandon(): void {
    this.abandoned = true;
    this.clearTimer();
    this.clearRetry();
    this.dirty = false;
    this.producer = null;
    this.pendingExternal = null;
    this.setFailed(false);
    NoteDraftStore.remove(this.storage, this.key);
    if (registry.get(this.key) === this) registry.delete(this.key);
  }

  // -- internals -----------------------------------------------------------

  private materialise(): string {
    const producer = this.producer;
    if (producer === null) return this.text;
    const text = producer();
    if (this.producer === producer) this.producer = null;
    this.text = text;
    this.dirty = this.producer !== null || text !== this.base.content;
    this.mirror();
    return text;
  }

  private mirror(): void {
    if (this.abandoned) return;
    if (this.text !== this.base.content) {
      NoteDraftStore.write(this.storage, this.key, {
        content: this.text,
        baseStamp: this.base.stamp,
        base: this.base.content,
        at: (this.opts.now ?? Date.now)(),
      });
    } else {
      NoteDraftStore.remove(this.storage, this.key);
    }
  }

  private schedule(delay = noPause ? 0 : this.opts.debounceMs ?? DEFAULT_DEBOUNCE_MS): void {
    if (this.abandoned || this.closingFlag) return;
    this.clearTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      if (this.opts.holdWhile?.()) this.schedule();
      else void this.flush();
    }, delay);
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private clearRetry(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  private maybeDispose(): void {
    if (this.refs > 0 || this.dirty || this.busy) return;
    if (registry.get(this.key) === this) registry.delete(this.key);
  }
}

/** The autosave of the options' key: the registered one, told of the record just read, or a new one. */
export function acquireAutosave(options: AutosaveOptions): Autosave {
  const existing = registry.get(options.key);
  if (existing) {
    const { key: _key, stored, ...rest } = options;
    existing.update(rest);
    existing.external(stored);
    return existing;
  }
  const autosave = new Autosave(options);
  registry.set(autosave.key, autosave);
  return autosave;
}

/**
 * A note whose file cannot be read as text any more may still have unsaved text
 * here: in a live autosave (a save still failing), or as the draft of a page that
 * went away before it was saved. Answers the version that text was written on,
 * which the note page opens with: the autosave then shows the unsaved text and
 * its first save keeps it beside the note. Null when nothing unsaved is kept.
 */
export function unsavedBase(key: string, storage: Storage | null = pageStorage()): StoredNote | null {
  const live = registry.get(key);
  if (live) return live.isDirty ? live.baseRecord : null;
  const draft = NoteDraftStore.read(storage, key);
  return draft ? { content: draft.base, stamp: draft.baseStamp } : null;
}

export function listAutosaves(): Autosave[] {
  return [...registry.values()];
}

/** Starts every pending save; settles when all have, or after `limitMs`, whichever is first. */
export async function flushAllAutosaves(limitMs = 2000): Promise<void> {
  let timer: Timer | null = null;
  const limit = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, limitMs);
  });
  try {
    await Promise.race([Promise.allSettled(listAutosaves().map((autosave) => autosave.flush())), limit]);
  } finally {
    if (timer !== null) clearTimeout(timer);
  }
}

/**
 * The application is about to end while keys may still arrive: from now on every change
 * is saved at once (one save at a time, the next taking all that came meanwhile), so what
 * reached the page is on disk however soon the process ends.
 */
export function saveChangesAtOnce(): void {
  noPause = true;
}

/** For tests: forgets every registered autosave, and a quit's saving at once. */
export function clearAutosaves(): void {
  registry.clear();
  noPause = false;
}
