import { act } from "react";
import { describe, expect, it } from "vitest";
import { testRoot } from "../shell/testing/testRoot";
import { AtlasView, type AtlasSource } from "./AtlasView";

const view = testRoot();

const SNAPSHOT = {
  nodes: [
    { id: "w", kind: "workspace", name: "Acme", notes: 2, home: true },
    { id: "c", kind: "channel", name: "Plans", parent: "w", notes: 2 },
    { id: "n1", kind: "note", name: "Home", parent: "c", can_open: true, workspace: "w" },
    { id: "n2", kind: "note", name: "Draft", parent: "c", can_open: true, workspace: "w" },
  ],
  edges: [{ from: "n1", to: "n2", property: false }],
};
const EMPTY_VIEW = { focus: null, trail: [], circles: [], notes: [], lines: [], outside: 0 };

async function show(source: AtlasSource, version = 0, opened: string[] = []) {
  await view.settle(
    <AtlasView
      account="u1"
      version={version}
      source={source}
      onClose={() => {}}
      onOpenNote={(ws, doc) => opened.push(`${ws}/${doc}`)}
      onDownload={() => {}}
      onScope={() => {}}
      onRequestAccess={async () => {}}
    />,
  );
}

const listText = () => document.querySelector("#atlas-list")?.textContent ?? "";
const click = (label: string) =>
  act(async () => [...document.querySelectorAll("button")].find((b) => b.textContent === label)!.click());

describe("the atlas view", () => {
  it("lists the place's items, goes in, pins a note and opens it", async () => {
    const opened: string[] = [];
    await show({ view: async () => EMPTY_VIEW, snapshot: async () => SNAPSHOT }, 0, opened);
    expect(listText()).toContain("Acme");
    await click("Acme");
    await click("Plans");
    expect(document.querySelector(".atlas-rung")?.textContent).toBe("Rung 3 · folders");
    await click("Home");
    expect(document.querySelector('[aria-label="Links of Home"]')?.textContent).toContain("1 link out, 0 links in");
    await click("Open Home");
    expect(opened).toEqual(["w/n1"]);
  });

  it("shows a refused view as an alert, and keeps the map drawn when a later read of it fails", async () => {
    let fail = false;
    const source: AtlasSource = {
      view: async () => {
        throw new Error("The atlas preview is not in this build");
      },
      snapshot: async () => {
        if (fail) throw new Error("the host went away");
        return SNAPSHOT;
      },
    };
    await show(source);
    expect(document.querySelector('[role="alert"]')?.textContent).toBe("The atlas preview is not in this build");
    expect(listText()).toContain("Acme");
    fail = true;
    await show(source, 1);
    expect(listText()).toContain("Acme");
  });

  it("reads the map again when it changed during a read, and shows the newer answer", async () => {
    const answers: ((value: unknown) => void)[] = [];
    const source: AtlasSource = {
      view: async () => EMPTY_VIEW,
      snapshot: () => new Promise((resolve) => answers.push(resolve)),
    };
    await show(source, 0);
    await show(source, 1);
    expect(answers).toHaveLength(1);
    await act(async () => answers[0]({ nodes: [], edges: [] }));
    expect(answers).toHaveLength(2);
    await act(async () => answers[1](SNAPSHOT));
    expect(listText()).toContain("Acme");
  });
});
