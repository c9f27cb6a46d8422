// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { compileProse, resolveProseStyles, type ProseTarget } from "../../shared/design/prose.ts";

import accent from "../../shared/design/styles/accent.css?raw";
import component from "../../shared/design/styles/kd.css?raw";

const FIXTURE = `
  <h1>少即是多</h1>
  <p>中文段落</p>
  <p lang="en">An English paragraph</p>
  <ul data-qm-task="">
    <li data-qm-task="checked"><p>做完了</p>
      <ul data-qm-task=""><li data-qm-task="open"><p>嵌套</p></li></ul>
    </li>
  </ul>
  <ul><li><p>一</p><ul><li><p>二</p><ul><li><p>三</p><ul><li><p>四</p></li></ul></li></ul></li></ul></li></ul>
  <ol><li><p>first</p></li></ol>
  <p><a href="https://example.com">link</a> <code>x</code></p>
  <pre><code>code</code></pre>`;

function styled(target: ProseTarget, zh = true) {
  const root = document.createElement("div");
  root.innerHTML = FIXTURE;
  const wrapper = resolveProseStyles(root, { theme: "light", target, zh });
  const style = (selector: string) => {
    const element = root.querySelector(selector) as HTMLElement;
    const map = new Map<string, string>();
    for (const part of (element.getAttribute("style") ?? "").split("; ").filter(Boolean)) {
      const colon = part.indexOf(": ");
      map.set(part.slice(0, colon), part.slice(colon + 2));
    }
    return map;
  };
  return { root, wrapper, style };
}

describe("resolveProseStyles", () => {
  it("writes Chinese metrics, English metrics for an English paragraph, and the rhythm", () => {
    const { wrapper, style } = styled("paste");
    expect(wrapper).toBe([
      "color: #171717",
      "font-family: -apple-system, BlinkMacSystemFont, 'PingFang SC', 'Hiragino Sans GB', 'Microsoft YaHei', 'Helvetica Neue', Helvetica, Arial, sans-serif",
      "font-size: 15px", "font-weight: 400", "line-height: 26px", "text-align: start", "overflow-wrap: break-word",
      "margin: 0",
    ].join("; "));
    expect(style("h1").get("line-height")).toBe("34px");
    expect(style("h1").get("letter-spacing")).toBe("0em");
    expect(style("h1").get("margin")).toBe("0");
    expect(style("p").get("line-height")).toBe("26px");
    expect(style("p").get("margin")).toBe("8px 0 0");
    expect(style('p[lang="en"]').get("line-height")).toBe("22px");
    expect(style('p[lang="en"]').get("margin")).toBe("12px 0 0");
  });

  it("styles task lists: none at the top, the list padding when nested", () => {
    const { style } = styled("paste");
    expect(style("ul[data-qm-task]").get("list-style")).toBe("none");
    expect(style("ul[data-qm-task]").get("padding-left")).toBe("0");
    expect(style("li ul[data-qm-task]").get("padding-left")).toBe("24px");
    expect(style("li ul[data-qm-task]").get("list-style")).toBe("none");
    expect(style('li[data-qm-task="checked"]').get("color")).toBe("#636363");
  });

  it("gives WeChat disc, circle and square bullets by depth and decimal numbers", () => {
    const { style } = styled("wechat");
    const bullets = ["ul:not([data-qm-task])", "ul:not([data-qm-task]) ul", "ul:not([data-qm-task]) ul ul", "ul:not([data-qm-task]) ul ul ul"];
    expect(bullets.map((selector) => style(selector).get("list-style-type"))).toEqual(["disc", "circle", "square", "square"]);
    expect(style("ol").get("list-style-type")).toBe("decimal");
    expect(style("ul[data-qm-task]").has("list-style-type")).toBe(false);
  });

  it("writes no list-style type for paste", () => {
    const { root } = styled("paste");
    expect(root.innerHTML).not.toContain("list-style-type");
  });

  it("uses the amber link colour, the export stacks and the pre row for code inside pre", () => {
    const { style } = styled("pdf", false);
    expect(style("a").get("color")).toBe("#825f01");
    expect(style("a").get("text-decoration")).toBe("none");
    // The CJK faces of this desktop are named, right by the ones of the other.
    expect(style("p").get("font-family")).toMatch(/^'PingFang SC', 'Noto Sans CJK SC', -apple-system/);
    expect(style("p code").get("font-family")).toBe(
      "ui-monospace, 'SF Mono', Menlo, Consolas, 'Noto Sans Mono CJK SC', 'PingFang SC', 'Microsoft YaHei', monospace",
    );
    expect(style("pre").get("line-height")).toBe("18px");
    expect(style("pre code").size).toBe(0);
  });
});

describe("a damaged component sheet", () => {
  const options = { theme: "light", target: "paste", zh: false } as const;

  it.each([
    ["no prose section", component.replace("Prose: running text", "Prose text"), "bundle.css has no Prose section"],
    ["a missing rule", component.replace(".kd-prose h1 {", ".kd-prose h1x {"), "Prose has no rule .kd-prose h1"],
    ["a missing property", component.replace("  text-underline-offset: 0.2em;\n}", "}"), "Prose rule .kd-prose a sets no text-underline-offset"],
    ["an unknown variable", component.replace("font-size: var(--type-title-size)", "font-size: var(--nope)"), "unknown variable --nope in .kd-prose h1 { font-size }"],
  ])("%s", (_name, sheet, message) => {
    expect(() => compileProse(sheet, accent, options)).toThrow(message);
  });

  it("reports a var() cycle", () => {
    const cyclic = component.replace("--kd-prose-measure: 36em;", "--kd-prose-measure: 36em; --loop: var(--loop);")
      .replace("font-weight: var(--type-title-weight);", "font-weight: var(--loop);");
    expect(() => compileProse(cyclic, accent, options)).toThrow("var() cycle in .kd-prose h1 { font-weight }");
  });
});
