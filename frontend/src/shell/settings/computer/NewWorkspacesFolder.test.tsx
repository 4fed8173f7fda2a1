import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeHost } from "../../../native/testing/fakeHost";
import { testRoot } from "../../testing/testRoot";
import { NewWorkspacesFolder } from "./NewWorkspacesFolder";

const root = testRoot();
let host: FakeHost;
let uninstall: () => void;
let current: string;
let picked: string | null;
beforeEach(() => {
  host = new FakeHost();
  uninstall = host.install();
  current = "/home/ada/Tavlen";
  picked = null;
  host.answer("peek_vaults_root", () => current);
  host.answer("pick_folder", () => picked);
  host.answer("cloud_sync_service", (args) => (String(args.path).includes("/Dropbox/") ? "Dropbox" : null));
  host.answer("set_vaults_root", (args) => {
    current = String(args.path);
    return current;
  });
});
afterEach(() => uninstall());

const settle = () => act(async () => new Promise((done) => setTimeout(done, 10)));
const button = (label: string) =>
  [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === label);
const sets = () => host.calls.filter((c) => c.name === "set_vaults_root").map((c) => (c.body as { path: string }).path);
async function change() {
  await act(async () => button("Change folder…")!.click());
  await settle();
}

describe("the folder for new workspaces", () => {
  it("asks before taking a folder a cloud-sync service keeps, then reads the path and its warning again", async () => {
    root.render(<NewWorkspacesFolder />);
    await settle();
    expect(document.querySelector(".settings-path")?.textContent).toBe("/home/ada/Tavlen");
    expect(document.querySelector(".settings-warning")).toBeNull();

    picked = "/home/ada/Dropbox/Notes";
    await change();
    const alert = document.querySelector('[role="alertdialog"]');
    expect(alert?.textContent).toContain("Use this folder for your channels?");
    expect(alert?.textContent).toContain("This folder is kept by Dropbox.");
    expect(sets(), "nothing is stored before the answer").toEqual([]);

    await act(async () => button("Use it anyway")!.click());
    await settle();
    expect(sets()).toEqual(["/home/ada/Dropbox/Notes"]);
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
    expect(document.querySelector(".settings-path")?.textContent).toBe("/home/ada/Dropbox/Notes");
    expect(document.querySelector(".settings-warning")?.textContent).toMatch(/^This folder is kept by Dropbox\./);
  });

  it("changes nothing for a cancelled dialog and shows a refusal's text", async () => {
    root.render(<NewWorkspacesFolder />);
    await settle();
    await change();
    expect(sets()).toEqual([]);
    expect(document.querySelector('[role="alert"]')).toBeNull();

    picked = "/home/ada/Elsewhere";
    host.refuse("set_vaults_root", "The folder you chose is not a plain path for the workspaces folder.");
    await change();
    expect(document.querySelector('[role="alert"]')?.textContent).toBe(
      "The folder you chose is not a plain path for the workspaces folder.",
    );
    expect(document.querySelector(".settings-path")?.textContent).toBe("/home/ada/Tavlen");
  });
});
