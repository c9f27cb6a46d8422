// Lets the md tool load the design sheets as Vite does: "file.css?raw" is the file's text.
import { readFile } from "node:fs/promises";
import { fileURLToPath } from "node:url";

export async function load(url, context, nextLoad) {
  const query = url.indexOf("?raw");
  if (query < 0) return nextLoad(url, context);
  const text = await readFile(fileURLToPath(url.slice(0, query)), "utf8");
  return { format: "module", source: `export default ${JSON.stringify(text)};`, shortCircuit: true };
}
