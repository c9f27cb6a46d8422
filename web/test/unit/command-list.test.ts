// @vitest-environment jsdom
// Checks the page's side of the command contract against tests/cases/commands.json,
// the one list the host's tables are checked against too.
import { describe, expect, it } from "vitest";
import shimSource from "../../../app/gtk/bridge_shim.js?raw";
import commandList from "../../../tests/cases/commands.json";
import { APPLICATION_METHODS, toCommandName, WORKSPACE_METHODS } from "../../shared/backend/backend.ts";
import type { QmBridge } from "../../shared/backend/bridge.ts";

const commands = commandList.commands;
const withMethod = commands.filter((entry): entry is typeof entry & { method: string } => entry.method !== null);

describe("the command list", () => {
  it("has the workspace methods in their fixed order", () => {
    expect([...WORKSPACE_METHODS]).toEqual(withMethod.filter((entry) => entry.feature === "workspace").map((entry) => entry.method));
  });

  it("has exactly the application methods", () => {
    const listed = withMethod.filter((entry) => entry.feature !== "workspace").map((entry) => entry.method);
    expect([...APPLICATION_METHODS].sort()).toEqual(listed.sort());
  });

  it.each(withMethod.map((entry) => [entry.method, entry.command]))("%s is sent as %s", (method, command) => {
    expect(toCommandName(method)).toBe(command);
  });

  it("answers every workspace command from the simulated workspace in the fake host, and nothing else", async () => {
    await import("../fake-host/fake-host.ts");
    const bridge = (window as unknown as { __QM_BRIDGE__: QmBridge }).__QM_BRIDGE__;
    for (const entry of commands) {
      const outcome = await bridge.invoke(entry.command, { args: {} }).then(
        (value) => ({ value }),
        (error: { code: string }) => ({ code: error.code }),
      );
      if (entry.feature === "workspace") {
        // Answered by the simulated workspace: a value, or one of its refusals, never "unknown_method".
        expect(outcome, entry.command).not.toEqual({ value: null });
        expect(outcome, entry.command).not.toEqual({ code: "unknown_method" });
      } else {
        expect(outcome, entry.command).toEqual({ value: null });
      }
    }
  });
});

// The host's start-up script, run against a window of its own so the marker it
// freezes is not this page's: each of its methods, called once, sends the
// built-in the list names for it.
describe("the built-ins", () => {
  type Posted = { kind: string; name: string };

  // The host answers through the rejection's message, as the engine delivers it.
  const answered = (text: string) => Promise.reject(new Error(text));

  function loadShim(reply: () => Promise<unknown> = () => answered(JSON.stringify({ ok: 1 }))): {
    bridge: Record<string, unknown>;
    posted: Posted[];
  } {
    const posted: Posted[] = [];
    const qm = {
      postMessage: (message: Posted) => {
        posted.push({ kind: message.kind, name: message.name });
        return reply();
      },
    };
    const fakeWindow: Record<string, unknown> = { webkit: { messageHandlers: { qm } } };
    const shim = new Function("window", `return (\n${shimSource}\n);`)(fakeWindow) as (label: string) => void;
    shim("main");
    return { bridge: fakeWindow.__QM_BRIDGE__ as Record<string, unknown>, posted };
  }

  it("are sent by the page's methods exactly as the list says", async () => {
    const { bridge, posted } = loadShim();
    const methods: Array<[string, (...args: unknown[]) => unknown]> = [];
    for (const [key, value] of Object.entries(bridge)) {
      if (typeof value === "function" && key !== "invoke") methods.push([key, value as (...args: unknown[]) => unknown]);
    }
    for (const [key, value] of Object.entries(bridge.menu as Record<string, unknown>)) {
      if (typeof value === "function") methods.push([`menu.${key}`, value as (...args: unknown[]) => unknown]);
    }
    const handler = () => undefined;
    const argumentsFor: Record<string, unknown[]> = { listen: ["some-event", handler], onCloseRequested: [handler] };
    const sent: Record<string, string[]> = {};
    for (const [method, run] of methods) {
      const before = posted.length;
      await run(...(argumentsFor[method] ?? [1, "item", true]));
      sent[method] = posted.slice(before).map((message) => {
        expect(message.kind, method).toBe("builtin");
        return message.name;
      });
    }
    const listed: Record<string, string[]> = {};
    for (const entry of commandList.builtins) {
      for (const method of entry.page) (listed[method] ??= []).push(entry.builtin);
    }
    expect(sent).toEqual(listed);
  });

  it.each([
    ["a value", () => answered('{"ok":{"n":1}}'), { value: { n: 1 } }],
    ["a refusal", () => answered('{"err":{"code":"io","message":"full"}}'), { error: { code: "io", message: "full" } }],
    ["a refusal as text", () => answered('{"err":"no such command"}'), { error: "no such command" }],
    ["the engine's own failure", () => Promise.reject(new Error("the web view is gone")), { error: "the web view is gone" }],
    ["text that is no answer", () => Promise.resolve("[1]"), { error: "the host sent an answer the page cannot read" }],
    ["nothing", () => Promise.resolve(undefined), { error: "the host sent an answer the page cannot read" }],
  ])("settle an invoke answered with %s", async (_name, reply, expected) => {
    const { bridge } = loadShim(reply);
    const invoke = bridge.invoke as (name: string, payload: unknown) => Promise<unknown>;
    const outcome = await invoke("note_read", { args: {} }).then(
      (value) => ({ value }),
      (error: unknown) => ({ error }),
    );
    expect(outcome).toEqual(expected);
  });
});
