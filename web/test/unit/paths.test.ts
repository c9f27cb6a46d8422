import { describe, expect, it } from "vitest";
import { isUnder, joinPath, splitNotePath } from "../../shared/paths.ts";

describe("library paths as text", () => {
  it.each([
    ["Note.md", "", "Note"],
    ["A/B/Note.md", "A/B", "Note"],
    ["A/Loud.MD", "A", "Loud"],
    ["A/twice.md.md", "A", "twice.md"],
    ["A/v1.2 plan.md", "A", "v1.2 plan"],
    ["A/.md", "A", ""],
  ])("%j splits into folder %j and stem %j, and joins back", (path, dir, stem) => {
    expect(splitNotePath(path)).toEqual({ dir, stem });
    expect(joinPath(dir, path.slice(path.lastIndexOf("/") + 1))).toBe(path);
  });

  it.each([
    ["A", "A", true],
    ["A/B.md", "A", true],
    ["AB/c.md", "A", false],
    ["A", "A/B", false],
  ])("%j under %j: %s", (path, folder, under) => {
    expect(isUnder(path, folder)).toBe(under);
  });
});
