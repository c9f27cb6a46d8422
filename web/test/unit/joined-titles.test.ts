import { describe, expect, it } from "vitest";
import { forEachHolding, joinTitles, rejoinTitles } from "../../shared/search/joined-titles.ts";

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

describe("rejoinTitles", () => {
  const before = ["alpha", "beta", "", "gam\0ma", "delta", "epsilon"];
  const previous = joinTitles(before);

  it.each<[string, string[], number[]]>([
    ["the same listing", before, [0, 1, 2, 3, 4, 5]],
    ["one title patched", ["alpha", "beta", "", "gam", "DELTA", "epsilon"], [0, 1, 2, 3, -1, 5]],
    ["a title added at the start", ["new", ...before], [-1, 0, 1, 2, 3, 4, 5]],
    ["a title removed", ["alpha", "", "gam", "delta", "epsilon"], [0, 2, 3, 4, 5]],
    ["titles moved about", ["delta", "alpha", "beta", "epsilon", "gam"], [4, 0, 1, 5, 3]],
    ["nothing taken over", ["x\0y", "z"], [-1, -1]],
    ["an empty listing", [], []],
  ])("%s: the text and offsets of a fresh join, folding only what is new", (_, titles, from) => {
    const folded: number[] = [];
    const rejoined = rejoinTitles(titles.length, (at) => {
      folded.push(at);
      return titles[at]!;
    }, previous, (at) => from[at]!);
    expect(rejoined).toEqual(joinTitles(titles));
    expect(folded).toEqual(from.flatMap((place, at) => (place < 0 ? [at] : [])));
  });

  it("folds every title without a text to take over from", () => {
    const folded: number[] = [];
    expect(rejoinTitles(2, (at) => (folded.push(at), ["a", "b"][at]!), null, () => 0)).toEqual(joinTitles(["a", "b"]));
    expect(folded).toEqual([0, 1]);
  });
});
