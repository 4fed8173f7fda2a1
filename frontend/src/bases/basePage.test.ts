import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { FakeHost } from "../native/testing/fakeHost";
import { mountBasePage, type BasePageSource } from "./basePage";

let uninstall: () => void;
beforeEach(() => (uninstall = new FakeHost().install()));
afterEach(() => uninstall());

const NOTES = [
  { path: "a.md", frontmatter: { s: "x" } },
  { path: "b.md", frontmatter: { s: "y" } },
];

function source(texts: Record<string, string>) {
  const showSource = vi.fn<() => void>();
  const page: BasePageSource = {
    path: "Work/Tasks.base",
    mapsMode: "ask",
    readBase: async (p) => texts[p] ?? null,
    notes: async () => NOTES,
    open: vi.fn(),
    openExternal: vi.fn(),
    showSource,
  };
  return Object.assign(page, { showSource });
}

test("the page shows its title, a tab per view, and the chosen view", async () => {
  const host = document.createElement("div");
  const src = source({ "Work/Tasks.base": "views: [{name: All, order: [s]}, {name: X, filters: 's == \"x\"'}]" });
  const page = mountBasePage(host, src);
  await vi.waitFor(() => expect(host.querySelectorAll(".cm-base-page-tab")).toHaveLength(2), { timeout: 10_000 });
  expect(host.querySelector(".cm-base-page-title")?.textContent).toBe("Tasks");
  expect(host.querySelector('[aria-selected="true"]')?.textContent).toBe("All");
  expect(host.querySelectorAll("tbody tr")).toHaveLength(2);
  host.querySelector<HTMLButtonElement>(".cm-base-page-source")!.click();
  expect(src.showSource).toHaveBeenCalled();
  host.querySelectorAll<HTMLButtonElement>(".cm-base-page-tab")[1].click();
  await vi.waitFor(() => expect(host.querySelector('[aria-selected="true"]')?.textContent).toBe("X"), {
    timeout: 10_000,
  });
  expect(host.querySelectorAll("tbody tr")).toHaveLength(1);
  page.destroy();
});

test("a missing Base says so and clears the tabs", async () => {
  const host = document.createElement("div");
  mountBasePage(host, source({}));
  await vi.waitFor(() =>
    expect(host.querySelector(".cm-base-message")?.textContent).toBe("Work/Tasks.base is not on this computer."),
  );
  expect(host.querySelectorAll(".cm-base-page-tab")).toHaveLength(0);
});
