// Writes the licences of the npm packages whose code or files the built pages
// hold, as one Markdown section (dist/.vite/third-party-npm.md). The native
// build joins it to the notices of the Debian libraries the program links.
// It sits beside the Vite manifest, which the program does not package.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import type { Plugin } from "vite";

export const NOTICES_FILE = ".vite/third-party-npm.md";

interface PackageNotice {
  name: string;
  version: string;
  license: string;
  texts: string[];
}

/** The folder of the package a module id belongs to: the last node_modules segment and its name. */
export function packageRoot(moduleId: string): string | null {
  const path = moduleId.replace(/^\0/, "").split("?")[0]!;
  const at = path.lastIndexOf("/node_modules/");
  if (at < 0) return null;
  const rest = path.slice(at + "/node_modules/".length).split("/");
  const depth = rest[0]?.startsWith("@") ? 2 : 1;
  if (rest.length <= depth) return null;
  return path.slice(0, at + "/node_modules/".length) + rest.slice(0, depth).join("/");
}

const LICENCE_FILE = /^(licen[cs]e|copying|notice)(\.|-|$)/i;

function readNotice(root: string): PackageNotice | null {
  const manifest = join(root, "package.json");
  if (!existsSync(manifest)) return null;
  const info = JSON.parse(readFileSync(manifest, "utf8")) as { name?: string; version?: string; license?: unknown };
  const files = readdirSync(root).filter((name) => LICENCE_FILE.test(name)).sort();
  return {
    name: info.name ?? root,
    version: info.version ?? "",
    license: typeof info.license === "string" ? info.license : "see the package",
    texts: files.map((name) => readFileSync(join(root, name), "utf8").trim()),
  };
}

/** The Markdown section: one heading per package, its licence texts fenced as written. */
export function noticesMarkdown(notices: PackageNotice[]): string {
  const parts = ["## npm packages in the pages\n"];
  for (const notice of [...notices].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))) {
    parts.push(`### ${notice.name} ${notice.version}\n\nLicence: ${notice.license}\n`);
    for (const text of notice.texts) parts.push(`\`\`\`\`text\n${text}\n\`\`\`\`\n`);
    if (notice.texts.length === 0) parts.push("The package ships no licence file.\n");
  }
  return parts.join("\n");
}

export function noticesPlugin(): Plugin {
  return {
    name: "qm-notices",
    apply: "build",
    generateBundle(_options, bundle) {
      const roots = new Set<string>();
      for (const output of Object.values(bundle)) {
        if (output.type !== "chunk") continue;
        for (const id of output.moduleIds) {
          const root = packageRoot(id);
          if (root) roots.add(root);
        }
      }
      const notices = [...roots].map(readNotice).filter((notice): notice is PackageNotice => notice !== null);
      this.emitFile({ type: "asset", fileName: NOTICES_FILE, source: noticesMarkdown(notices) });
    },
  };
}
