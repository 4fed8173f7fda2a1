// The whole self-update in the window under Xvfb: a copy that `make package` made of the build,
// installed in a folder of the test's own, and a newer build (the same sources, built here in a
// tree beside the build with another version) served as a signed package by an HTTPS update host on
// loopback. The window finds the update at start, downloads and installs it, and restarts into the
// new version with its window shown or hidden as before; the new version shows its release notes
// once. Keys reach the page as a person's do, through the display (xdotool); what the page shows is
// followed through the lines it writes to the log, and the notes through their files.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { promisify } from "node:util";
import { testProgram } from "./support.mjs";
import { binary, build, desktop, desktopPeer, follow, keptChannel, launch, pageOf, until } from "./window_support.mjs";
import { installPackage, packageBuild, startUpdateHost, testCertificates, testReleaseKey } from "./update_host.mjs";

const NEXT = "99.0.0";
const repo = resolve(dirname(new URL(import.meta.url).pathname), "../..");
const xdotool = "/usr/bin/xdotool";
const run = promisify(execFile);
const skip = (!binary && "TAVLEN_BINARY is not set") || (!existsSync(xdotool) && "no xdotool");

// The newer build: the build's sources in a tree of their own that names version NEXT. The
// compiler cache has every object but the few that name the version, as long as the tree is built
// as the build was (a unity build's objects are not a file-by-file build's).
function newerBuild() {
  const tree = `${build}-next`;
  const unity = /^CMAKE_UNITY_BUILD:\w+=(.*)$/m.exec(readFileSync(join(build, "CMakeCache.txt"), "utf8"))?.[1] ?? "OFF";
  const flags = ["-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", `-DCMAKE_UNITY_BUILD=${unity}`, `-DTAVLEN_VERSION=${NEXT}`, "-DTAVLEN_TESTS=OFF", "-DTAVLEN_BENCH=OFF"];
  // Paths taken relative to the checkout, as the Makefile has them, so the cache's objects are found.
  const env = { ...process.env, CCACHE_BASEDIR: repo, CCACHE_NOHASHDIR: "true" };
  // Under the lock that builds in a shared checkout take, so that no page build empties frontend/dist
  // while it is packed.
  const cmake = (args) => {
    try {
      execFileSync("flock", ["/tmp/tavlen-build.lock", "cmake", ...args], { env, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
    } catch (error) {
      throw new Error(`cmake ${args.join(" ")} failed:\n${`${error.stdout}${error.stderr}`.slice(-3000)}`);
    }
  };
  cmake(["-S", repo, "-B", tree, ...flags]);
  cmake(["--build", tree, "--target", "tavlen", "tavlen_window"]);
  return tree;
}

// The release key and both packages, made once for the file's tests.
let packages;
function releasePackages() {
  if (!packages) {
    const next = newerBuild();
    const folder = mkdtempSync(join(tmpdir(), "tavlen-packages-"));
    after(() => rmSync(folder, { recursive: true, force: true }));
    const key = testReleaseKey();
    packages = { key, current: packageBuild(folder, build, key.pem), newer: packageBuild(folder, next, key.pem) };
    assert.equal(packages.newer.manifest.version, NEXT);
  }
  return packages;
}

// A desktop with a notification area, the current package installed in ~/Apps and pointed at an
// update host that offers NEXT (its package held back until `hold` settles), and a channel kept on
// this computer that the program opens at start. The person answered the open-at-login question
// before; the renaming note of an earlier version is still to come.
async function updatingDesktop(t, hold) {
  const { key, current, newer } = releasePackages();
  const { env, home } = await desktop(t);
  const certificates = testCertificates(home);
  const host = await startUpdateHost(certificates);
  t.after(() => host.close());
  const apps = join(home, "Apps");
  const program = installPackage(apps, current.bytes, { endpoint: `${host.base}latest.json`, pubkey: key.pubkey, caFile: certificates.caFile });
  host.offer({ version: NEXT, bytes: newer.bytes, signature: key.sign(newer.bytes), notes: `## ${NEXT}\n- **Faster** sync`, hold });
  const channel = keptChannel(env, home, { "Welcome.md": "# Welcome\n" });
  writeFileSync(join(env.XDG_CONFIG_HOME, "com.orvek.tavlen", "lifecycle.json"), JSON.stringify({ login: "settled" }));
  const watcher = desktopPeer(t, "watcher", env);
  await watcher.waitFor("watching");
  return { env, apps, program, channel, watcher, running: current.manifest.version };
}

const xdo = (env, ...args) => run(xdotool, args, { env, timeout: 60000 });
// Gives the shown window the keyboard, as a click on it would (the display has no window manager).
const focusWindow = (env) => xdo(env, "search", "--sync", "--onlyvisible", "--name", "^Tavlen$", "windowfocus", "--sync");
const visibleWindows = (env) =>
  xdo(env, "search", "--onlyvisible", "--name", "^Tavlen$").then(
    ({ stdout }) => stdout.trim().split("\n").filter(Boolean),
    (error) => (error.code === 1 ? [] : Promise.reject(error)),
  );
// Waits until the new note's name has the keyboard: the editor opens the note a moment after it is
// made, and keys typed before that go elsewhere. Ctrl+A, Ctrl+C in the name copy its text, anywhere
// else on the page something else.
async function nameHasTheKeys(env, display) {
  await until(async () => {
    const answers = () => display.lines.filter((l) => l.startsWith("got "));
    const before = answers().length;
    await xdo(env, "key", "ctrl+a", "ctrl+c");
    display.send("get");
    await display.waitFor(() => answers().length > before);
    return JSON.parse(answers().at(-1).slice(4)).text === "Untitled";
  }, 60000);
}
const logged = (text) => (line) => line.endsWith(text);
const count = (app, text) => app.lines.filter(logged(text)).length;
const QUIET = "[lifecycle] quiet launch: the window stays hidden";
// The check at the end of the boot of the new version.
const UP_TO_DATE = `[updater] the update host offers v${NEXT}, not newer than v${NEXT}`;

test("a window opened after a login launch keeps the note typed just before the update, restarts shown and shows What’s New once", { skip, timeout: 900000 }, async (t) => {
  let release;
  const { env, apps, program, channel, watcher, running } = await updatingDesktop(t, new Promise((done) => (release = done)));
  const display = desktopPeer(t, "display", env);
  await display.waitFor("ready");
  const child = launch(t, ["--at-login"], env, program);
  const app = follow(child);
  await app.waitFor(logged(QUIET), 60000);
  await watcher.waitFor((l) => l.startsWith("registered Tavlen "));
  watcher.send("click Open Tavlen");
  // The renaming note of the earlier version comes first; Escape closes it.
  await app.waitFor(logged("[updater] the note about the new names shows"), 60000);
  await focusWindow(env);
  await xdo(env, "key", "Escape");
  // The download has started and waits at the host: a new note is named and typed into meanwhile.
  await app.waitFor(logged(`[updater] v${NEXT} is available (running v${running})`), 60000);
  await xdo(env, "key", "ctrl+n");
  await nameHasTheKeys(env, display);
  await xdo(env, "type", "--delay", "20", "Before the update");
  await xdo(env, "key", "Return");
  // What is typed while the rename runs goes to the note's text.
  const line = "Typed just before the update: the quick brown fox jumps over 0123456789.";
  await xdo(env, "type", "--delay", "20", line);
  release();

  // The same process runs the new program once the install is done and the page found a quiet moment.
  await app.waitFor(logged(`[updater] installed v${NEXT} over v${running}`), 120000);
  await app.waitFor(logged(`[updater] v${NEXT} runs after an update; its release notes show once a channel is open`), 120000);
  assert.equal(execFileSync(program, ["--version"], { encoding: "utf8" }).trim(), `tavlen ${NEXT}`);
  assert.equal(child.exitCode, null, "the program runs on");
  assert.equal(readFileSync(join(channel, "Before the update.md"), "utf8"), line);
  assert.deepEqual(readdirSync(channel).filter((name) => name.endsWith(".md")).sort(), ["Before the update.md", "Welcome.md"]);
  // Shown before the restart, so shown after it, though the launch at login was quiet.
  await until(async () => (await visibleWindows(env)).length === 1, 30000);
  assert.equal(count(app, QUIET), 1);
  // The previous folder goes once the new program has started.
  assert.deepEqual(readdirSync(apps), ["tavlen"]);
  await app.waitFor(logged(`[updater] the release notes of v${NEXT} show`), 60000);
  // Escape closes them once the window has the keyboard: on a loaded machine the first press can
  // come before the window takes it, so it is pressed again until the page says they closed.
  await until(async () => {
    await focusWindow(env);
    await xdo(env, "key", "Escape");
    return app.waitFor(logged(`[updater] the release notes of v${NEXT} were closed`), 5000).then(() => true, () => false);
  }, 60000);

  // Quit from the tray, and start again: the release notes have been seen.
  await watcher.waitFor(() => watcher.lines.filter((l) => l.startsWith("registered Tavlen ")).length === 2, 60000);
  watcher.send("click Quit Tavlen");
  assert.equal(await app.exited, 0);
  const again = follow(launch(t, [], env, program));
  await again.waitFor(logged(UP_TO_DATE), 120000);
  assert.deepEqual(again.lines.filter((l) => l.includes("release notes")), []);
});

test("a quiet launch at login that updates restarts into the new version hidden", { skip, timeout: 900000 }, async (t) => {
  const { env, apps, program, running } = await updatingDesktop(t);
  const child = launch(t, ["--at-login"], env, program);
  const app = follow(child);
  await app.waitFor(logged(QUIET), 60000);
  await app.waitFor(logged(`[updater] installed v${NEXT} over v${running}`), 120000);
  await app.waitFor(logged(`[updater] v${NEXT} runs after an update; its release notes show once a channel is open`), 120000);
  await app.waitFor(logged(UP_TO_DATE), 120000);
  assert.equal(count(app, QUIET), 2);
  assert.deepEqual(await visibleWindows(env), []);
  assert.equal(child.exitCode, null, "the program runs on");
  assert.deepEqual(readdirSync(apps), ["tavlen"]);
});

// The release notes' lines fade in one after another; in the window's web view each must stay
// shown once its animation has run.
const windowApp = binary ? testProgram("desktop_window_app") : "";
test("What’s New shows its release-note lines in the window's web view", { skip: skip || (!existsSync(windowApp) && "desktop_window_app was not built"), timeout: 300000 }, async (t) => {
  const { env, home } = await desktop(t);
  keptChannel(env, home, { "Welcome.md": "# Welcome\n" });
  const child = launch(t, [], env, windowApp);
  const app = follow(child);
  await app.waitFor("command: reveal_on_launch", 60000);
  const page = pageOf(child, app);
  const version = execFileSync(binary, ["--version"], { encoding: "utf8" }).trim().replace(/^tavlen /, "");
  await page.ask(`(localStorage.setItem("context.justUpdated", ${JSON.stringify(JSON.stringify({ version, notes: "- **Faster** sync\n- Fewer clicks" }))}),
    localStorage.setItem("context.whatsNew.0.3.0", "1"), true)`);
  const reveals = app.lines.filter((l) => l === "command: reveal_on_launch").length;
  child.stdin.write("script location.reload()\n");
  await app.waitFor(() => app.lines.filter((l) => l === "command: reveal_on_launch").length > reveals, 60000);
  await page.when(`document.querySelector(".whats-new-lines li:last-child")?.getAnimations().every((a) => a.playState === "finished")`);
  assert.deepEqual(
    await page.ask(`[...document.querySelectorAll(".whats-new-lines li")].map((li) => [li.textContent, getComputedStyle(li).opacity])`),
    [["✓ Faster sync", "1"], ["✓ Fewer clicks", "1"]],
  );
});
