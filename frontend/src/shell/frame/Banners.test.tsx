import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { until } from "../../sync/testing/standinFixture";
import type { StoreOnStandin } from "../../store/testing/storeOnStandin";
import { Banners } from "./Banners";
import { standinView } from "../testing/standinView";

const view = standinView();
let run: StoreOnStandin | undefined;

const button = (label: string) =>
  [...document.querySelectorAll("button")].find((b) => b.textContent === label) as HTMLButtonElement | undefined;
const shown = (selector: string) => document.querySelector(selector)?.textContent ?? null;

/** Ada, owner of "Team", signed in with its channel "Notes" on screen, and the banners mounted. */
const mounted = async (setUp: (r: StoreOnStandin) => void) => (run = await view.mount(<Banners />, setUp));

describe("the workspace's banners", () => {
  it("shows the storage notice to an owner until dismissed, and the connect-AI prompt until turned off", async () => {
    await mounted(({ standin, orgId }) =>
      standin.state.orgStorage!.set(orgId, {
        enforced: true,
        allowance: 1_048_576_000,
        used: 891_289_600,
        threshold: 85,
      }),
    );
    await until(() => shown(".storage-notice") !== null, "the storage notice");
    expect(shown(".storage-notice")).toContain("This workspace has used 85% of its 1 GB of storage (850 MB).");
    act(() => button("Dismiss")!.click());
    expect(shown(".storage-notice")).toBeNull();
    expect(localStorage.getItem(`storage-notice-dismissed:${run!.orgId}`)).toBe("80");

    await until(() => shown(".connect-ai-prompt") !== null, "the connect-AI prompt");
    expect(shown(".connect-ai-prompt")).toContain("Connect your AI so it can read and change your notes.");
    act(() => button("Turn off")!.click());
    expect(shown(".connect-ai-prompt")).toBeNull();
    expect(localStorage.getItem(`connectAiPromptOff:${run!.held[0].key}`)).toBe("1");
  });

  it("switches the connect-AI prompt off for good once the account has a connector", async () => {
    await mounted(({ standin, userId }) => standin.state.aiConnectors!.set(userId, [{ id: "c1", name: "Desk" }]));
    const key = `connectAiPromptOff:${run!.held[0].key}`;
    await until(() => localStorage.getItem(key) === "1", "the switch-off");
    expect(shown(".connect-ai-prompt")).toBeNull();
  });

  it("keeps the connect-AI prompt away when the page's storage cannot be read", async () => {
    const read = localStorage.getItem.bind(localStorage);
    const denied = vi.spyOn(localStorage, "getItem").mockImplementation((key: string) => {
      if (key.startsWith("connectAiPromptOff:")) throw new DOMException("denied", "SecurityError");
      return read(key);
    });
    try {
      const { standin } = await mounted(() => {});
      // The connector list was answered (empty) and the banners drew again: still no prompt.
      await until(() => standin.requests.some((r) => r.path === "/api/mcp/connectors"), "the connector list");
      await act(async () => new Promise((r) => setTimeout(r, 200)));
      expect(shown(".connect-ai-prompt")).toBeNull();
    } finally {
      denied.mockRestore();
    }
  });

  it("reads the workspace of the channel bound to the folder on screen, not another channel of its name", async () => {
    const storage = { enforced: true, allowance: 1_048_576_000, used: 891_289_600, threshold: 85 };
    const { store, standin, orgId, vaultId } = await mounted(({ standin, orgId }) =>
      standin.state.orgStorage!.set(orgId, storage),
    );
    // A workspace where Ada is a member holds a channel of the same name, listed first; its storage is full too.
    const other = standin.state.addOrg({ name: "Other", ownerId: standin.state.addUser({ email: "bo@x.test" }).id });
    standin.state.orgStorage!.set(other.id, storage);
    localStorage.setItem("context.vaultFolders", JSON.stringify({ [vaultId]: "/work/Notes" }));
    act(() =>
      store.setState((s) => ({
        organizations: [...s.organizations, { id: other.id, name: "Other", role: "member" }],
        vaults: [{ id: "v-other", orgId: other.id, name: "Notes", orgName: "Other", access: "edit" }, ...s.vaults],
      })),
    );
    await until(() => shown(".storage-notice") !== null, "the storage notice of the bound channel's workspace");
    act(() => button("Dismiss")!.click());
    expect(localStorage.getItem(`storage-notice-dismissed:${orgId}`)).toBe("80");
  });

  it("words the folder rename offer by its kind and keeps the old name on request", async () => {
    const { store, vaultId } = await mounted(() => {});
    const offer = {
      vaultId,
      vaultName: "Plans",
      path: "/work/Notes",
      target: "/work/Plans",
      from: "Notes",
      to: "Plans",
    };
    for (const [kind, words] of [
      [undefined, "This channel is now called Plans. Rename this folder to match? Notes to Plans"],
      ["proper", "Rename this folder to match? Notes to Plans"],
    ] as const) {
      act(() => store.setState({ folderRenameOffer: { ...offer, kind } }));
      expect(shown(".folder-rename-offer")).toContain(words);
    }
    act(() => button("Keep the old name")!.click());
    expect(store.getState().folderRenameOffer).toBeNull();
    expect(shown(".folder-rename-offer")).toBeNull();
  });

  it("names the account holding the folder and switches to it only when it is signed in here", async () => {
    const { store, orgId } = await mounted(() => {});
    // The connector listing at mount has answered, so stopping the stand-in cuts no request.
    await until(() => shown(".connect-ai-prompt") !== null, "the connect-AI prompt");
    const switchAccount = vi.fn(async () => {});
    const bo = { key: "bo", userId: "u2", email: "bo@example.test", name: "Bo", organisations: [] };
    const held = { vaultId: "v1", vaultName: "Notes", orgId, ownerKey: "bo", ownerEmail: "bo@example.test" };
    const signIn = " Sign in with that account to sync it.";
    for (const [status, ownerKey, ownerEmail, switches] of [
      ["signed-in", "bo", "bo@example.test", true],
      ["expired", "bo", "bo@example.test", false],
      ["signed-in", null, null, false],
    ] as const) {
      act(() =>
        store.setState({
          openFolderIsSynced: true,
          switchAccount,
          accounts: [{ ...bo, status }] as never,
          folderHeldBy: { ...held, ownerKey, ownerEmail, ownerStatus: status },
        }),
      );
      const words = `This folder is on this computer as ${ownerEmail ?? "another account"}. It is not synced as you.`;
      expect(shown(".not-syncing-banner")).toBe(switches ? `${words}Switch to bo@example.test` : words + signIn);
    }
    act(() =>
      store.setState({
        folderHeldBy: { ...held, ownerStatus: "signed-in" },
        accounts: [{ ...bo, status: "signed-in" }] as never,
      }),
    );
    await act(async () => button("Switch to bo@example.test")!.click());
    expect(switchAccount).toHaveBeenCalledExactlyOnceWith("bo", { orgId });
  });
});
