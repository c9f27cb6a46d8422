import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  acquireAutosave, type AutosaveOptions, clearAutosaves, flushAllAutosaves, listAutosaves, type SaveAnswer,
  type StoredNote,
} from "../../main/autosave/autosave.ts";
import { DRAFT_PREFIX, draftJson, NoteDraftStore, resetDraftWarning } from "../../main/autosave/drafts.ts";
import { mergeThreeWay } from "../../main/autosave/merge.ts";
import { MemoryStorage } from "./support/memory-storage.ts";

describe("mergeThreeWay", () => {
  it.each([
    ["theirs equals local", "a\n", "a b\n", "a b\n", "a b\n"],
    ["theirs blank keeps local", "a\n", "a b\n", "  \n", "a b\n"],
    ["local blank takes theirs", "a\n", "\n", "a c\n", "a c\n"],
    ["empty base: both kept, a blank line between", "", "mine\n", "  theirs\n", "mine\n\ntheirs\n"],
    ["append with a final line feed", "# T\n\nHello\n", "# T\n\nHello world\n", "# T\n\nHello\n\nappended elsewhere\n",
      "# T\n\nHello world\n\nappended elsewhere\n"],
    ["append without a final line feed", "one", "one two", "one\nthree", "one two\nthree"],
    ["local's trailing spaces go before the tail", "a\n", "a b  ", "a\nc", "a b\nc"],
    ["local already ends with the tail", "a\n", "a b\nc\n", "a\nc\n", "a b\nc\n"],
    ["blank tail", "a\n", "a b\n", "a\n\n  \n", "a b\n"],
    ["local equal to base adopts theirs", "a\nb\n", "a\nb\n", "x\nb\n", "x\nb\n"],
    ["both edited the same line", "a\nb\n", "a\nB mine\n", "a\nB theirs\n", null],
    ["theirs rewrote the start", "start\nend\n", "start\nend more\n", "begin\nend\n", null],
    ["words added to the shared last line are an edit, not an append", "# T\n\nHello\n", "# T\n\nHello world\n",
      "# T\n\nHello there\n", null],
    ["an append after the last line's trailing spaces", "a  \n", "a b\n", "a  \nc\n", "a b\n  \nc\n"],
  ])("%s", (_name, base, local, theirs, expected) => {
    expect(mergeThreeWay(base, local, theirs)).toBe(expected);
  });
});

describe("NoteDraftStore", () => {
  const good = { content: "c", baseStamp: "s", base: "b", at: 1 };

  it("stores a draft as the object's own JSON, byte for byte", () => {
    const texts = ["", "plain", "a\n\nb\r\n\tc", 'quote " and \\ slash', "\u0000\u0001\u001f\u007f\b\f",
      "lone \ud800 and \udfff, pair \ud83d\ude00", "\u2028\u2029 中文 café", "</script><!--"];
    const ats = [0, -0, 1, 1.5, 1734270000000, 1e21, Number.MAX_SAFE_INTEGER + 2, Number.NaN];
    const storage = new MemoryStorage();
    texts.forEach((content, i) => {
      const draft = { content, baseStamp: texts[(i + 3) % texts.length]!, base: texts[(i + 5) % texts.length]!, at: ats[i]! };
      expect(draftJson(draft)).toBe(JSON.stringify(draft));
      NoteDraftStore.write(storage, "note:a.md", draft);
      expect(storage.getItem(`${DRAFT_PREFIX}note:a.md`)).toBe(JSON.stringify(draft));
    });
  });

  it.each([
    ["not JSON", "{oops"],
    ["not an object", "42"],
    ["missing base", JSON.stringify({ content: "c", baseStamp: "s", at: 1 })],
    ["content not a string", JSON.stringify({ ...good, content: 3 })],
    ["at not a number", JSON.stringify({ ...good, at: "1" })],
  ])("%s counts as no draft", (_name, raw) => {
    const storage = new MemoryStorage();
    storage.setItem(`${DRAFT_PREFIX}note:a.md`, raw);
    expect(NoteDraftStore.read(storage, "note:a.md")).toBeNull();
  });

  it("reads a good record, moves it, and survives storage that throws", () => {
    const storage = new MemoryStorage();
    NoteDraftStore.write(storage, "note:a.md", good);
    NoteDraftStore.move(storage, "note:a.md", "note:b.md");
    expect(NoteDraftStore.read(storage, "note:a.md")).toBeNull();
    expect(NoteDraftStore.read(storage, "note:b.md")).toEqual(good);
    const broken = {
      getItem: () => { throw new Error("denied"); },
      setItem: () => { throw new Error("denied"); },
      removeItem: () => { throw new Error("denied"); },
      key: () => { throw new Error("denied"); },
      length: 1,
    } as unknown as Storage;
    expect(NoteDraftStore.read(broken, "note:a.md")).toBeNull();
    expect(() => NoteDraftStore.remove(broken, "note:a.md")).not.toThrow();
    expect(() => NoteDraftStore.removeUnder(broken, "a")).not.toThrow();
  });

  it("logs a draft that cannot be stored once", () => {
    resetDraftWarning();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const storage = new MemoryStorage();
    storage.full = true;
    expect(NoteDraftStore.write(storage, "note:a.md", good)).toBe(false);
    expect(NoteDraftStore.write(storage, "note:b.md", good)).toBe(false);
    expect(warn.mock.calls.filter((call) => call[0] === "[autosave] draft not stored")).toHaveLength(1);
  });
});

// ---------------------------------------------------------------------------

interface Script {
  /** Answers for the next saves, in order; a function is called with the content. */
  answers: ((content: string, expected: string) => SaveAnswer | Promise<SaveAnswer>)[];
  calls: { content: string; expected: string; at: number }[];
}

const T0 = Date.UTC(2025, 0, 1);

function scripted(): Script {
  return { answers: [], calls: [] };
}

let stampCounter = 0;
const saved = (content: string): SaveAnswer => ({ status: "saved", stored: { content, stamp: `s${++stampCounter}` } });
const conflict = (stored: StoredNote): SaveAnswer => ({ status: "conflict", stored });
const ioError = () => {
  throw new Error("io");
};

function setup(script: Script, options: Partial<AutosaveOptions> = {}, stored: StoredNote = { content: "a\n", stamp: "s0" }) {
  const storage = (options.storage as MemoryStorage | undefined) ?? new MemoryStorage();
  const replaced: string[] = [];
  const autosave = acquireAutosave({
    key: "note:A.md",
    stored,
    storage,
    save: async (content, expected) => {
      script.calls.push({ content, expected, at: Date.now() - T0 });
      const answer = script.answers.shift() ?? saved;
      return answer(content, expected);
    },
    ...options,
  });
  autosave.setReplaceHandler((text) => replaced.push(text));
  autosave.acquire();
  return { autosave, storage, replaced };
}

const draftOf = (storage: Storage, key = "note:A.md") => NoteDraftStore.read(storage, key);

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  clearAutosaves();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("Autosave: when it saves", () => {
  it("saves nothing while typing steadily, once 600 ms after the last change", async () => {
    const script = scripted();
    const { autosave } = setup(script);
    let text = "a\n";
    for (let ms = 0; ms < 10_000; ms += 100) {
      text += "x";
      const now = text;
      autosave.markChanged(() => now);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(script.calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(499);
    expect(script.calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(script.calls.map((call) => call.content)).toEqual([text]);
    expect(autosave.isDirty).toBe(false);
  });

  it("holds the debounce while composing, and serialises only when saving", async () => {
    const script = scripted();
    let composing = true;
    const produce = vi.fn(() => "a\n漢字");
    const { autosave } = setup(script, { holdWhile: () => composing });
    autosave.markChanged(produce);
    await vi.advanceTimersByTimeAsync(5000);
    expect(script.calls).toHaveLength(0);
    expect(produce).not.toHaveBeenCalled();
    composing = false;
    await vi.advanceTimersByTimeAsync(600);
    expect(script.calls.map((call) => call.content)).toEqual(["a\n漢字"]);
    expect(produce).toHaveBeenCalledTimes(1);
  });

  it("retries after 1, 2, 4, 8, 15 and 30 s, then every 30 s; one success resets the schedule", async () => {
    const script = scripted();
    script.answers.push(...Array.from({ length: 7 }, () => ioError));
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { autosave, storage } = setup(script);
    const failures: boolean[] = [];
    autosave.subscribe((failed) => failures.push(failed));
    autosave.change("a\nb\n");
    await vi.advanceTimersByTimeAsync(600 + 120_000);
    expect(script.calls.map((call) => call.at - 600)).toEqual([0, 1000, 3000, 7000, 15_000, 30_000, 60_000, 90_000]);
    expect(autosave.getFailed()).toBe(false);
    expect(failures).toEqual([true, false]);
    expect(errors).toHaveBeenCalledWith("[autosave] saving note:A.md failed", expect.any(Error));
    expect(draftOf(storage)).toBeNull();
    // A new failure starts the schedule again at 1 s.
    script.answers.push(ioError);
    autosave.change("a\nb\nc\n");
    await vi.advanceTimersByTimeAsync(600);
    const failedAt = Date.now() - T0;
    await vi.advanceTimersByTimeAsync(1000);
    expect(script.calls.at(-1)!.at).toBe(failedAt + 1000);
  });

  it("keeps the text in a draft while failing and drops it once saved", async () => {
    const script = scripted();
    script.answers.push(ioError);
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { autosave, storage } = setup(script);
    autosave.markChanged(() => "a\nnew\n");
    await vi.advanceTimersByTimeAsync(600);
    expect(draftOf(storage)).toEqual({ content: "a\nnew\n", baseStamp: "s0", base: "a\n", at: T0 + 600 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(draftOf(storage)).toBeNull();
    expect(autosave.lastText).toBe("a\nnew\n");
  });

  it("goes round again when asked during a save, and a serialiser error is logged and retried", async () => {
    const script = scripted();
    let release!: () => void;
    script.answers.push((content) => new Promise((resolve) => {
      release = () => resolve({ status: "saved", stored: { content, stamp: "first" } });
    }));
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { autosave } = setup(script);
    autosave.change("a\n1\n");
    await vi.advanceTimersByTimeAsync(600);
    autosave.markChanged(() => "a\n12\n");
    const second = autosave.flush();
    release();
    await second;
    expect(script.calls.map((call) => call.content)).toEqual(["a\n1\n", "a\n12\n"]);
    expect(script.calls[1]!.expected).toBe("first");

    let broken = true;
    autosave.markChanged(() => {
      if (broken) throw new Error("cannot serialise");
      return "a\n123\n";
    });
    await vi.advanceTimersByTimeAsync(600);
    expect(errors).toHaveBeenCalledWith("[autosave] serialising note:A.md failed", expect.any(Error));
    expect(autosave.getFailed()).toBe(true);
    broken = false;
    await vi.advanceTimersByTimeAsync(1000);
    expect(script.calls.at(-1)!.content).toBe("a\n123\n");
    expect(autosave.getFailed()).toBe(false);
  });

  it("flushAllAutosaves gives a hanging save two seconds", async () => {
    const script = scripted();
    script.answers.push(() => new Promise(() => {}));
    const { autosave } = setup(script);
    autosave.change("a\nb\n");
    let done = false;
    void flushAllAutosaves().then(() => {
      done = true;
    });
    await vi.advanceTimersByTimeAsync(1999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
    expect(script.calls).toHaveLength(1);
  });
});

describe("Autosave: other versions", () => {
  it("merges an append made elsewhere and saves the merge against the disk's stamp", async () => {
    const script = scripted();
    const theirs = { content: "a\n\nappended elsewhere\n", stamp: "d1" };
    script.answers.push(() => conflict(theirs));
    const copies: StoredNote[] = [];
    const { autosave, replaced } = setup(script, { onConflictCopy: (other) => copies.push(other) });
    autosave.change("a mine\n");
    await vi.advanceTimersByTimeAsync(600);
    expect(replaced).toEqual(["a mine\n\nappended elsewhere\n"]);
    expect(script.calls.map((call) => [call.content, call.expected])).toEqual([
      ["a mine\n", "s0"],
      ["a mine\n\nappended elsewhere\n", "d1"],
    ]);
    expect(copies).toEqual([]);
    expect(autosave.isDirty).toBe(false);
  });

  it("keeps an irreconcilable version as a copy and saves the local text over the file", async () => {
    const script = scripted();
    const theirs = { content: "b theirs\n", stamp: "d1" };
    script.answers.push(() => conflict(theirs));
    const copies: StoredNote[] = [];
    const { autosave, replaced } = setup(script, { onConflictCopy: (other) => copies.push(other) });
    autosave.change("b mine\n");
    await vi.advanceTimersByTimeAsync(600);
    expect(copies).toEqual([theirs]);
    expect(replaced).toEqual([]);
    expect(script.calls.at(-1)).toMatchObject({ content: "b mine\n", expected: "d1" });
  });

  it("counts five conflicts in a row as a failure", async () => {
    const script = scripted();
    let disk = 0;
    const rewrite = () => conflict({ content: `other ${++disk}\n`, stamp: `d${disk}` });
    script.answers.push(...Array.from({ length: 5 }, () => rewrite));
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { autosave } = setup(script, { onConflictCopy: () => {} });
    autosave.change("mine\n");
    await vi.advanceTimersByTimeAsync(600);
    expect(script.calls).toHaveLength(5);
    expect(autosave.getFailed()).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(script.calls.at(-1)).toMatchObject({ content: "mine\n", expected: "d5" });
    expect(autosave.getFailed()).toBe(false);
  });

  it("keeps one copy per disk version when a program keeps writing the same text back", async () => {
    const script = scripted();
    const theirs = { content: "their text\n", stamp: "d1" };
    const copies: StoredNote[] = [];
    const { autosave } = setup(script, { onConflictCopy: (other) => copies.push(other) });
    for (const typed of ["mine 1\n", "mine 2\n", "mine 3\n"]) {
      script.answers.push(() => conflict(theirs));
      autosave.change(typed);
      await vi.advanceTimersByTimeAsync(600);
    }
    expect(copies).toHaveLength(1);
    expect(script.calls.filter((call) => call.expected === "d1").map((call) => call.content))
      .toEqual(["mine 1\n", "mine 2\n", "mine 3\n"]);
  });

  it("drops an outside version that is its own write coming back", async () => {
    const script = scripted();
    let release!: () => void;
    script.answers.push((content) => new Promise((resolve) => {
      release = () => resolve({ status: "saved", stored: { content, stamp: "own" } });
    }));
    const { autosave, replaced } = setup(script);
    autosave.change("a\nb\n");
    await vi.advanceTimersByTimeAsync(600);
    autosave.external({ content: "a\nb\n", stamp: "own" });
    release();
    await vi.advanceTimersByTimeAsync(0);
    autosave.external({ content: "a\nb\n", stamp: "own" });
    await vi.advanceTimersByTimeAsync(5000);
    expect(script.calls).toHaveLength(1);
    expect(replaced).toEqual([]);
  });

  it("adopts an outside version while clean, and merges it when dirty", async () => {
    const script = scripted();
    const { autosave, replaced, storage } = setup(script);
    autosave.external({ content: "a\nfrom disk\n", stamp: "d1" });
    expect(replaced).toEqual(["a\nfrom disk\n"]);
    expect(script.calls).toHaveLength(0);

    autosave.change("a\nfrom disk\nmine\n");
    autosave.external({ content: "", stamp: "d2" });
    script.answers.push(() => conflict({ content: "", stamp: "d2" }));
    await vi.advanceTimersByTimeAsync(600);
    expect(script.calls.map((call) => [call.content, call.expected])).toEqual([
      ["a\nfrom disk\nmine\n", "d1"],
      ["a\nfrom disk\nmine\n", "d2"],
    ]);
    expect(draftOf(storage)).toBeNull();
  });

  it("restores a draft that differs from the file and saves it against the draft's base", async () => {
    const storage = new MemoryStorage();
    NoteDraftStore.write(storage, "note:A.md", { content: "a\nunsaved\n", baseStamp: "s0", base: "a\n", at: 1 });
    const script = scripted();
    script.answers.push(() => conflict({ content: "a\n\nadded by capture\n", stamp: "d1" }));
    const { autosave } = setup(script, { storage }, { content: "a\n\nadded by capture\n", stamp: "d1" });
    expect(autosave.restored).toBe(true);
    expect(autosave.lastText).toBe("a\nunsaved\n");
    await vi.advanceTimersByTimeAsync(0);
    expect(script.calls.map((call) => [call.content, call.expected])).toEqual([
      ["a\nunsaved\n", "s0"],
      ["a\nunsaved\n\nadded by capture\n", "d1"],
    ]);
    expect(draftOf(storage)).toBeNull();
  });

  it("drops a draft equal to the file", () => {
    const storage = new MemoryStorage();
    NoteDraftStore.write(storage, "note:A.md", { content: "a\n", baseStamp: "old", base: "", at: 1 });
    const { autosave } = setup(scripted(), { storage });
    expect(autosave.restored).toBe(false);
    expect(draftOf(storage)).toBeNull();
  });

  it("hands a reopened note's record to the waiting autosave", async () => {
    const script = scripted();
    script.answers.push(ioError, ioError);
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { autosave } = setup(script);
    autosave.change("a\nmine\n");
    await vi.advanceTimersByTimeAsync(600);
    await autosave.release();
    expect(listAutosaves()).toEqual([autosave]);
    const reopened: string[] = [];
    const again = acquireAutosave({
      key: "note:A.md",
      stored: { content: "a\n", stamp: "s0" },
      save: async (content, expected) => {
        reopened.push(`${content}@${expected}`);
        return saved(content);
      },
    });
    expect(again).toBe(autosave);
    expect(again.lastText).toBe("a\nmine\n");
    await vi.advanceTimersByTimeAsync(2000);
    expect(reopened).toEqual(["a\nmine\n@s0"]);
    expect(autosave.isDirty).toBe(false);
    expect(listAutosaves()).toEqual([]);
  });
});
