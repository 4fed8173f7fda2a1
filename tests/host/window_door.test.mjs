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
import { inflateSync } from "node:zlib";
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

// The pixels of a PNG as cairo writes it (8-bit RGB or RGBA, not interlaced): { width, height, at(x, y) }.
function readPng(png) {
  assert.equal(png.toString("latin1", 1, 4), "PNG");
  let at = 8;
  let header;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    const chunk = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") header = chunk;
    if (type === "IDAT") data.push(chunk);
    at += 12 + length;
  }
  const width = header.readUInt32BE(0), height = header.readUInt32BE(4);
  assert.equal(header[8], 8, "8-bit samples");
  assert.equal(header[12], 0, "not interlaced");
  const channels = { 2: 3, 6: 4 }[header[9]];
  assert.ok(channels, `colour type ${header[9]}`);
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const left = i >= channels ? pixels[y * stride + i - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const upLeft = y > 0 && i >= channels ? pixels[(y - 1) * stride + i - channels] : 0;
      const p = left + up - upLeft;
      const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
      const paeth = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      const predicted = [0, left, up, (left + up) >> 1, paeth][filter];
      pixels[y * stride + i] = (line[i] + predicted) & 0xff;
    }
  }
  return { width, height, at: (x, y) => [...pixels.subarray(y * stride + x * channels, y * stride + x * channels + 3)] };
}

test("a channel PDF is shown by the web view's viewer in a note's embed and in the file preview",
  { skip: !existsSync(windowApp) && "window_app was not built", timeout: 60000 }, async (t) => {
  const { env, home } = await desktop(t);
  const channel = join(home, "channel");
  mkdirSync(channel, { recursive: true });
  writeFileSync(join(channel, "doc.pdf"), onePagePdf("Hello from the channel"));
  writeFileSync(join(channel, "dot.png"), DOT_PNG);
  const artefacts = join(build, "artefacts");
  mkdirSync(artefacts, { recursive: true });
  const snapshot = join(artefacts, "pdf-frames.png");
  rmSync(snapshot, { force: true });
  const run = follow(launch(t, [], { ...env, TAVLEN_TEST_PDF: channel, TAVLEN_TEST_PDF_SNAPSHOT: snapshot }));
  await run.waitFor(/"pdf"/);
  const { pdf } = reports(run).find((r) => "pdf" in r);
  assert.match(pdf.src, /^tavlen:\/\/localhost\/files\/[A-Za-z0-9_-]+$/);
  // The policy lets every frame of the page's own origin load: none is refused and left holding
  // an empty page of the page's origin. The picture's answer stays sandboxed; each PDF's document
  // holds the web view's viewer, loaded.
  assert.deepEqual(pdf.refused, []);
  assert.equal(pdf.picture, "the file's own page");
  for (const viewer of [pdf.embed, pdf.preview]) assert.match(viewer, /^webkit-pdfjs-viewer:\/\/pdfjs\/web\/viewer\.html/);

  // In the window each frame shows the viewer with the page drawn: its text is dark on the page's
  // white, over the viewer's grey; an empty frame is one flat colour. The viewer draws in its own
  // time, so the snapshots taken each second are looked at until one shows both pages drawn.
  const blank = (image) => pdf.places.map(([x, y, width, height]) => {
    const [left, top, right, bottom] = [x, y, x + width, y + height].map((v) => Math.round(v * pdf.scale));
    assert.ok(right <= image.width && bottom <= image.height, `frame ${[x, y, width, height]} lies in the snapshot`);
    let dark = 0;
    const colours = new Set();
    for (let py = top; py < bottom; py++) {
      for (let px = left; px < right; px++) {
        const [r, g, b] = image.at(px, py);
        if (r + g + b < 200) dark++;
        colours.add((r << 16) | (g << 8) | b);
      }
    }
    return dark > 100 && colours.size > 10 ? null : `the frame at ${[x, y]} shows no page (${dark} dark pixels, ${colours.size} colours)`;
  }).filter((fault) => fault !== null);
  let faults;
  for (let n = 1; n <= 10; n++) {
    assert.equal(await run.waitFor(new RegExp(`^pdf snapshot ${n}: `)), `pdf snapshot ${n}: ok`);
    faults = blank(readPng(readFileSync(snapshot)));
    if (faults.length === 0) break;
  }
  assert.deepEqual(faults, [], `see ${snapshot}`);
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
