// The simulated workspace's file system: files by workspace path, folders that
// exist without files, and the root's own existence. Paths are NFC and use "/".
export interface FileRecord {
  /** Text for notes; for pictures the bytes as a string of byte values, one character per byte. */
  content: string;
  mtime: number;
}

export interface MockState {
  v: 1;
  root: string;
  rootExists: boolean;
  files: Record<string, FileRecord>;
  dirs: string[];
  settingsRaw: string | null;
}

const within = (path: string, folder: string) => folder === "" || path === folder || path.startsWith(`${folder}/`);

export class MemFs {
  readonly files = new Map<string, FileRecord>();
  readonly dirs = new Set<string>();
  root: string;
  rootExists: boolean;
  settingsRaw: string | null;
  /** Grows with every change, so callers can tell whether an operation changed anything. */
  revision = 0;
  private folderCache: Set<string> | null = null;

  constructor(state: MockState) {
    this.root = state.root;
    this.rootExists = state.rootExists;
    this.settingsRaw = state.settingsRaw;
    for (const [path, record] of Object.entries(state.files)) this.files.set(path, { ...record });
    for (const dir of state.dirs) this.dirs.add(dir);
  }

  toState(): MockState {
    return {
      v: 1,
      root: this.root,
      rootExists: this.rootExists,
      files: Object.fromEntries(this.files),
      dirs: [...this.dirs],
      settingsRaw: this.settingsRaw,
    };
  }

  private changed(): void {
    this.folderCache = null;
    this.revision += 1;
  }

  writeSettings(text: string): void {
    this.settingsRaw = text;
    this.revision += 1;
  }

  /** Every folder: listed ones and the ancestors of files and listed folders. */
  folders(): Set<string> {
    if (this.folderCache) return this.folderCache;
    const out = new Set<string>();
    const addAncestors = (path: string, self: boolean) => {
      const parts = path.split("/");
      for (let length = self ? parts.length : parts.length - 1; length > 0; length -= 1) {
        const folder = parts.slice(0, length).join("/");
        if (out.has(folder)) break;
        out.add(folder);
      }
    };
    for (const dir of this.dirs) addAncestors(dir, true);
    for (const path of this.files.keys()) addAncestors(path, false);
    this.folderCache = out;
    return out;
  }

  isDir(path: string): boolean {
    if (!this.rootExists) return false;
    return path === "" || this.folders().has(path);
  }

  isFile(path: string): boolean {
    return this.rootExists && this.files.has(path);
  }

  exists(path: string): boolean {
    return this.isFile(path) || this.isDir(path);
  }

  /** Names directly inside a folder. */
  list(folder: string): string[] {
    const names = new Set<string>();
    const prefix = folder === "" ? "" : `${folder}/`;
    const take = (path: string) => {
      if (!path.startsWith(prefix) || path === folder) return;
      names.add(path.slice(prefix.length).split("/")[0] as string);
    };
    for (const path of this.files.keys()) take(path);
    for (const dir of this.folders()) take(dir);
    return [...names];
  }

  read(path: string): FileRecord | undefined {
    return this.rootExists ? this.files.get(path) : undefined;
  }

  write(path: string, content: string, mtime = Date.now()): void {
    this.files.set(path, { content, mtime });
    this.changed();
  }

  mkdir(path: string): void {
    this.rootExists = true;
    if (path !== "") this.dirs.add(path);
    this.changed();
  }

  /** Removes a file; its folder keeps existing. */
  removeFile(path: string): void {
    this.files.delete(path);
    const parent = path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "";
    if (parent !== "") this.dirs.add(parent);
    this.changed();
  }

  /** Removes a folder with everything below it; its parent keeps existing. */
  removeTree(folder: string): void {
    for (const path of [...this.files.keys()]) if (within(path, folder)) this.files.delete(path);
    for (const dir of [...this.dirs]) if (within(dir, folder)) this.dirs.delete(dir);
    const parent = folder.includes("/") ? folder.slice(0, folder.lastIndexOf("/")) : "";
    if (parent !== "") this.dirs.add(parent);
    this.changed();
  }

  /** Moves a file or a folder tree to a new path; the source's parent keeps existing. */
  move(from: string, to: string): void {
    const rebase = (path: string) => to + path.slice(from.length);
    for (const [path, record] of [...this.files]) {
      if (within(path, from)) {
        this.files.delete(path);
        this.files.set(rebase(path), record);
      }
    }
    const wasFolder = this.folders().has(from);
    for (const dir of [...this.dirs]) {
      if (within(dir, from)) {
        this.dirs.delete(dir);
        this.dirs.add(rebase(dir));
      }
    }
    if (wasFolder) this.dirs.add(to);
    const parent = from.includes("/") ? from.slice(0, from.lastIndexOf("/")) : "";
    if (parent !== "") this.dirs.add(parent);
    this.changed();
  }
}
