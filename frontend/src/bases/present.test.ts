import { afterEach, describe, expect, test, vi } from "vitest";
import { evaluateBaseView } from "./baseView";
import { initialView } from "./mapView";
import { cellView, coverView, parseGeo, present, type PresentedView } from "./present";
import { renderBaseView } from "./renderBaseView";
import { BaseQueue, type QueueWorker } from "./runBaseView";
import type { BaseNote, Value } from "./values";

const image = (text: string): Value => ({ kind: "rendered", as: "image", text });

describe("presentation", () => {
  test.each<[Value, unknown]>([
    [image("![[pics/a.PNG|100]]"), { t: "picture", path: "pics/a.PNG" }],
    [image("a//b.png"), { t: "picture", path: "a/b.png" }],
    [image("https://x.org/a.png"), { t: "text", text: "image not shown: web address" }],
    [image("data:image/png;base64,AA"), { t: "text", text: "image not shown: web address" }],
    [image("file:a.png"), { t: "text", text: "image not shown: outside the channel" }],
    [image("/etc/a.png"), { t: "text", text: "image not shown: outside the channel" }],
    [image("a/../b.png"), { t: "text", text: "image not shown: outside the channel" }],
    [image(".hidden/b.png"), { t: "text", text: "image not shown: outside the channel" }],
    [image("a\\b.png"), { t: "text", text: "image not shown: outside the channel" }],
    [image("notes/a.pdf"), { t: "text", text: "image not shown: not a picture" }],
    [
      { kind: "rendered", as: "icon", text: " star " },
      { t: "icon", name: "star" },
    ],
    [
      { kind: "rendered", as: "html", text: "<i>a</i>&lt;" },
      { t: "text", text: "a<" },
    ],
    [
      { kind: "link", target: "Plan", display: null, path: "Plan.md" },
      { t: "link", text: "Plan", path: "Plan.md" },
    ],
    [
      [[[[[["deep"]]]]]],
      {
        t: "list",
        items: [
          {
            t: "list",
            items: [
              { t: "list", items: [{ t: "list", items: [{ t: "list", items: [{ t: "text", text: "deep" }] }] }] },
            ],
          },
        ],
      },
    ],
    [
      [[[[[[["deeper"]]]]]]],
      {
        t: "list",
        items: [
          {
            t: "list",
            items: [
              { t: "list", items: [{ t: "list", items: [{ t: "list", items: [{ t: "text", text: "deeper" }] }] }] },
            ],
          },
        ],
      },
    ],
    [1.5, { t: "text", text: "1.5" }],
  ])("cell of %j", (value, cell) => {
    expect(cellView(value)).toEqual(cell);
  });

  test("covers and places", () => {
    expect(coverView("#a1b2c3")).toEqual({ t: "colour", value: "#a1b2c3" });
    expect(coverView({ kind: "link", target: "pics/c.jpg", display: null, path: null })).toEqual({
      t: "picture",
      path: "pics/c.jpg",
    });
    expect(coverView("https://x/y.png")).toEqual({ t: "blocked", text: "image not shown: web address" });
    expect(coverView("notes.md")).toBeUndefined();
    expect(coverView("  ")).toBeUndefined();
    expect(parseGeo("52.5, 13.4")).toEqual([52.5, 13.4]);
    expect(parseGeo(["1", 2])).toEqual([1, 2]);
    expect(parseGeo("91,0")).toBeUndefined();
    expect(parseGeo([" ", 2])).toBeUndefined();
    expect(parseGeo("1,2,3")).toBeUndefined();
  });

  test("summaries are rounded to two places; file.name gives link cells", () => {
    const notes: BaseNote[] = [1, 2, 2].map((n, i) => ({ path: `N${i}.md`, frontmatter: { n } }));
    const shown = present(
      evaluateBaseView({
        baseText: "views: [{order: [file.name, n], summaries: {n: Average}}]",
        view: null,
        thisPath: "",
        notes,
      }),
    );
    expect(shown).toMatchObject({ total: 3, summaries: [null, { name: "Average", text: "1.67" }] });
    if (!shown.ok) throw new Error();
    expect(shown.groups[0].rows[0].cells[0]).toEqual({ t: "link", text: "N0", path: "N0.md" });
  });

  test("a map with one pin opens 6 zoom levels out from the fit; settings win", () => {
    const two = initialView(
      [
        [0, 0],
        [0.01, 0.01],
      ],
      {},
      600,
    );
    expect(two.zoom).toBe(
      Math.floor(Math.min(Math.log2((360 * 600) / (256 * 0.01)), Math.log2((170 * 360) / (256 * 0.01)))) - 1,
    );
    expect(initialView([[10, 10]], {}, 600).zoom).toBe(18);
    expect(initialView([[10, 10]], { defaultZoom: 3.6 }, 600)).toEqual({ centre: [10, 10], zoom: 4 });
    expect(initialView([[10, 10]], { defaultCenter: "1, 2" }, 600)).toEqual({ centre: [1, 2], zoom: 5 });
  });
});

describe("drawing", () => {
  const opts = { open: vi.fn(), openExternal: vi.fn(), mapsMode: "ask" };
  const draw = (baseText: string, notes: BaseNote[]) => {
    const host = document.createElement("div");
    renderBaseView(host, present(evaluateBaseView({ baseText, view: null, thisPath: "", notes })), opts);
    return host;
  };
  const many = (n: number): BaseNote[] =>
    Array.from({ length: n }, (_, i) => ({
      path: `n${String(i).padStart(4, "0")}.md`,
      frontmatter: { s: i % 3 === 0 ? "a" : "b", i },
    }));

  test("700 matching notes in a table show 500 rows and the rest counted", () => {
    const host = draw("views: [{order: [file.name, i]}]", many(700));
    expect(host.querySelectorAll("tbody tr")).toHaveLength(500);
    expect(host.querySelector(".cm-base-note")?.textContent).toBe("And 200 more not shown.");
    const link = host.querySelector<HTMLAnchorElement>("a.cm-base-link")!;
    link.click();
    expect(opts.open).toHaveBeenCalledWith("n0000.md");
  });

  test("grouped tables, lists, boards and cards", () => {
    const grouped = draw(
      "views: [{order: [file.name], groupBy: {property: s}, summaries: {file.name: Filled}}]",
      many(6),
    );
    expect([...grouped.querySelectorAll(".cm-base-group th")].map((th) => th.textContent)).toEqual(["a", "b"]);
    expect(grouped.querySelectorAll(".cm-base-group-summary")).toHaveLength(2);
    expect(grouped.querySelector("tfoot .cm-base-summary-value")?.textContent).toBe("6");

    const list = draw("views: [{type: list, order: [i, s], markers: number, separator: ' | '}]", many(2));
    expect(list.querySelector("ol.cm-base-list li")?.textContent).toBe("0 | a");

    const board = draw("views: [{type: kanban, order: [file.name, i], groupBy: {property: s}}]", many(4));
    expect([...board.querySelectorAll(".cm-base-kanban-count")].map((c) => c.textContent)).toEqual(["2", "2"]);
    expect(board.querySelector(".cm-base-kanban-prop")?.textContent).toBe("i 0");

    const cards = draw("views: [{type: cards, cardSize: 1000, imageFit: fill, image: pic, order: [file.name]}]", [
      { path: "a.md", frontmatter: { pic: "#f00" } },
    ]);
    const grid = cards.querySelector<HTMLElement>(".cm-base-cards")!;
    expect(grid.style.getPropertyValue("--card-width")).toBe("600px");
    expect(cards.querySelector(".cm-base-card-cover")).not.toBeNull();
  });

  test("an icon cell draws the glyph of the channel set, and an unknown icon as its name", () => {
    const host = draw("formulas: {i: 'icon(note.ic)'}\nviews: [{order: [file.name, formula.i]}]", [
      { path: "a.md", frontmatter: { ic: " rocket " } },
      { path: "b.md", frontmatter: { ic: "teapot" } },
    ]);
    const cells = [...host.querySelectorAll("tbody tr")].map((tr) => tr.querySelectorAll("td")[1]);
    const svg = cells[0].querySelector("svg.cm-base-icon")!;
    expect([svg.getAttribute("viewBox"), svg.getAttribute("role"), svg.getAttribute("aria-label")]).toEqual([
      "0 0 24 24",
      "img",
      "Rocket",
    ]);
    expect([cells[1].querySelector("svg"), cells[1].textContent]).toEqual([null, "teapot"]);
  });

  test("messages: a failed view, no rows, and a map without tiles", () => {
    expect(draw("views: [{filters: 'false'}]", many(2)).textContent).toBe("No notes match this view.");
    expect(draw("nope", []).querySelector(".cm-base-message")?.textContent).toBe("This Base could not be read.");
    const map = draw("views: [{type: map, coordinates: at}]", [{ path: "a.md", frontmatter: { at: "1,2" } }]);
    expect(map.querySelector(".cm-base-note")?.textContent).toBe(
      "The map is not shown here, so its places are listed.",
    );
    expect(map.querySelector(".cm-base-map-places")?.textContent).toBe("a: 1, 2");
  });
});

describe("the worker queue", () => {
  afterEach(() => vi.useRealTimers());

  class FakeWorker implements QueueWorker {
    static made: FakeWorker[] = [];
    posted: { id: number }[] = [];
    terminated = false;
    onmessage: QueueWorker["onmessage"] = null;
    constructor() {
      FakeWorker.made.push(this);
    }
    postMessage(message: { id: number }) {
      this.posted.push(message);
    }
    terminate() {
      this.terminated = true;
    }
    reply(id: number, view: PresentedView) {
      this.onmessage?.({ data: { id, view } } as MessageEvent);
    }
  }
  const input = { baseText: "", view: null, thisPath: "", notes: [] };
  const done: PresentedView = { ok: false, message: "done" };

  test("jobs run one at a time; a job past 4 s is stopped and the next runs on a new worker", async () => {
    vi.useFakeTimers();
    FakeWorker.made = [];
    const queue = new BaseQueue(() => new FakeWorker());
    const first = queue.run(input);
    const second = queue.run(input);
    const [worker] = FakeWorker.made;
    expect(worker.posted.map((m) => m.id)).toEqual([1]);
    vi.advanceTimersByTime(4000);
    await expect(first).resolves.toEqual({
      ok: false,
      message: "This Base took too long to work out, so it is not shown.",
    });
    expect(worker.terminated).toBe(true);
    const fresh = FakeWorker.made[1];
    expect(fresh.posted.map((m) => m.id)).toEqual([2]);
    worker.reply(2, { ok: false, message: "stale" });
    fresh.reply(1, { ok: false, message: "stale" });
    fresh.reply(2, done);
    await expect(second).resolves.toEqual(done);
  });
});
