import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { Awareness } from "y-protocols/awareness";
import { createAppStore } from "../../store/appStore";
import { StoreContext } from "../common/storeContext";
import { testRoot } from "../testing/testRoot";
import { PresenceBar } from "./PresenceBar";

const root = testRoot();

describe("the people on the note", () => {
  it("show the photo of their profile in the workspace, and the initial where there is none", async () => {
    const store = createAppStore();
    const serverImageUrl = vi.fn(async (path: string) => `blob:${path.split("/")[5]}`);
    store.setState({
      orgProfilesOrgId: "o1",
      orgProfiles: { u1: { userId: "u1", image: "5e" }, u2: { userId: "u2" } },
      serverImageUrl,
    });
    const awareness = new Awareness(new Y.Doc());
    awareness.setLocalStateField("user", { id: "u1", name: "Ada", color: "#7c5ccb" });
    const other = new Awareness(new Y.Doc());
    other.setLocalStateField("user", { id: "u2", name: "Bo", color: "#1b7a75" });
    awareness.states.set(other.clientID, other.getLocalState()!);
    root.render(
      <StoreContext.Provider value={store}>
        <PresenceBar awareness={awareness} online />
      </StoreContext.Provider>,
    );
    await act(async () => {});
    const avatars = [...document.querySelectorAll(".presence-bar .presence-avatar")];
    expect(avatars.map((a) => a.querySelector("img")?.getAttribute("src") ?? a.textContent)).toEqual(["blob:u1", "B"]);
    expect(serverImageUrl).toHaveBeenCalledExactlyOnceWith("/api/orgs/o1/members/u1/profile/photo?v=5e");
  });
});
