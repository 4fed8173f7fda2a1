// The window door under Xvfb, in a private D-Bus session: the program starts, the page loads from
// the embedded table, calls commands and gets events, the window becomes visible; a second launch
// hands its arguments (a deep link) to the first and ends; the page's security policy refuses a
// script from another origin; the page's local storage outlives a restart. A snapshot of the web
// view is kept in the build folder (artefacts/window-snapshot.png). Runs the test program `window_app` that is built beside the
// binary: the window door with a small command table of its own. The program itself opens its
// window through the window module beside it, and says so in one line when the module is missing.
import { test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { atEnd, binary, build, desktop, endGroup, follow, launch, windowApp } from "./window_support.mjs";

// A 1x1 PNG.
const DOT_PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==", "base64");

const reports = (run) =>
  run.lines.filter((l) => l.startsWith("report: ")).map((l) => JSON.parse(l.slice("report: ".length)));

test("the window door starts, serves the page, answers commands, delivers events and stays one instance",
  { skip: !existsSync(windowApp) && "window_app was not built", timeout: 90000 }, async (t) => {
  const { env } = await desktop(t);
  const artefacts = join(build, "artefacts");
  mkdirSync(artefacts, { recursive: true });
  const snapshot = join(artefacts, "window-snapshot.png");
  rmSync(snapshot, { force: true });

  const primary = launch(t, [], {
    ...env, TAVLEN_SNAPSHOT: snapshot, TAVLEN_TEST_PROBES: "1", TAVLEN_TEST_QUIT_AFTER_DEEP_LINK: "1" });
  const run = follow(primary);

  // The page loaded from the embedded table and asked for the window; the window showed.
  await run.waitFor("page loaded");
  await run.waitFor("command: reveal_on_launch");
  await run.waitFor("window shown");
  await run.waitFor(/^snapshot: /);
  assert.equal(run.lines.find((l) => l.startsWith("snapshot: ")), "snapshot: ok");
  const png = readFileSync(snapshot);
  assert.deepEqual([...png.subarray(1, 4)], [0x50, 0x4e, 0x47]);
  assert.ok(statSync(snapshot).size > 1000);

  // The setup hook sized the window to the work area of the 1920 × 1080 screen.
  assert.match(run.lines.join("\n"), /\[window\] sized to 1517×950 on a 1920×1080 work area/);

  // The policy: the hashed first-paint script ran and the stylesheet applied; a script from another
  // origin and an unlisted inline script were refused.
  // Each report arrives on its own request, in no fixed order; wait for all of them.
  await run.waitFor(/"theme"/);
  await run.waitFor(/"unknown"/);
  await run.waitFor(/"storage"/);
  await run.waitFor(/"refused".*"inline"|"inline".*"refused"/);
  await run.waitFor(/"refused".*foreign\.js/);
  // The page's console line reached the log through the shell's log operation, its name scrubbed.
  await run.waitFor(/\[WARN\] \[webview\] \[vault\] probe could not open \{n:[0-9a-f]{10}\}$/);
  const seen = reports(run);
  const page = seen.find((r) => "theme" in r);
  assert.equal(page.theme, "light");
  assert.equal(page.inlineRan, false);
  assert.equal(page.background, "rgb(245, 243, 248)");  // the light theme's app background
  const refused = seen.filter((r) => "refused" in r).map((r) => [r.refused, r.directive.replace(/-elem$/, "")]);
  assert.deepEqual(refused.sort(), [["http://127.0.0.1:9/foreign.js", "script-src"], ["inline", "script-src"]]);
  const answers = seen.find((r) => "unknown" in r);
  assert.deepEqual(answers, {
    unknown: [400, "Command no_such_command not found"],
    bytes: [[0, 1, 2, 255], "application/octet-stream"],
    shell: [400, "the page may not call the shell operation fs:write-file"],
  });

  // A second launch with a deep link ends at once and its link reaches the page of the first.
  const second = launch(t, ["orvekvault://note/org-1/doc-2"], env);
  const secondRun = follow(second);
  assert.equal(await secondRun.exited, 0);
  assert.ok(!secondRun.lines.includes("page loaded"), "the second launch made a window of its own");
  await run.waitFor("second instance: orvekvault://note/org-1/doc-2");
  await run.waitFor(/"deep-link:\/\/new-url"/);
  assert.deepEqual(
    reports(run).find((r) => r.event === "deep-link://new-url"),
    { event: "deep-link://new-url", payload: ["orvekvault://note/org-1/doc-2"] });

  // The host asks the page to quit; the page answers with quit_ready and the program ends.
  await run.waitFor("command: quit_ready");
  assert.equal(await run.exited, 0);

  // The page's local storage outlives the run: the next start finds what this one kept.
  assert.deepEqual(reports(run).find((r) => "storage" in r), { storage: null });
  const again = launch(t, [], { ...env, TAVLEN_TEST_PROBES: "1" });
  const rerun = follow(again);
  await rerun.waitFor(/"storage"/);
  assert.deepEqual(reports(rerun).find((r) => "storage" in r), { storage: "kept" });
});

test("a channel picture loads as an <img> from the page's own origin; a link leaving the channel is refused",
  { skip: !existsSync(windowApp) && "window_app was not built", timeout: 60000 }, async (t) => {
  const { env, home } = await desktop(t);
  const channel = join(home, "channel");
  mkdirSync(channel, { recursive: true });
  // A 1x1 PNG, and a link inside the channel to a picture outside it.
  const dot = DOT_PNG;
  writeFileSync(join(channel, "dot.png"), dot);
  writeFileSync(join(home, "outside.png"), dot);
  symlinkSync(join(home, "outside.png"), join(channel, "away.png"));
  const run = follow(launch(t, [], { ...env, TAVLEN_TEST_PICTURE: channel }));
  assert.equal(await run.waitFor(/^away: /), "away: a linked folder or file inside the channel is not followed");
  await run.waitFor(/"picture"/);
  assert.deepEqual(reports(run).find((r) => "picture" in r), { picture: [1, 1] });
});

// A one-page PDF with a line of text, its cross-reference table at the right offsets.
function onePagePdf(text) {
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
    `<< /Length ${`BT /F1 24 Tf 20 100 Td (${text}) Tj ET`.length} >>\nstream\nBT /F1 24 Tf 20 100 Td (${text}) Tj ET\nendstream`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  ];
  let body = "%PDF-1.4\n";
  const offsets = objects.map((object, i) => {
    const at = body.length;
    body += `${i + 1} 0 obj\n${object}\nendobj\n`;
    return at;
  });
  const xref = body.length;
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) body += `${String(at).padStart(10, "0")} 00000 n \n`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return body;
}

test("a channel PDF is framed in a note's embed and in the file preview from the page's own origin, unrefused",
  { skip: !existsSync(windowApp) && "window_app was not built", timeout: 60000 }, async (t) => {
  const { env, home } = await desktop(t);
  const channel = join(home, "channel");
  mkdirSync(channel, { recursive: true });
  writeFileSync(join(channel, "doc.pdf"), onePagePdf("Hello from the channel"));
  writeFileSync(join(channel, "dot.png"), DOT_PNG);
  const run = follow(launch(t, [], { ...env, TAVLEN_TEST_PDF: channel }));
  await run.waitFor(/"pdf"/);
  const { pdf } = reports(run).find((r) => "pdf" in r);
  assert.match(pdf.src, /^tavlen:\/\/localhost\/files\/[A-Za-z0-9_-]+$/);
  // The policy lets every frame of the page's own origin load: none is refused and left holding
  // an empty page of the page's origin.
  assert.deepEqual(pdf.refused, []);
  assert.equal(pdf.picture, "the file's own page");
  // The web view shows the PDF where it has a viewer for it; this one's may not end in a load.
  for (const frame of [pdf.embed, pdf.preview]) assert.ok(["the file's own page", "no load"].includes(frame), frame);
});

test("the page may use the microphone for push-to-talk, and never the camera",
  { skip: !existsSync(windowApp) && "window_app was not built", timeout: 60000 }, async (t) => {
  const { env } = await desktop(t);
  // The web view's stand-in devices, so that each request reaches the window's decision.
  const run = follow(launch(t, [], { ...env, TAVLEN_TEST_MEDIA: "1" }));
  await run.waitFor(/"microphone"/);
  const { microphone, camera } = reports(run).find((r) => "microphone" in r);
  assert.deepEqual({ microphone, camera }, { microphone: "granted", camera: "NotAllowedError" });
});

test("a window that the page never reveals is shown by the watchdog",
  { skip: !existsSync(windowApp) && "window_app was not built", timeout: 60000 }, async (t) => {
  const { env } = await desktop(t);
  // A page that cannot call the host: reveal_on_launch is refused.
  const child = launch(t, [], { ...env, TAVLEN_TEST_REFUSE_REVEAL: "1" });
  const run = follow(child);
  await run.waitFor("window shown");
  assert.match(run.lines.join("\n"), /\[WARN\] \[app\] \[window\] frontend never revealed the window in 1500ms; showing it anyway/);
  child.kill("SIGTERM");
});

test("the program opens its window through the window module beside it",
  { skip: !existsSync(join(build, "tavlen-window.so")) && "the window module was not built", timeout: 90000 }, async (t) => {
  const { env } = await desktop(t);
  const child = launch(t, [], env, binary);
  const run = follow(child);
  // The whole program starts here, the page's first load included; a busy machine takes its time.
  await run.waitFor(/\[window\] sized to 1517×950 on a 1920×1080 work area/, 75000);
  // Ended here, with its web processes, before the home folder it writes into is removed.
  endGroup(child);
  await run.exited;
});

test("without its window module the program says so in one line and fails",
  { skip: !binary && "TAVLEN_BINARY is not set", timeout: 30000 }, async (t) => {
  const folder = mkdtempSync(join(tmpdir(), "tavlen-no-module-"));
  atEnd(t, () => rmSync(folder, { recursive: true, force: true }));
  const alone = join(folder, "tavlen");
  copyFileSync(binary, alone);
  const env = { PATH: process.env.PATH, HOME: folder, DISPLAY: ":99",
                ...(process.env.ASAN_OPTIONS ? { ASAN_OPTIONS: process.env.ASAN_OPTIONS } : {}) };
  const child = launch(t, [], env, alone);
  const run = follow(child);
  // "close" comes once the streams are read to their end, after "exit".
  const status = await new Promise((resolve) => child.on("close", (code) => resolve(code)));
  assert.equal(status, 1);
  const lines = run.stderr().trimEnd().split("\n");
  assert.equal(lines.length, 1, run.stderr());
  assert.match(lines[0], new RegExp(`^tavlen: could not load the window module ${join(folder, "tavlen-window.so")}: .*No such file`));
});
