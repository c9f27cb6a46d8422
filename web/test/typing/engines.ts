// The two engines a person types into: Chromium driven by Playwright, and WebKitGTK (the
// program's own engine) driven through WebKitWebDriver and MiniBrowser with plain W3C
// WebDriver requests. Both send real key events to the page.
import { spawn, type ChildProcess } from "node:child_process";
import { createServer } from "node:net";
import { chromium, type Browser, type Page } from "@playwright/test";
import { chromiumArgs, chromiumExecutable } from "../chromium.ts";

/** One step a person takes on the keyboard. */
export type Step =
  | { press: string } // a key with optional modifiers, Playwright's spelling: "Control+End", "Backspace"
  | { type: string } // characters, one key each
  | { insert: string } // text committed by an input method (insertText)
  | { compose: string } // text an input method composes, then commits (Chromium; typed in WebKitGTK)
  | { click: string }; // a click on the middle of the first element a CSS selector finds

export interface Engine {
  readonly name: "chromium" | "webkitgtk";
  goto(url: string): Promise<void>;
  /** Runs `window.__typing[name](...args)` in the page and answers its (awaited) result. */
  call<T>(name: string, ...args: unknown[]): Promise<T>;
  install(script: string): Promise<void>;
  keys(steps: Step[]): Promise<void>;
  close(): Promise<void>;
}

export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => resolve(typeof address === "object" && address ? address.port : 0));
    });
  });
}

// ---------------------------------------------------------------------------- Chromium

export async function openChromium(): Promise<Engine> {
  const browser: Browser = await chromium.launch({
    executablePath: chromiumExecutable,
    headless: true,
    args: chromiumArgs,
  });
  const page: Page = await browser.newPage();
  // A starved machine can take longer than the library's 30 s default for one step.
  page.setDefaultTimeout(180_000);
  return {
    name: "chromium",
    async goto(url) {
      await page.goto(url);
    },
    async install(script) {
      await page.evaluate(script);
    },
    async call<T>(name: string, ...args: unknown[]) {
      return page.evaluate(
        ([fn, values]) => (window as unknown as { __typing: Record<string, (...a: unknown[]) => unknown> }).__typing[fn]!(...values),
        [name, args] as const,
      ) as Promise<T>;
    },
    async keys(steps) {
      for (const step of steps) {
        if ("press" in step) await page.keyboard.press(step.press);
        else if ("type" in step) await page.keyboard.type(step.type);
        else if ("click" in step) await page.click(step.click);
        else if ("compose" in step) {
          // As an input method does: its first key arrives as "Process" (229), then the
          // composition starts, shows the text, and commits it.
          const cdp = await page.context().newCDPSession(page);
          const end = step.compose.length;
          const key = { key: "Process", code: "KeyZ", windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229 };
          await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...key });
          await cdp.send("Input.imeSetComposition", { text: step.compose, selectionStart: end, selectionEnd: end });
          await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...key });
          await cdp.send("Input.insertText", { text: step.compose });
          await cdp.detach();
        }
        else await page.keyboard.insertText(step.insert);
      }
    },
    async close() {
      await browser.close();
    },
  };
}

// ---------------------------------------------------------------------------- WebKitGTK

export const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const WEBDRIVER = process.env.QM_WEBKIT_WEBDRIVER ?? "/usr/bin/WebKitWebDriver";

// W3C WebDriver key values (normalised key names to the private-use code points).
const KEY_CODES: Record<string, string> = {
  Control: "\uE009",
  Shift: "\uE008",
  Alt: "\uE00A",
  Meta: "\uE03D",
  Backspace: "\uE003",
  Tab: "\uE004",
  Enter: "\uE007",
  Escape: "\uE00C",
  PageUp: "\uE00E",
  PageDown: "\uE00F",
  End: "\uE010",
  Home: "\uE011",
  ArrowLeft: "\uE012",
  ArrowUp: "\uE013",
  ArrowRight: "\uE014",
  ArrowDown: "\uE015",
  Delete: "\uE017",
};

function keyValue(name: string): string {
  const code = KEY_CODES[name];
  if (code) return code;
  if ([...name].length === 1) return name;
  throw new Error(`no WebDriver key for ${name}`);
}

type KeyAction = { type: "keyDown" | "keyUp"; value: string };

function pressActions(chord: string): KeyAction[] {
  // "Control+End"; a lone "+" is the plus key.
  const parts = chord === "+" ? ["+"] : chord.split("+");
  const values = parts.map(keyValue);
  return [
    ...values.map((value): KeyAction => ({ type: "keyDown", value })),
    ...values.reverse().map((value): KeyAction => ({ type: "keyUp", value })),
  ];
}

function typeActions(text: string): KeyAction[] {
  return [...text].flatMap((value): KeyAction[] => [{ type: "keyDown", value }, { type: "keyUp", value }]);
}

export async function openWebKit(): Promise<Engine> {
  const port = await freePort();
  const driver: ChildProcess = spawn(WEBDRIVER, [`--port=${port}`, "--host=127.0.0.1"], { stdio: ["ignore", "ignore", "pipe"] });
  let driverLog = "";
  driver.stderr?.on("data", (chunk: Buffer) => {
    driverLog = (driverLog + chunk.toString()).slice(-4000);
  });
  const base = `http://127.0.0.1:${port}`;
  async function request<T>(method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = (await response.json()) as { value: T & { error?: string; message?: string } };
    if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${answer.value?.error ?? response.status}: ${answer.value?.message ?? ""}`);
    return answer.value;
  }
  const startBy = Date.now() + 60_000;
  for (;;) {
    try {
      await request("GET", "/status");
      break;
    } catch (error) {
      if (Date.now() > startBy || driver.exitCode !== null) throw new Error(`WebKitWebDriver did not start: ${String(error)}\n${driverLog}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  const session = await request<{ sessionId: string }>("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: MINIBROWSER, args: ["--automation"] } } },
  });
  const at = `/session/${session.sessionId}`;
  await request("POST", `${at}/timeouts`, { script: 120_000 });

  return {
    name: "webkitgtk",
    async goto(url) {
      await request("POST", `${at}/url`, { url });
    },
    async install(script) {
      await request("POST", `${at}/execute/sync`, { script: `${script}\nreturn true;`, args: [] });
    },
    async call<T>(name: string, ...args: unknown[]) {
      const result = await request<{ ok?: T; error?: string }>("POST", `${at}/execute/async`, {
        script: `const done = arguments[arguments.length - 1];
          Promise.resolve().then(() => window.__typing[arguments[0]](...arguments[1]))
            .then((ok) => done({ ok: ok === undefined ? null : ok }), (e) => done({ error: String(e) + (e && e.stack ? "\\n" + e.stack : "") }));`,
        args: [name, args],
      });
      if (result.error !== undefined) throw new Error(result.error);
      return result.ok as T;
    },
    async keys(steps) {
      let actions: KeyAction[] = [];
      const send = async () => {
        if (actions.length === 0) return;
        await request("POST", `${at}/actions`, { actions: [{ type: "key", id: "keyboard", actions }] });
        await request("DELETE", `${at}/actions`);
        actions = [];
      };
      for (const step of steps) {
        if ("press" in step) actions.push(...pressActions(step.press));
        else if ("type" in step) actions.push(...typeActions(step.type));
        else if ("insert" in step) actions.push(...typeActions(step.insert));
        // WebDriver has no input method: the text is typed.
        else if ("compose" in step) actions.push(...typeActions(step.compose));
        else {
          await send();
          const element = await request<Record<string, string>>("POST", `${at}/element`, { using: "css selector", value: step.click });
          await request("POST", `${at}/element/${Object.values(element)[0]}/click`, {});
        }
      }
      await send();
    },
    async close() {
      try {
        await request("DELETE", at);
      } finally {
        driver.kill();
      }
    },
  };
}
