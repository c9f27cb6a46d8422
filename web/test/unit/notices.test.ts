import { describe, expect, it } from "vitest";
import { noticesMarkdown, packageRoot } from "../../build/notices-plugin.ts";

describe("page notices", () => {
  it.each<[string, string | null]>([
    ["/w/web/node_modules/react/cjs/react.production.js", "/w/web/node_modules/react"],
    ["/w/web/node_modules/@tiptap/core/dist/index.js?commonjs-proxy", "/w/web/node_modules/@tiptap/core"],
    ["\0/w/web/node_modules/a/node_modules/@s/b/x.js", "/w/web/node_modules/a/node_modules/@s/b"],
    ["/w/web/main/main.tsx", null],
    ["/w/web/node_modules/@scope", null],
  ])("%s belongs to %s", (id, root) => {
    expect(packageRoot(id)).toBe(root);
  });

  it("lists packages by name with their licence texts fenced", () => {
    const text = noticesMarkdown([
      { name: "zod", version: "4.0.0", license: "MIT", texts: ["MIT License\n\n```js\nx\n```"] },
      { name: "@a/b", version: "1.0.0", license: "ISC", texts: [] },
    ]);
    expect(text.indexOf("### @a/b 1.0.0")).toBeLessThan(text.indexOf("### zod 4.0.0"));
    expect(text).toContain("Licence: MIT\n\n````text\nMIT License\n\n```js\nx\n```\n````\n");
    expect(text).toContain("### @a/b 1.0.0\n\nLicence: ISC\n\nThe package ships no licence file.\n");
  });
});
