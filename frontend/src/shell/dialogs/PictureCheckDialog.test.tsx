import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { addPicture, setPictureCheck } from "../../../../tests/standin/routes/pictures.mjs";
import { until } from "../../sync/testing/standinFixture";
import type { StoreOnStandin } from "../../store/testing/storeOnStandin";
import { dialogSlot } from "./dialogSlot";
import { forgetPictureChecksAsked, PictureCheckDialog, type PictureCheckItem } from "./PictureCheckDialog";
import { standinView } from "../testing/standinView";

const view = standinView();
beforeEach(() => {
  forgetPictureChecksAsked();
  dialogSlot.close();
});

const button = (label: string) =>
  [...document.querySelectorAll("button")].find((b) => b.textContent === label) as HTMLButtonElement | undefined;
const dialog = () => document.querySelector<HTMLElement>(".modal.vault-folder-prompt.picture-check");
const words = () => dialog()?.textContent ?? "";
const checkOf = (r: StoreOnStandin) =>
  (r.standin.state as unknown as { pictureChecks: Map<string, { done: boolean }> }).pictureChecks.get(r.vaultId);

type Seed = (r: StoreOnStandin) => { items?: Partial<PictureCheckItem>[]; hidden?: number; done?: boolean } | null;

/** Ada signed in with her synced channel "Notes" on screen, the check `seed` puts in place, and the dialog mounted. */
const mounted = (seed: Seed) =>
  view.mount(<PictureCheckDialog />, (r) => {
    const check = seed(r);
    if (check !== null) setPictureCheck(r.standin.state, r.vaultId, check);
  });

const picture = (r: StoreOnStandin, path: string) =>
  addPicture(r.standin.state, { vaultId: r.vaultId, path, bytes: `bytes of ${path}` });
const item = (id: string, name: string, rest: Partial<PictureCheckItem> = {}): Partial<PictureCheckItem> => ({
  id,
  name,
  folder: "attachments",
  notes: [{ title: "Plan", path: "Projects/plan.md" }],
  target: "Projects/attachments",
  status: "movable",
  ...rest,
});

describe("the check of pictures at the top of a channel", { timeout: 30_000 }, () => {
  it("opens on its own for a channel on screen, moves every movable picture with Move all, and closing marks it done", async () => {
    const r = await mounted((r) => {
      const a = picture(r, "attachments/a.png");
      const b = picture(r, "attachments/b.png");
      return {
        hidden: 2,
        items: [
          item(a.id, "a.png", { notes: [{ title: "Plan", path: "Projects/plan.md" }, { path: "Projects/budget.md" }] }),
          item(b.id, "b.png", { folder: null }),
          item("p_taken", "c.png", { status: "taken" }),
          item("p_bare", "d.svg", { status: "ambiguous" }),
          item("p_spread", "e.png", { status: "spread", folders: ["Projects", "Sales"] }),
        ],
      };
    });
    await until(() => dialog() !== null, "the picture check");
    for (const line of [
      "Pictures at the top of the channel",
      "Moving one puts it in an “attachments” folder beside its note, so it has that folder's access.",
      "a.pngin attachmentsShown in Plan, budget.Moves to Projects/attachments.",
      "b.pngat the top of the channel",
      "Not moved: a picture of this name is already in Projects/attachments.",
      "Not moved: a note shows a picture of this name by its name alone, and more than one picture could be the one it means.",
      "Not moved: notes in more than one folder show it (Projects, Sales), and a picture can only be in one folder.",
      "2 more are shown in notes you cannot open. Someone who can open them can move them.",
    ])
      expect(words()).toContain(line);
    expect(button("Move")).toBeDefined();
    // Thumbnails are downloaded, except for an SVG.
    const row = (name: string) =>
      [...dialog()!.querySelectorAll("li")].find((li) => li.querySelector(".name")?.textContent === name)!;
    await until(() => row("a.png").querySelector("img") !== null, "a thumbnail");
    expect(row("a.png").querySelector("img")!.getAttribute("src")).toMatch(/^blob:/);
    expect(row("d.svg").querySelector("img")).toBeNull();
    expect(r.standin.requests.filter((q) => q.path === "/api/pictures/p_bare")).toHaveLength(0);

    act(() => {
      button("Move all")!.focus();
      button("Move all")!.click();
    });
    await until(() => words().split("Moved to Projects/attachments.").length === 3, "both pictures moved");
    await until(() => !button("Close")!.disabled, "the moves over");
    const paths = [...r.standin.state.pictures.values()].map((p) => p.path).sort();
    expect(paths).toEqual(["Projects/attachments/a.png", "Projects/attachments/b.png"]);
    expect(button("Move")).toBeUndefined();
    expect(button("Move all")!.disabled).toBe(true);
    // Focus leaves the button that is now disabled for one still inside, so the keyboard reaches the dialog.
    await until(() => document.activeElement === button("Close"), "focus on Close");
    expect(checkOf(r)!.done).toBe(false);

    act(() => button("Close")!.click());
    expect(dialog()).toBeNull();
    await until(() => checkOf(r)!.done, "the check marked done");
  });

  it.each([
    { what: "a never-completed empty check is marked done at once", check: null, posts: 1 },
    { what: "a completed check stays shut", check: { items: [item("p1", "a.png")], done: true }, posts: 0 },
  ])("shows nothing on its own when $what", async ({ check, posts }) => {
    const r = await mounted(() => check);
    const calls = (method: string, end: string) =>
      r.standin.requests.filter((q) => q.method === method && q.path.endsWith(end) && q.status === 200);
    await until(() => calls("GET", "/picture-check").length === 1, "the check asked");
    if (posts > 0) await until(() => calls("POST", "/picture-check/done").length === posts, "the check marked done");
    // The answer is in; give the page a moment in which a dialog would have shown.
    await act(async () => new Promise((done) => setTimeout(done, 50)));
    expect(dialog()).toBeNull();
    expect(calls("POST", "/picture-check/done")).toHaveLength(posts);
  });

  it("says there is nothing to move and how many pictures only others can reach", async () => {
    await mounted(() => ({ items: [], hidden: 1 }));
    await until(() => dialog() !== null, "the picture check");
    expect(words()).toContain(
      "Nothing to move. No picture at the top of the channel is shown only in folders fewer people can see.",
    );
    expect(words()).toContain("1 more is shown in a note you cannot open. Someone who can open it can move it.");
    expect(button("Move all")!.disabled).toBe(true);
  });

  it("shows why a move failed on its row and lets the others move", async () => {
    const r = await mounted((r) => {
      const a = picture(r, "attachments/a.png");
      picture(r, "Projects/attachments/a.png");
      const b = picture(r, "attachments/b.png");
      return { items: [item(a.id, "a.png"), item("p_gone", "gone.png"), item(b.id, "b.png")] };
    });
    await until(() => dialog() !== null, "the picture check");
    act(() => button("Move all")!.click());
    await until(() => words().includes("Moved to Projects/attachments."), "the last picture moved");
    const alerts = [...dialog()!.querySelectorAll('[role="alert"]')].map((a) => a.textContent);
    expect(alerts).toEqual(["A picture of this name is already in Projects/attachments", "Picture not found"]);
    expect(r.standin.state.pictures.size).toBe(3);
    expect(button("Move all")!.disabled).toBe(false);
  });

  it("opens when the channel settings ask; a failed check shows the server's words and closing leaves it undone", async () => {
    const r = await mounted(() => ({ items: [], done: true }));
    const asked = () => r.standin.requests.filter((q) => q.path.startsWith(`/api/vaults/${r.vaultId}/picture-check`));
    await until(() => asked().length === 1 && asked()[0].status === 200, "the check asked on its own");
    r.standin.faults.set(`GET /api/vaults/${r.vaultId}/picture-check`, {
      status: 503,
      message: "The check is resting.",
    });
    act(() => dialogSlot.open({ kind: "picture-check", vaultId: r.vaultId }));
    await until(() => dialog() !== null, "the picture check");
    expect(dialog()!.querySelector('[role="alert"]')!.textContent).toBe("The check is resting.");
    act(() => void dialog()!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(dialog()).toBeNull();
    await act(async () => new Promise((done) => setTimeout(done, 50)));
    expect(asked().map((q) => q.method)).toEqual(["GET", "GET"]);
  });

  it("goes away at sign-out without marking the check done", async () => {
    const r = await mounted((r) => ({ items: [item(picture(r, "attachments/a.png").id, "a.png")] }));
    await until(() => dialog() !== null, "the picture check");
    act(() => r.store.setState({ authStatus: "signed-out" }));
    expect(dialog()).toBeNull();
    await act(async () => new Promise((done) => setTimeout(done, 50)));
    expect(checkOf(r)!.done).toBe(false);
  });
});
