// @vitest-environment node
import { describe, expect, it } from "vitest";
import { createAppStore } from "./appStore";

describe("the channel-creation request", () => {
  it("fills in what it is not given, takes a new token each time, and clears on close", async () => {
    const store = createAppStore();
    await store.getState().requestChannelCreation({ initialOwnerId: "o1" });
    expect(store.getState().channelCreation).toEqual({
      token: 1,
      initialOwnerId: "o1",
      folder: "",
      name: "",
      templateId: null,
    });
    await store.getState().requestChannelCreation({ folder: "/home/ada/Plans", name: "Plans" });
    expect(store.getState().channelCreation).toMatchObject({
      token: 2,
      initialOwnerId: null,
      folder: "/home/ada/Plans",
    });
    store.getState().clearChannelCreation();
    expect(store.getState().channelCreation).toBeNull();
  });
});
