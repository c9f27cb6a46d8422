// Replays the shared table of workspace operations against the simulated workspace.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { BackendError } from "../../shared/backend/errors.ts";
import { MOCK_ROOT } from "../../shared/mock/fixtures.ts";
import { MemFs, type MockState } from "../../shared/mock/mem-fs.ts";
import { MockWorkspace } from "../../shared/mock/workspace.ts";

interface Step {
  op: string;
  args?: unknown;
  result?: unknown;
  match?: unknown;
  error?: { code: string; message?: string; mockMessage?: string; nativeMessage?: string };
}

interface Case {
  name: string;
  workspace?: {
    missing?: boolean;
    files?: Record<string, string | { content?: string; base64?: string; mtime?: number }>;
    dirs?: string[];
    state?: unknown;
    settings?: string;
  };
  steps: Step[];
}

const table = JSON.parse(
  readFileSync(new URL("../../../tests/cases/workspace-ops.json", import.meta.url), "utf8"),
) as { cases: Case[] };

const START = 1_750_000_000_000;

function buildState(workspace: Case["workspace"] = {}): MockState {
  const files: MockState["files"] = {};
  for (const [path, file] of Object.entries(workspace.files ?? {})) {
    if (typeof file === "string") files[path] = { content: file, mtime: START };
    else {
      const content = file.base64 !== undefined ? Buffer.from(file.base64, "base64").toString("latin1") : file.content ?? "";
      files[path] = { content, mtime: file.mtime ?? START };
    }
  }
  if (workspace.state !== undefined) {
    files[".quillmere/state.json"] = { content: `${JSON.stringify(workspace.state, null, 2)}\n`, mtime: START };
  }
  return {
    v: 1,
    root: MOCK_ROOT,
    rootExists: !workspace.missing,
    files,
    dirs: workspace.dirs ?? [],
    settingsRaw: workspace.settings ?? null,
  };
}

/** Replaces "$ref:" values in arguments. */
function substitute(value: unknown, saved: Map<string, unknown>): unknown {
  if (typeof value === "string" && value.startsWith("$ref:")) return saved.get(value.slice(5));
  if (Array.isArray(value)) return value.map((item) => substitute(item, saved));
  if (typeof value === "object" && value !== null) {
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, substitute(item, saved)]));
  }
  return value;
}

/** Compares an actual value with an expected one; `partial` compares only the keys given. */
function compare(actual: unknown, expected: unknown, partial: boolean, saved: Map<string, unknown>, where: string): void {
  if (typeof expected === "string" && expected.startsWith("$save:")) {
    saved.set(expected.slice(6), actual);
    return;
  }
  if (typeof expected === "string" && expected.startsWith("$ref:")) {
    expect(actual, where).toEqual(saved.get(expected.slice(5)));
    return;
  }
  if (Array.isArray(expected)) {
    expect(Array.isArray(actual), `${where} is a list`).toBe(true);
    expect((actual as unknown[]).length, `${where} length`).toBe(expected.length);
    expected.forEach((item, index) => compare((actual as unknown[])[index], item, partial, saved, `${where}[${index}]`));
    return;
  }
  if (typeof expected === "object" && expected !== null) {
    expect(typeof actual === "object" && actual !== null, `${where} is an object`).toBe(true);
    const record = actual as Record<string, unknown>;
    if (!partial) expect(Object.keys(record).sort(), `${where} keys`).toEqual(Object.keys(expected).sort());
    for (const [key, item] of Object.entries(expected)) compare(record[key], item, partial, saved, `${where}.${key}`);
    return;
  }
  expect(actual, where).toEqual(expected);
}

describe("workspace operations (shared case table)", () => {
  it.each(table.cases.map((entry) => [entry.name, entry] as const))("%s", (_name, entry) => {
    let clock = START;
    const workspace = new MockWorkspace(new MemFs(buildState(entry.workspace)), () => (clock += 1000));
    const saved = new Map<string, unknown>();
    entry.steps.forEach((step, index) => {
      const where = `step ${index + 1} (${step.op})`;
      const args = "args" in step ? substitute(step.args, saved) : undefined;
      let outcome: { value: unknown } | { error: unknown };
      try {
        outcome = { value: workspace.dispatch(step.op, args) };
      } catch (error) {
        outcome = { error };
      }
      if (step.error) {
        expect("error" in outcome, `${where} fails`).toBe(true);
        const error = (outcome as { error: unknown }).error;
        expect(error, where).toBeInstanceOf(BackendError);
        expect((error as BackendError).code, `${where} code`).toBe(step.error.code);
        const message = step.error.mockMessage ?? step.error.message;
        if (message !== undefined) {
          expect((error as BackendError).message, `${where} message`).toBe(message.replaceAll("{root}", MOCK_ROOT));
        }
        return;
      }
      if ("error" in outcome) throw new Error(`${where} failed: ${String(outcome.error)}`);
      if ("result" in step) compare(outcome.value, step.result, false, saved, where);
      if ("match" in step) compare(outcome.value, step.match, true, saved, where);
    });
  });
});
