// @vitest-environment jsdom
// Checks the page's side of the command contract against tests/cases/commands.json,
// the one list the host's tables are checked against too.
import { describe, expect, it } from "vitest";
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

  it("answers every workspace command from the simulated workspace in the fake shell, and nothing else", async () => {
    await import("../fake-shell/fake-shell.ts");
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
