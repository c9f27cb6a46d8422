import { describe, expect, it } from "vitest";
import { forEachHolding, joinTitles } from "../../shared/search/joined-titles.ts";

describe("forEachHolding", () => {
  const titles = joinTitles(["plan plan", "budget", "plan b", "", "b plan", "cut\0plan"]);
  const holding = (terms: string[]) => {
    const found: number[] = [];
    forEachHolding(titles, terms, (at) => found.push(at));
    return found;
  };

  it.each<[string[], number[]]>([
    // Each title once, however often it holds the lead term.
    [["plan"], [0, 2, 4]],
    // The other terms are looked for inside the lead's title only, never in the next one.
    [["plan", "budget"], []],
    [["b", "plan"], [2, 4]],
    [["plan", "b"], [2, 4]],
    [["get"], [1]],
    // Nothing runs from one title into the next.
    [["planbudget"], []],
    [["n b"], [2]],
    [[], []],
    [[""], [0, 1, 2, 3, 4, 5]],
    [["\0"], []],
  ])("%j", (terms, expected) => {
    expect(holding(terms)).toEqual(expected);
  });

  it("answers for a title list of none", () => {
    const found: number[] = [];
    forEachHolding(joinTitles([]), ["a"], (at) => found.push(at));
    expect(found).toEqual([]);
  });
});
