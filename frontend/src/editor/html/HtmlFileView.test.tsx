import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import { testRoot } from "../../shell/testing/testRoot";
import { HtmlFileView } from "./HtmlFileView";

const view = testRoot();
let host: FakeHost;
let uninstall: () => void;
beforeEach(() => {
  host = new FakeHost({ notes: { "page.html": "<p>one</p>" } });
  uninstall = host.install();
});
afterEach(() => uninstall());

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
/** Settles until `ready` holds (a read through the host can take many settles on a busy machine). */
async function settleUntil(ready: () => boolean) {
  for (let i = 0; i < 250 && !ready(); i += 1) await settle();
}
const source = () => document.querySelector<HTMLTextAreaElement>("textarea.html-source")!;
const alert = () => document.querySelector('[role="alert"]');
const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === label)!;

function type(text: string) {
  const area = source();
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  act(() => {
    setter.call(area, text);
    area.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function openSource() {
  view.render(<HtmlFileView path="page.html" />);
  // The first read can take longer than one settle on a busy machine.
  for (let i = 0; i < 250 && !button("Source"); i += 1) await settle();
  act(() => button("Source").click());
}

describe("HtmlFileView and changes on disk", () => {
  it("keeps edits typed while a change is being read, and shows the change", async () => {
    await openSource();
    // The read the change starts answers only after the person has typed.
    let answer!: () => void;
    host.answer("read_note", () => new Promise((resolve) => (answer = () => resolve("<p>outside</p>"))));
    host.notes.set("page.html", "<p>outside</p>");
    host.emitFilesChanged(["page.html"]);
    type("<p>mine</p>");
    answer();
    await settleUntil(() => alert() !== null);
    expect(source().value).toBe("<p>mine</p>");
    expect(alert()?.textContent).toContain("This file was changed outside the app.");

    act(() => button("Save").click());
    await settle();
    expect(host.notes.get("page.html")).toBe("<p>outside</p>");
  });

  it("takes the echo of its own save as no change, edits or not", async () => {
    await openSource();
    type("<p>two</p>");
    act(() => button("Save").click());
    await settleUntil(() => host.notes.get("page.html") === "<p>two</p>");
    expect(host.notes.get("page.html")).toBe("<p>two</p>");
    type("<p>three</p>");
    host.emitFilesChanged(["page.html"]);
    await settle();
    expect(alert()).toBeNull();
    expect(source().value).toBe("<p>three</p>");

    act(() => button("Save").click());
    await settleUntil(() => host.notes.get("page.html") === "<p>three</p>");
    expect(host.notes.get("page.html")).toBe("<p>three</p>");
  });

  it("loads a change when the source has no edits", async () => {
    await openSource();
    host.notes.set("page.html", "<p>four</p>");
    host.emitFilesChanged(["page.html"]);
    await settleUntil(() => source().value === "<p>four</p>");
    expect(source().value).toBe("<p>four</p>");
    expect(button("Saved")).toBeTruthy();
  });
});
