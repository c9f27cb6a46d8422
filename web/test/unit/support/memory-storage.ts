// A Storage in memory; `full` makes every write throw as a full local storage
// does, and `writes` counts the writes that went through.
export class MemoryStorage implements Storage {
  readonly items = new Map<string, string>();
  full = false;
  writes = 0;
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    if (this.full) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    this.writes += 1;
    this.items.set(key, value);
  }
}
