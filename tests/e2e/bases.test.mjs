// The Bases against a real `tavlen --serve` and a real channel of 2,000 notes with properties: each
// view kind shows the right rows, filters and sorts change them (also when the .base file changes on
// disk), Bases embedded in a note render, and a map view draws its pins from a local tile server that
// the host's `map_tile` fetches through.
import { test as base, expect, openTestPage, startTestPagesServe } from "./fixtures.mjs";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import https from "node:https";
import os from "node:os";
import path from "node:path";
import { eventLog } from "../host/support.mjs";

// A 1×1 PNG, the answer of the tile server for every tile.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);
const STATUSES = ["todo", "doing", "done"];
const PLACES = { 0: "59.91, 10.75", 400: "60.39, 5.32", 800: "63.43, 10.39" };

// The channel's notes as the views should see them.
const NOTES = Array.from({ length: 2000 }, (_, i) => ({
  name: `n${String(i).padStart(4, "0")}`,
  status: STATUSES[i % 3],
  priority: i % 5,
  due: `2024-${String(1 + (i % 12)).padStart(2, "0")}-${String(1 + (i % 28)).padStart(2, "0")}`,
  place: PLACES[i],
}));

const TASKS = `filters: 'status == "done"'
formulas:
  month: due.month
views:
  - type: table
    name: Table
    filters: {and: ["priority >= 3", 'file.inFolder("Notes")']}
    order: [file.name, status, priority, due]
    sort: [{property: due, direction: DESC}, {property: file.name}]
  - type: list
    name: List
    filters: 'priority == 4'
    order: [file.name, priority]
    limit: 20
  - type: kanban
    name: Board
    filters: 'priority == 0'
    groupBy: {property: formula.month}
    order: [file.name, due]
  - type: cards
    name: Cards
    filters: 'file.name.startsWith("n00")'
    order: [file.name, priority]
    cardSize: 150
`;

function writeChannel(folder) {
  fs.mkdirSync(path.join(folder, "Notes"), { recursive: true });
  for (const n of NOTES) {
    const lines = ["---", `status: ${n.status}`, `priority: ${n.priority}`, `due: ${n.due}`];
    if (n.place) lines.push(`place: "${n.place}"`);
    lines.push("---", `# ${n.name}`, "");
    fs.writeFileSync(path.join(folder, "Notes", `${n.name}.md`), lines.join("\n"));
  }
  fs.writeFileSync(path.join(folder, "Tasks.base"), TASKS);
  fs.writeFileSync(path.join(folder, "Places.base"), "views:\n  - type: map\n    name: Map\n    filters: place\n    coordinates: place\n");
  fs.writeFileSync(
    path.join(folder, "Embeds.md"),
    [
      "# Embeds",
      "",
      "![[Tasks.base#List]]",
      "",
      "![[Missing.base]]",
      "",
      "![[Tasks.base#Nope]]",
      "",
      "```base",
      "views:",
      "  - type: table",
      "    filters: 'priority == 2 && due.month == 3'",
      "    order: [file.name]",
      "```",
      "",
    ].join("\n"),
  );
}

function makeCertificates(folder) {
  const run = (...args) => execFileSync("openssl", args, { cwd: folder, stdio: "pipe" });
  run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=bases test ca");
  run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1");
  fs.writeFileSync(path.join(folder, "ext.cnf"), "subjectAltName=IP:127.0.0.1\n");
  run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf");
}

// The local tile server: a PNG for every /z/x/y.png, each request recorded.
async function startTileServer(folder) {
  const requests = [];
  const server = https.createServer(
    { key: fs.readFileSync(path.join(folder, "server.key")), cert: fs.readFileSync(path.join(folder, "server.pem")) },
    (request, response) => {
      requests.push(request.url);
      if (!/^\/\d+\/\d+\/\d+\.png$/.test(request.url)) return response.writeHead(404).end();
      response.writeHead(200, { "content-type": "image/png", "cache-control": "max-age=86400" });
      response.end(PNG);
    },
  );
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { requests, port: server.address().port, close: () => new Promise((r) => server.close(r)) };
}

// One test door per worker with its map tile settings pointing at the local tile server, and the
// channel open in the foreground.
const test = base.extend({
  serve: [
    async ({}, use) => {
      const work = fs.mkdtempSync(path.join(os.tmpdir(), "tavlen-bases-"));
      makeCertificates(work);
      const tiles = await startTileServer(work);
      const home = fs.mkdtempSync(path.join(os.tmpdir(), "tavlen-bases-home-"));
      const settings = path.join(home, ".config", "com.orvek.tavlen");
      fs.mkdirSync(settings, { recursive: true });
      fs.writeFileSync(
        path.join(settings, "map-tiles.json"),
        JSON.stringify({ host: `127.0.0.1:${tiles.port}`, caFile: path.join(work, "ca.pem") }),
      );
      const serve = await startTestPagesServe({ home });
      const log = await eventLog(serve);
      try {
        const folder = path.join(home, "Documents", "Bases");
        writeChannel(folder);
        const opened = await serve.ok("open_vault", { path: folder });
        await log.waitFor((e) => e.name === "index-ready" && e.data.path === folder && e.data.epoch === opened.epoch);
        await use(Object.assign(serve, { folder, tiles }));
      } finally {
        log.close();
        await serve.stop();
        await tiles.close();
        fs.rmSync(work, { recursive: true, force: true });
      }
    },
    { scope: "worker" },
  ],
});

const basePage = (page, serve, file, extra = "") =>
  openTestPage(page, serve, "bases", `&mode=page&path=${encodeURIComponent(file)}${extra}`);
const texts = (locator) => locator.allTextContents();

test("the table view filters and sorts the channel's notes", async ({ page, serve }) => {
  await basePage(page, serve, "Tasks.base");
  const expected = NOTES.filter((n) => n.status === "done" && n.priority >= 3)
    .sort((a, b) => (a.due === b.due ? a.name.localeCompare(b.name) : a.due < b.due ? 1 : -1))
    .map((n) => n.name);
  const rows = page.locator(".cm-base-table tbody tr");
  await expect(rows).toHaveCount(expected.length);
  expect(await texts(page.locator(".cm-base-table thead th"))).toEqual(["file.name", "status", "priority", "due"]);
  expect(await texts(page.locator(".cm-base-table tbody tr td:first-child"))).toEqual(expected);
  await expect(page.locator(".cm-base-page-title")).toHaveText("Tasks");
  expect(await texts(page.locator(".cm-base-page-tab"))).toEqual(["Table", "List", "Board", "Cards"]);
  await expect(page.locator('.cm-base-page-tab[aria-selected="true"]')).toHaveText("Table");

  await page.locator(`.cm-base-table a.cm-base-link[data-path="Notes/${expected[0]}.md"]`).click();
  expect(await page.evaluate(() => window.basesOpened)).toEqual([`Notes/${expected[0]}.md`]);
});

test("list, kanban and cards views show their rows", async ({ page, serve }) => {
  await basePage(page, serve, "Tasks.base");
  await page.locator(".cm-base-page-tab", { hasText: "List" }).click();
  const listed = NOTES.filter((n) => n.status === "done" && n.priority === 4).slice(0, 20);
  await expect(page.locator("ul.cm-base-list > li")).toHaveCount(20);
  expect(await texts(page.locator("ul.cm-base-list > li"))).toEqual(listed.map((n) => `${n.name}, 4`));

  await page.locator(".cm-base-page-tab", { hasText: "Board" }).click();
  const board = NOTES.filter((n) => n.status === "done" && n.priority === 0);
  const months = [...new Set(board.map((n) => Number(n.due.slice(5, 7))))].sort((a, b) => a - b);
  await expect(page.locator(".cm-base-kanban-col")).toHaveCount(months.length);
  expect(await texts(page.locator(".cm-base-kanban-name"))).toEqual(months.map(String));
  expect(await texts(page.locator(".cm-base-kanban-count"))).toEqual(
    months.map((m) => String(board.filter((n) => Number(n.due.slice(5, 7)) === m).length)),
  );

  await page.locator(".cm-base-page-tab", { hasText: "Cards" }).click();
  const cards = NOTES.filter((n) => n.status === "done" && n.name.startsWith("n00"));
  await expect(page.locator("article.cm-base-card")).toHaveCount(cards.length);
  expect(await texts(page.locator(".cm-base-card-title"))).toEqual(cards.map((n) => n.name));
  expect(await page.locator(".cm-base-cards").evaluate((e) => e.style.getPropertyValue("--card-width"))).toBe("150px");
});

test("changing the .base file on disk changes the rows", async ({ page, serve }) => {
  const file = path.join(serve.folder, "Changing.base");
  fs.writeFileSync(file, "views:\n  - filters: 'priority == 1 && due.month == 1'\n    order: [file.name]\n");
  await basePage(page, serve, "Changing.base");
  const january = NOTES.filter((n) => n.priority === 1 && n.due.startsWith("2024-01-")).map((n) => n.name);
  await expect(page.locator(".cm-base-table tbody tr")).toHaveCount(january.length);
  fs.writeFileSync(
    file,
    "views:\n  - filters: 'priority == 1 && due.month == 2'\n    order: [file.name]\n    sort: [{property: file.name, direction: DESC}]\n",
  );
  const february = NOTES.filter((n) => n.priority === 1 && n.due.startsWith("2024-02-"))
    .map((n) => n.name)
    .reverse();
  await expect(page.locator(".cm-base-table tbody tr td:first-child")).toHaveText(february);
});

test("Bases embedded in a note render, with their messages", async ({ page, serve }) => {
  // Tall enough that the editor draws every embed of the note in its viewport.
  await page.setViewportSize({ width: 1280, height: 4000 });
  await openTestPage(page, serve, "bases", "&mode=note&path=Embeds.md");
  const embeds = page.locator(".cm-base-embed");
  await expect(embeds).toHaveCount(4);
  await expect(embeds.nth(0)).toHaveAttribute("data-base", "Tasks.base");
  await expect(embeds.nth(0).locator("ul.cm-base-list > li")).toHaveCount(20);
  await expect(embeds.nth(1)).toHaveText("Missing.base is not on this computer, so its list cannot be shown.");
  await expect(embeds.nth(2)).toHaveText('This Base has no view called "Nope".');
  const march = NOTES.filter((n) => n.priority === 2 && n.due.startsWith("2024-03-")).map((n) => n.name);
  await expect(embeds.nth(3).locator("tbody td")).toHaveText(march);
});

test("the map view shows its pins from the local tile server once asked", async ({ page, serve }) => {
  await basePage(page, serve, "Places.base", "&mapsMode=ask");
  await expect(page.locator(".cm-base-note").first()).toHaveText(
    "The map is not loaded until you ask: it comes from OpenStreetMap.",
  );
  expect(await texts(page.locator(".cm-base-map-places li"))).toEqual([
    "n0000: 59.91, 10.75",
    "n0400: 60.39, 5.32",
    "n0800: 63.43, 10.39",
  ]);
  const before = serve.tiles.requests.length;
  await page.locator("button.cm-base-map-show").click();
  await expect(page.locator(".cm-base-map-pin")).toHaveText(["n0000", "n0400", "n0800"]);
  await expect(page.locator(".cm-base-map .leaflet-tile-loaded").first()).toBeAttached();
  expect(serve.tiles.requests.length).toBeGreaterThan(before);
  await expect(page.locator(".cm-base-map-attribution")).toHaveText(/^© OpenStreetMap.? contributors$/);
  await page.locator(".cm-base-map-pin", { hasText: "n0400" }).click();
  expect(await page.evaluate(() => window.basesOpened)).toContain("Notes/n0400.md");
});
