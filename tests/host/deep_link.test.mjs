// Deep links through the desktop, under Xvfb in a private D-Bus session: the program, started
// with a display, registers itself as the handler of its URL scheme; `xdg-open` of a note link
// then starts a second copy through that entry, which hands the link to the running window and
// ends, and the window comes forward; the page takes the link (its handler's lines reach the log).
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { binary, desktop, follow, launch } from "./window_support.mjs";

const run = promisify(execFile);
const LINK = "orvekvault://note/org-1/doc-2";

async function until(check, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out");
    await new Promise((done) => setTimeout(done, 200));
  }
}

const tavlenWindows = async (env, visible) => {
  const args = ["search", ...(visible ? ["--onlyvisible"] : []), "--class", "tavlen"];
  return (await run("xdotool", args, { env }).catch(() => ({ stdout: "" }))).stdout.split("\n").filter(Boolean);
};

test("a deep link opened with xdg-open reaches the running window", {
  skip: !binary && "TAVLEN_BINARY is not set", timeout: 120000 }, async (t) => {
  const { env, home } = await desktop(t);
  const primary = launch(t, [], env, binary);
  const app = follow(primary);
  const entry = join(env.XDG_DATA_HOME, "applications", "com.orvek.tavlen.desktop");
  await until(() => existsSync(entry));
  const handler = await until(async () =>
    (await run("xdg-mime", ["query", "default", "x-scheme-handler/orvekvault"], { env })).stdout.trim());
  assert.equal(handler, "com.orvek.tavlen.desktop");
  assert.match(readFileSync(entry, "utf8"), /^Exec=\/\S*tavlen %u$/m);

  // The window is up; minimised, it comes back when the link arrives.
  const [window] = await until(() => tavlenWindows(env, true).then((w) => (w.length > 0 ? w : null)));
  await run("xdotool", ["windowminimize", "--sync", window], { env });
  // Without a desktop session xdg-open reads the entry's Exec line itself.
  await run("xdg-open", [LINK], { env });
  await until(async () => (await tavlenWindows(env, true)).includes(window));
  assert.deepEqual(await tavlenWindows(env, true), [window], "the second copy made a window of its own");
  assert.equal(primary.exitCode, null, "the running copy ended");

  // The page's boot lines and no deep-link failure reached the log.
  const logs = join(home, "data", "com.orvek.tavlen", "logs");
  const text = () => readdirSync(logs).map((f) => readFileSync(join(logs, f), "utf8")).join("");
  await until(() => existsSync(logs) && text().includes("[boot]"));
  assert.doesNotMatch(text(), /\[deeplink\]/);
  void app;
});
