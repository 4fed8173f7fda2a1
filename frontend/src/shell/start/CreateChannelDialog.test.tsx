import { act } from "react";
import { describe, expect, it } from "vitest";
import { CreateChannelDialog, type CreateChannelServices } from "./CreateChannelDialog";
import type { MultiChannelRequest } from "./MakingChannels";
import type { MadeChannelRow } from "./multiChannelRules";
import { createAppStore } from "../../store/appStore";
import type { BringInPlan, BringInRow, FolderLook } from "../../store/bringInState";
import { StoreContext } from "../common/storeContext";
import { testRoot } from "../testing/testRoot";

const view = testRoot();

const text = () => document.body.textContent ?? "";
const button = (label: string) => {
  const all = [...document.querySelectorAll("button")];
  return (all.find((b) => b.textContent === label) ?? all.find((b) => b.textContent?.startsWith(label)))!;
};
const press = async (label: string) => {
  await act(async () => button(label).click());
};
const type = (label: string, value: string) =>
  act(() => {
    const field = [...document.querySelectorAll("label")]
      .find((l) => l.textContent?.startsWith(label))!
      .querySelector("input")!;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });

/** A dialog over a firm template of two channels and one optional; the maker fails "Finance" once. */
async function mount() {
  const asked: MultiChannelRequest[] = [];
  const services: CreateChannelServices = {
    loadTemplates: async () => [
      {
        id: "firm",
        name: "Small firm",
        status: "ready",
        visibility: "unlisted",
        granted_to: ["o2"],
        pattern: {
          channels: [
            { id: "clients", name: "Clients" },
            { id: "finance", name: "Finance" },
            { id: "extra", name: "Extra", optional: true },
          ],
          links: [{ from: "clients", to: "finance" }],
        },
      },
    ],
    proposePlace: async (name, parent, owner) => ({ path: `${parent ?? `/w/${owner.name}`}/${name}` }),
    pickParent: async () => null,
    checkFolder: async (path) => ({ path }),
    inspectFolders: async () => ({ subfolders: [], workspace: { name: "", folder: null } }),
    defaultPosture: async () => "private",
    onCreate: async () => {},
    async makeChannels(request, onRow) {
      asked.push(request);
      const ids = request.only ?? Object.keys(request.places);
      const rows: MadeChannelRow[] = ids.map((id) => {
        const name = request.names[id];
        onRow({ id, name, state: "running" });
        return id === "finance" && asked.length === 1
          ? { id, name, state: "failed", why: "The server said no." }
          : { id, name, state: "done" };
      });
      return rows;
    },
  };
  await view.settle(
    <CreateChannelDialog
      owners={[
        { id: "o1", name: "Acme" },
        { id: "o2", name: "Birch" },
      ]}
      services={services}
      onClose={() => {}}
    />,
  );
  return asked;
}

describe("a several-channel template in the create-a-channel dialog", () => {
  it("names its channels, makes them in their folders, and retries only the one that failed", async () => {
    const asked = await mount();
    await press("From a template");
    await act(async () => (document.getElementById("template-firm") as HTMLElement).click());
    expect(text()).toContain("Makes 3 channels: Clients, Finance and Extra.");
    await press("Use Small firm");
    expect(text()).toContain("Small firm makes 3 channels, so each can be shared with different people.");
    expect(text()).toContain("Clients links to Finance");

    // A clash blocks going on; leaving Extra out and renaming clears it.
    type("Name of Extra", "clients");
    expect(text()).toContain("Two channels are called clients. Give one another name.");
    expect(button("Continue").disabled).toBe(true);
    await act(async () => (document.querySelector('input[type="checkbox"]') as HTMLInputElement).click());
    expect(button("Continue").disabled).toBe(false);
    type("Name of Clients", "  Client   work ");
    await press("Continue");

    // The owner moved to the workspace the template is granted to.
    expect(text()).toContain("Birch keeps the channels if you leave.");
    expect(text()).toContain("/w/Birch/Client work");
    await press("Create 2 channels");
    expect(asked[0]).toMatchObject({
      templateId: "firm",
      owner: { id: "o2", name: "Birch" },
      declined: ["extra"],
      names: { clients: "Client work", finance: "Finance" },
      places: { clients: "/w/Birch/Client work", finance: "/w/Birch/Finance" },
    });
    expect(text()).toContain("Making 2 channels");
    expect(text()).toContain("Ready Client work Made.");
    expect(text()).toContain("Needs you Finance The server said no.");
    // A failed row has finished too: it does not hold the others up.
    expect(button("Done").disabled).toBe(false);

    await press("Try again");
    expect(asked[1]).toMatchObject({ only: ["finance"], places: { finance: "/w/Birch/Finance" } });
    expect(text()).toContain("Ready Finance Made.");
    expect(button("Done").disabled).toBe(false);
  });
});

describe("folders with folders inside in the create-a-channel dialog", () => {
  const sub = (name: string, more = {}) => ({
    path: `/home/ada/Vault/${name}`,
    name,
    bytes: 2048,
    notes: 3,
    refusal: null,
    cloud: null,
    syncTool: null,
    channel: null,
    filesThatStay: [],
    skippedFolders: [],
    ...more,
  });
  const look: FolderLook = {
    chosen: { ...sub("Vault"), path: "/home/ada/Vault", obsidian: true },
    looseNotes: 1,
    subfolders: [sub("Work"), sub("Club", { cloud: "Dropbox" }), sub("Old", { refusal: "It is a link." })],
    workspace: { name: "Acme", folder: "/home/ada/Acme" },
  };

  it("lists them, confirms the moves, runs the store's bring-in and offers Try again on a failed row", async () => {
    const plans: BringInPlan[] = [];
    const retried: string[] = [];
    const store = createAppStore();
    const row = (name: string, state: BringInRow["state"]): BringInRow => ({
      name,
      state,
      actions: state === "failed" ? ["try-again"] : [],
      canMoveBack: false,
      from: `/home/ada/Vault/${name}`,
      to: `/home/ada/Acme/${name}`,
      leftOut: [],
      note: null,
      why: state === "failed" ? "The disk said no." : null,
      file: null,
      id: null,
    });
    store.setState({
      async bringFoldersIn(orgId: string, plan: BringInPlan) {
        plans.push(plan);
        const rows = [row("Work", "done"), row("Club", "failed")];
        store.setState({ bringIn: { orgId, plan, rows, running: false } });
        return rows;
      },
      async retryBringInRow(from: string) {
        retried.push(from);
        const run = store.getState().bringIn!;
        store.setState({ bringIn: { ...run, rows: [row("Work", "done"), row("Club", "done")] } });
        return row("Club", "done");
      },
    } as never);
    const services: CreateChannelServices = {
      loadTemplates: async () => [],
      proposePlace: async () => ({ path: "" }),
      pickParent: async () => "/home/ada/Vault/",
      checkFolder: async (path) => ({ path }),
      inspectFolders: async () => ({ subfolders: [{}], workspace: { name: "Acme", folder: "/home/ada/Acme" } }),
      lookAtFolders: async () => look,
      defaultPosture: async () => "private",
      onCreate: async () => {},
    };
    let closed = false;
    await view.settle(
      <StoreContext.Provider value={store}>
        <CreateChannelDialog
          owners={[{ id: "o1", name: "Acme" }]}
          services={services}
          onClose={() => (closed = true)}
        />
      </StoreContext.Provider>,
    );
    await press("From a folder");
    expect(text()).toContain("This looks like an Obsidian vault.");
    expect(text()).toContain("Old can't be brought in. It is a link.");
    expect(text()).toContain("Copied in: it's in Dropbox");
    type("Channel name for Club", "work");
    expect(text()).toContain("There is already a channel called work in this list. Give this one another name.");
    expect(button("Create 2 channels").disabled).toBe(true);
    type("Channel name for Club", "Club");
    await press("Create 2 channels");
    expect(text()).toContain("Bring them into Acme?");
    expect(text()).toContain("Club is in Dropbox, so it's copied, not moved.");
    // Escape steps back to the list, with the names as they were.
    await act(async () =>
      document
        .querySelector('[role="dialog"]')!
        .dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })),
    );
    expect(text()).toContain("Choose the folders to bring in");
    await press("Create 2 channels");
    await press("Bring them in");
    expect(plans[0].channels.map((c) => [c.name, c.how.kind, c.to])).toEqual([
      ["Work", "moves", "/home/ada/Acme/Work"],
      ["Club", "copied", "/home/ada/Acme/Club"],
    ]);
    expect(text()).toContain("Bringing in 2 channels");
    expect(text()).toContain("Needs you Club The disk said no.");
    expect(document.querySelector('[role="status"]')!.textContent).toBe(
      "All 2 finished, 1 brought in. Club: Needs you.",
    );
    await press("Try again");
    expect(retried).toEqual(["/home/ada/Vault/Club"]);
    await press("Done");
    expect(closed).toBe(true);
    expect(store.getState().bringIn).toBeNull();
  });
});

describe("the create-a-channel dialog with no workspace to own the channel", () => {
  it("says a workspace comes first and offers to make one, at the start and for a folder turned on to sync", async () => {
    const services = {
      loadTemplates: async () => [],
      proposePlace: async (name: string) => ({ path: `/w/${name}` }),
      pickParent: async () => null,
      checkFolder: async (path: string) => ({ path }),
      inspectFolders: async () => ({ subfolders: [], workspace: { name: "", folder: null } }),
      defaultPosture: async () => "private",
      onCreate: async () => {},
    } as CreateChannelServices;
    for (const folder of ["", "/home/me/Diary"]) {
      let asked = 0;
      await view.settle(
        <CreateChannelDialog
          key={folder}
          owners={[]}
          initialFolder={folder}
          initialName={folder === "" ? "" : "Diary"}
          services={services}
          onClose={() => {}}
          onCreateWorkspace={() => (asked += 1)}
        />,
      );
      expect(text()).toContain("Join or create a workspace first: every channel belongs to one.");
      if (folder !== "") expect(button("Create channel").disabled).toBe(true);
      await press("Create a workspace");
      expect(asked).toBe(1);
    }
  });
});
